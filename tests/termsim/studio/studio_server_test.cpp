// The studio's web server seen from outside: a test client over raw
// sockets writes the requests and WebSocket frames itself, so that each
// check sees exactly what a browser (or an attacker's page) would send.
#include "studio/studio_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace termsim {
namespace {

// The wrong-token cases are cut from this value by hand: same length with a capital F at the end,
// one character shorter, one longer. Changing it means changing those cases and kPageServed as
// well.
const char kToken[] = "0123456789abcdef";
// The page names its files with the token the server puts in for {{token}}.
const unsigned char kPage[] = "<!DOCTYPE html><script src=\"studio.js?token={{token}}\"></script>";
// Written out in full rather than built from kPage and kToken, so the server's substitution is
// checked against an independent text. It is seven bytes longer than kPage, since the 9 characters
// of {{token}} become 16.
const char kPageServed[] =
    "<!DOCTYPE html><script src=\"studio.js?token=0123456789abcdef\"></script>";
const unsigned char kScript[] = "\"use strict\";";

// Sets only the token and the files; host, port and limits keep their defaults unless a test
// changes them. Tests ask server.port() where to connect instead of assuming a number.
StudioServerConfig TestConfig() {
    StudioServerConfig config;
    config.token = kToken;
    // The sizes leave out the terminating NUL of each array, which would otherwise count as a byte
    // of the file.
    config.assets = {{"/", "text/html; charset=utf-8", kPage, sizeof kPage - 1},
                     {"/studio.js", "text/javascript; charset=utf-8", kScript, sizeof kScript - 1}};
    return config;
}

// A connected socket to the server; closed with the object.
class Client {
  public:
    // Failure is thrown because the fatal ASSERT macros return from the function they stand in and
    // cannot be used in a constructor. The address is the IPv4 loopback, whatever Host the request
    // names later.
    explicit Client(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect");
        }
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Write(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a socket the server has closed into an error return;
        // without it SIGPIPE would end the whole test program. A failed assertion leaves only
        // Write, and the calling test goes on.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Up to count bytes (fewer at the end of the stream); "" after 5 s of
    // silence, so that a server that hangs fails the test instead.
    std::string Read(size_t count) {
        std::string out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // The 5 seconds start afresh with each piece that arrives, so a long but steady answer
            // is not cut off.
            if (poll(&p, 1, 5000) <= 0) break;
            char buffer[65536];
            // Never asks for more than is still missing, so the bytes of a following frame stay in
            // the socket for the next Read.
            ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (got <= 0) break;
            out.append(buffer, got);
        }
        // Bytes that came before the end or the silence are still returned, so callers recognise
        // both by a result shorter than they asked for.
        return out;
    }
    // The head of an HTTP answer, through the blank line.
    std::string ReadHead() {
        std::string head;
        // Goes byte by byte so that nothing after the blank line is consumed: the body, or the
        // first WebSocket frame, may already be waiting right behind it.
        while (head.find("\r\n\r\n") == std::string::npos) {
            std::string byte = Read(1);
            // Without this a stream that ends inside the head would keep the loop running forever.
            if (byte.empty()) break;
            head += byte;
        }
        return head;
    }

    // For sends that may fail or go out in part, which Write would report as a test failure.
    int fd() const { return fd_; }

  private:
    int fd_;
};

// An answer that never came keeps status 0 and an empty head, which matches no status the tests
// expect.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    // Looks for the line break, the name and the colon together, so a name cannot match the tail
    // of a longer one; case must match too. The 4 skips the line break and ": ": for "Allow" the
    // value starts 5 + 4 = 9 characters after the match. "(none)" keeps a missing header apart
    // from an empty one.
    std::string Header(const std::string& name) const {
        size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "(none)";
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

Answer ReadAnswer(Client& client) {
    Answer answer;
    answer.head = client.ReadHead();
    // In "HTTP/1.1 403 Forbidden" the three digits start at index 9, so the head must be longer
    // than 12 characters before they are cut out.
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    std::string length = answer.Header("Content-Length");
    // The answer to a HEAD request gives a length but brings no body, so Read then runs until the
    // stream ends; Get asks for that end with Connection: close.
    if (length != "(none)") answer.body = client.Read(std::stoul(length));
    return answer;
}

std::string Hosted(uint16_t port, const std::string& host = "127.0.0.1") {
    return host + ":" + std::to_string(port);
}

// Makes one request on a connection of its own. Host and origin go into the request as they are,
// so a caller can smuggle a second header line in with "\r\n" inside the value; an empty origin
// sends no Origin header at all.
Answer Get(uint16_t port, const std::string& target, const std::string& host,
           const std::string& origin = "", const std::string& method = "GET") {
    Client client(port);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    // The explicit zero length tells the server that no body follows, which matters for POST.
    client.Write(request + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return ReadAnswer(client);
}

// Only builds the text of the handshake; the caller writes it. The key is the same each time, and
// the tests judge the answer by its status, not by the accept value computed from the key.
std::string Upgrade(const std::string& target, const std::string& host, const std::string& origin) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

// One masked frame from the client.
std::string Frame(int opcode, const std::string& payload, bool final = true) {
    // The top bit marks the last frame of a message and the low four bits hold the opcode: a whole
    // text message starts with 0x81, its first fragment with 0x01, a ping with 0x89.
    std::string frame(1, static_cast<char>((final ? 0x80 : 0) | opcode));
    // WebSocket requires every client frame to be masked, but any key will do, so a fixed one
    // keeps the bytes the same on each run.
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    // Up to 125 the length fits in the second byte; above that, 126 announces two length bytes,
    // high byte first. A payload of 300 gives 0xfe 0x01 0x2c. The eight-byte form is not built
    // here, so the payload must stay below 65536 bytes.
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    // XOR with the repeating four-byte key; the server gets the payload back by applying the same
    // key again.
    for (size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

struct ServerFrame {
    int opcode = -1;  // -1: none came
    std::string payload;
    // A close frame starts with its code, high byte first: 0x03 0xe8 is 3 * 256 + 232 = 1000. The
    // casts keep a byte such as 0xe8 from turning negative. A payload too short to hold a code
    // gives 0.
    unsigned closeCode() const {
        return payload.size() < 2 ? 0
                                  : static_cast<unsigned char>(payload[0]) << 8 |
                                        static_cast<unsigned char>(payload[1]);
    }
};

// A page's WebSocket, opened with an accepted Origin.
class Socket {
  public:
    // Does not insist on a 101: the head is kept so that a test can look at a refusal too. By the
    // time the constructor returns, the handshake has been answered or the wait has run out.
    explicit Socket(uint16_t port) : client(port) {
        std::string host = Hosted(port);
        client.Write(Upgrade(std::string("/ws?token=") + kToken, host, "http://" + host));
        head = client.ReadHead();
    }
    // A message in pieces starts with its own opcode and final = false, goes on with opcode 0x0,
    // and ends with a 0x0 frame whose final is true.
    void Send(int opcode, const std::string& payload, bool final = true) {
        client.Write(Frame(opcode, payload, final));
    }
    // The next frame other than a ping (which the server may send).
    ServerFrame Next() {
        // Skipped pings get no pong. The final bit is not looked at either, so a fragmented
        // message from the server would come back frame by frame.
        for (;;) {
            ServerFrame frame;
            std::string header = client.Read(2);
            // The stream ended or stayed silent; opcode is still -1, which tells the caller so.
            if (header.size() < 2) return frame;
            frame.opcode = header[0] & 0x0f;
            uint64_t size = header[1] & 0x7f;
            // Lengths 126 and 127 are markers for two or eight more length bytes. Frames from a
            // server carry no mask key, so the payload follows directly.
            int extra = size == 126 ? 2 : size == 127 ? 8 : 0;
            if (extra > 0) {
                std::string bytes = client.Read(extra);
                size = 0;
                // Builds the number from its highest byte down: for a 1 MiB frame the bytes 00 00
                // 00 00 00 10 00 00 give 1048576. The unsigned char keeps bytes above 0x7f from
                // being sign-extended.
                for (unsigned char c : bytes)
                    size = size << 8 | c;
            }
            frame.payload = client.Read(size);
            if (frame.opcode != 0x9) return frame;
        }
    }

    Client client;
    std::string head;
};

std::string AsciiLowerForTest(std::string text) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Readable(int fd) {
    // A timeout of zero asks for the state at this moment and does not wait for it to change.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Everything that comes in until count entries have arrived (or 5 s pass).
std::vector<StudioIncoming> Await(StudioServer& server, size_t count) {
    std::vector<StudioIncoming> all;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The short poll below lets the deadline be checked ten times a second. One Take can bring
    // several entries, so the result may hold more than count; a count of 0 returns at once
    // without taking anything.
    while (all.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{server.inboxFd(), POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            for (StudioIncoming& in : server.Take())
                all.push_back(std::move(in));
        }
    }
    return all;
}

std::string Describe(const std::vector<StudioIncoming>& incoming) {
    std::string out;
    for (const StudioIncoming& in : incoming) {
        // Indexed by the number of the kind, so the names must stand in the order of
        // StudioIncoming::Kind. Entries come out as "opened 1; message 1 a; ", and one without
        // text ends after its connection number.
        const char* kinds[] = {"opened", "message", "closed"};
        out += std::string(kinds[static_cast<int>(in.kind)]) + " " + std::to_string(in.connection) +
               (in.text.empty() ? "" : " " + in.text) + "; ";
    }
    return out;
}

TEST(StudioServerTest, ServesEachFileWithTheHeadersOfEveryAnswer) {
    StudioServer server(TestConfig());
    uint16_t port = server.port();
    ASSERT_NE(port, 0);
    const std::string token = std::string("?token=") + kToken;
    struct Case {
        std::string target, host;
        int status;
        std::string type, body;
    };
    // The three files are asked for under three spellings of the loopback host, and the last two
    // cases show that refusals carry the same protective headers as files do.
    const Case cases[] = {
        {"/" + token, Hosted(port), 200, "text/html; charset=utf-8", kPageServed},
        {"/studio.js" + token, Hosted(port, "localhost"), 200, "text/javascript; charset=utf-8",
         reinterpret_cast<const char*>(kScript)},
        {"/studio.css" + token, Hosted(port, "[::1]"), 404, "text/plain; charset=utf-8",
         "not found\n"},
        {"/", Hosted(port), 403, "text/plain; charset=utf-8", "forbidden\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.host);
        Answer answer = Get(port, c.target, c.host);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.Header("Content-Type"), c.type);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
        EXPECT_EQ(answer.Header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY");
        EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "(none)");
        // The connect-src follows the Host of the request, so a page opened as localhost may open
        // its WebSocket on localhost and not on 127.0.0.1.
        EXPECT_EQ(answer.Header("Content-Security-Policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                  "connect-src ws://" +
                      c.host + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    }
    // HEAD must report the length of the page after the token has been filled in, not that of the
    // stored file.
    Answer head = Get(port, "/" + token, Hosted(port), "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(sizeof kPageServed - 1));
}

TEST(StudioServerTest, RefusesWhatComesWithoutTokenHostOrOrigin) {
    StudioServer server(TestConfig());
    uint16_t port = server.port();
    const std::string host = Hosted(port);
    const std::string page = std::string("/?token=") + kToken;
    struct Case {
        const char* what;
        std::string target, host, origin, method;
        int status;
    };
    // The token, Host and Origin are checked before path and method: "/secret" and POST give 403
    // without the token, and only with it 404 and 405. A missing Origin is accepted here, as plain
    // page loads send none. In the doubled-header cases the first value is right and the request
    // is still refused.
    const Case cases[] = {
        {"no token", "/", host, "", "GET", 403},
        {"empty token", "/?token=", host, "", "GET", 403},
        {"wrong token, same length", "/?token=0123456789abcdeF", host, "", "GET", 403},
        {"wrong token, shorter", "/?token=0123456789abcde", host, "", "GET", 403},
        {"wrong token, longer", page + "0", host, "", "GET", 403},
        {"token under another name", std::string("/?tokens=") + kToken, host, "", "GET", 403},
        {"foreign Host (rebinding)", page, Hosted(port, "evil.example"), "", "GET", 403},
        {"Host on another port", page, Hosted(port + 1), "", "GET", 403},
        {"foreign Origin", page, host, "http://evil.example", "GET", 403},
        {"Origin over https", page, host, "https://" + host, "GET", 403},
        {"Origin null", page, host, "null", "GET", 403},
        {"unknown path, no token", "/secret", host, "", "GET", 403},
        {"POST without token", "/", host, "", "POST", 403},
        {"a second, foreign Host", page, host + "\r\nHost: evil.example", "", "GET", 403},
        {"a second, foreign Origin", page, host, "http://" + host + "\r\nOrigin: null", "GET", 403},
        {"accepted Origin", page, host, "http://" + host, "GET", 200},
        {"unknown path", "/secret?token=" + std::string(kToken), host, "", "GET", 404},
        {"the socket's path without upgrade", "/ws?token=" + std::string(kToken), host, "", "GET",
         404},
        {"POST", page, host, "", "POST", 405},
        {"DELETE", page, host, "", "DELETE", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer answer = Get(port, c.target, c.host, c.origin, c.method);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "forbidden\n");
        }
        // HTTP requires a 405 to name the methods that are allowed.
        if (c.status == 405) {
            EXPECT_EQ(answer.Header("Allow"), "GET, HEAD");
        }
    }
}

TEST(StudioServerTest, RefusesTheUpgradeWithoutTokenHostOrOrigin) {
    StudioServer server(TestConfig());
    uint16_t port = server.port();
    const std::string host = Hosted(port);
    const std::string socket = std::string("/ws?token=") + kToken;
    struct Case {
        const char* what;
        std::string target, host, origin;
    };
    // Unlike a plain GET, an upgrade without an Origin is refused. Each case breaks one thing and
    // keeps the others right, so a 403 can be traced to that one check.
    const Case cases[] = {
        {"no Origin", socket, host, ""},
        {"foreign Origin", socket, host, "http://evil.example"},
        {"foreign Host", socket, Hosted(port, "evil.example"), "http://" + host},
        {"wrong token", "/ws?token=0123456789abcdeF", host, "http://" + host},
        {"no token", "/ws", host, "http://" + host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(port);
        client.Write(Upgrade(c.target, c.host, c.origin));
        Answer answer = ReadAnswer(client);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body, "forbidden\n");
    }
    // A refused handshake must leave no trace for the session: no Opened in the inbox and no page
    // counted.
    EXPECT_FALSE(server.HasIncoming());
    EXPECT_EQ(server.connections(), 0u);
}

TEST(StudioServerTest, CarriesMessagesBothWaysInOrder) {
    StudioServer server(TestConfig());
    Socket first(server.port());
    ASSERT_EQ(first.head.substr(0, 12), "HTTP/1.1 101");
    Socket second(server.port());
    // Taking both Opened entries comes before any Send below, since a page gets nothing until
    // then. The numbers are predictable because the first handshake is answered before the second
    // socket connects.
    ASSERT_EQ(Describe(Await(server, 2)), "opened 1; opened 2; ");
    EXPECT_EQ(server.connections(), 2u);

    first.Send(0x1, "{\"type\":", false);
    first.Send(0x9, "ping");  // answered between fragments; the message goes on
    first.Send(0x0, "\"run\"", false);
    second.Send(0x1, "second");
    first.Send(0x0, "}");
    first.Send(0x1, "again");
    // Three entries, not five: the fragments of the first message arrive as one, and the ping is
    // not passed on to the session.
    std::vector<StudioIncoming> incoming = Await(server, 3);
    // Order is fixed only within a connection, so the texts are gathered per page before they are
    // compared.
    std::string firsts, seconds;
    for (const StudioIncoming& in : incoming) {
        ASSERT_EQ(in.kind, StudioIncoming::Kind::Message);
        (in.connection == 1 ? firsts : seconds) += in.text + "|";
    }
    EXPECT_EQ(firsts, "{\"type\":\"run\"}|again|");
    EXPECT_EQ(seconds, "second|");
    // Nothing has been sent to this page by the session yet, so the pong is the first frame in its
    // stream.
    ServerFrame pong = first.Next();
    EXPECT_EQ(pong.opcode, 0xa);
    EXPECT_EQ(pong.payload, "ping");

    server.Send(1, "to the first");
    server.Broadcast("to all");
    // A number that belongs to no page must be ignored without disturbing the others.
    server.Send(7, "to no one");
    EXPECT_EQ(first.Next().payload, "to the first");
    EXPECT_EQ(first.Next().payload, "to all");
    // That this is the second page's first frame also shows that the Send to page 1 did not reach
    // it.
    EXPECT_EQ(second.Next().payload, "to all");

    // The payload is code 1000, a normal close; the server answers with a close frame of its own
    // and then reports the page as closed.
    second.Send(0x8, std::string("\x03\xe8", 2));
    ServerFrame closing = second.Next();
    EXPECT_EQ(closing.opcode, 0x8);
    EXPECT_EQ(Describe(Await(server, 1)), "closed 2; ");
    EXPECT_EQ(server.connections(), 1u);
    // Numbers are not used again: page 2 is gone, yet the next one is 3.
    Socket third(server.port());
    EXPECT_EQ(Describe(Await(server, 1)), "opened 3; ");
}

// A page is sent to only once the session has taken its Opened: what is
// broadcast before then (the session has not said hello yet) skips it.
TEST(StudioServerTest, SendsToAPageOnlyAfterItsOpenedIsTaken) {
    StudioServer server(TestConfig());
    Socket page(server.port());
    // Waits until the Opened is in the inbox but leaves it there, which is the state this test is
    // about.
    pollfd p{server.inboxFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    server.Broadcast("before hello");
    // Only pages whose Opened has been taken are counted.
    EXPECT_EQ(server.connections(), 0u);
    ASSERT_EQ(Describe(server.Take()), "opened 1; ");
    EXPECT_EQ(server.connections(), 1u);
    server.Send(1, "hello");
    server.Broadcast("after hello");
    // Had the early broadcast been queued for the page, it would come out here ahead of "hello".
    EXPECT_EQ(page.Next().payload, "hello");
    EXPECT_EQ(page.Next().payload, "after hello");
}

TEST(StudioServerTest, ClosesAPageThatBreaksTheRulesAndServesTheOthers) {
    StudioServerConfig config = TestConfig();
    config.maxMessageBytes = 16;
    StudioServer server(config);
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        unsigned closeCode;
    };
    // The limit is 16 bytes for the whole message: 17 in one frame is one too many, and so is 9 +
    // 8 in two frames that would each pass alone. The codes are those of the WebSocket standard:
    // 1009 too big, 1003 a type not accepted, 1002 a protocol error.
    const Case cases[] = {
        {"one frame over the limit", {Frame(0x1, std::string(17, 'x'))}, 1009},
        {"fragments over the limit",
         {Frame(0x1, std::string(9, 'x'), false), Frame(0x0, std::string(8, 'x'))},
         1009},
        {"binary", {Frame(0x2, "ab")}, 1003},
        {"continuation without a start", {Frame(0x0, "ab")}, 1002},
    };
    Socket bystander(server.port());
    ASSERT_EQ(Describe(Await(server, 1)), "opened 1; ");
    // The bystander is page 1, so the pages of the cases count on from 2, one each.
    int id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Socket page(server.port());
        for (const std::string& frame : c.frames)
            page.client.Write(frame);
        ServerFrame closing = page.Next();
        EXPECT_EQ(closing.opcode, 0x8);
        EXPECT_EQ(closing.closeCode(), c.closeCode);
        // Exactly an Opened and a Closed: nothing of the bad message reaches the session. The
        // Closed comes although the page never sends a close frame.
        EXPECT_EQ(Describe(Await(server, 2)),
                  "opened " + std::to_string(id) + "; closed " + std::to_string(id) + "; ");
        ++id;
    }
    // Exactly 16 bytes are still allowed, and the page that kept the rules has stayed open through
    // all the cases.
    bystander.Send(0x1, std::string(16, 'y'));
    EXPECT_EQ(Describe(Await(server, 1)), "message 1 " + std::string(16, 'y') + "; ");
}

TEST(StudioServerTest, RefusesPagesBeyondTheLimit) {
    StudioServerConfig config = TestConfig();
    config.maxConnections = 1;
    StudioServer server(config);
    Socket first(server.port());
    ASSERT_EQ(Describe(Await(server, 1)), "opened 1; ");
    Socket second(server.port());
    // The refusal comes as an HTTP answer in place of the 101, so the second page never becomes a
    // WebSocket.
    EXPECT_EQ(second.head.substr(0, 12), "HTTP/1.1 503");
    EXPECT_EQ(server.connections(), 1u);
}

// Sockets that connect and send nothing (or half a request) cost the
// server no thread: a request that comes whole is answered at once.
TEST(StudioServerTest, AnswersAtOnceWhileManySocketsSendNothing) {
    StudioServer server(TestConfig());
    // Measures one whole request, connecting included, and checks that it succeeded, so a quick
    // refusal cannot pass for a quick answer.
    auto timed = [&] {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(
            Get(server.port(), std::string("/?token=") + kToken, Hosted(server.port())).status,
            200);
        return std::chrono::steady_clock::now() - start;
    };
    // The first request is not counted, so one-time costs of starting up do not make the baseline
    // look slower than it is.
    timed();
    const auto alone = timed();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<Client>(server.port()));
        // Every second socket stops in the middle of its Host line, so the server has a request
        // begun but never finished.
        if (i % 2) idle.back()->Write("GET / HTTP/1.1\r\nHost: ");
    }
    timed();  // once every idle socket has been taken in
    const auto crowded = timed();
    // Compares the difference, not the absolute time, so that a slow machine does not fail the
    // test by itself.
    EXPECT_LT(crowded - alone, std::chrono::milliseconds(100))
        << "alone " << std::chrono::duration<double, std::milli>(alone).count() << " ms, beside "
        << "200 idle sockets " << std::chrono::duration<double, std::milli>(crowded).count()
        << " ms";
}

// Beyond the limit of connections that are no page, the oldest goes.
TEST(StudioServerTest, ClosesTheOldestOfTooManyIdleSockets) {
    StudioServerConfig config = TestConfig();
    config.maxWaitingConnections = 4;
    StudioServer server(config);
    Client oldest(server.port());
    std::vector<std::unique_ptr<Client>> idle;
    // With the first client this makes five connections where four may wait, so one has to go.
    for (int i = 0; i < 4; ++i)
        idle.push_back(std::make_unique<Client>(server.port()));
    EXPECT_EQ(oldest.Read(1), "");  // closed: the end of its stream
    // This request is itself one more waiting connection; being the newest, it is served and not
    // dropped.
    EXPECT_EQ(Get(server.port(), std::string("/?token=") + kToken, Hosted(server.port())).status,
              200);
}

// The peak resident size of this process, in bytes.
size_t PeakBytes() {
    // VmHWM is the high-water mark of the process, given in kB: the 6 cuts off the label, and
    // stoul skips the blanks and stops at the unit. It never falls, so memory taken and freed
    // again between two readings still shows.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A frame's head that claims more than the limit: the page is closed with
// 1009 from the head alone, so the server keeps none of the payload,
// whether it comes (256 MiB of it) or never does (a head of 1 GiB, then
// silence). The client's frames go unmasked for the last case: closed with
// 1002, as the standard asks.
TEST(StudioServerTest, RefusesAFrameOverTheLimitFromItsHeadAndAnUnmaskedFrame) {
    StudioServer server(TestConfig());
    // Builds only the head of a final text frame in the eight-byte length form. For 256 MiB (2 to
    // the 28th) the length bytes are 00 00 00 00 10 00 00 00.
    auto head = [](uint64_t size, bool masked) {
        std::string frame = "\x81";
        frame += char((masked ? 0x80 : 0) | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((size >> shift) & 0xff);
        if (masked) frame += std::string("\x12\x34\x56\x78", 4);
        return frame;
    };
    // The server runs inside this process, so whatever it buffers raises the same figure; the
    // client's own 1 MiB piece counts in it too.
    const size_t before = PeakBytes();
    {
        Socket page(server.port());
        page.client.Write(head(uint64_t(256) << 20, true));
        // The payload offered in pieces until the server has closed.
        const std::string piece(1 << 20, 'x');
        size_t sent = 0;
        for (int i = 0; i < 256; ++i) {
            // Does not block, as the server may have stopped reading. A full socket buffer
            // (EAGAIN) just moves on to the next try, while any other error means the connection
            // is gone and ends the loop.
            ssize_t n =
                send(page.client.fd(), piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;
            if (n > 0) sent += size_t(n);
        }
        ServerFrame closing = page.Next();
        EXPECT_EQ(closing.opcode, 0x8);
        EXPECT_EQ(closing.closeCode(), 1009u);
    }
    {
        Socket page(server.port());
        page.client.Write(head(uint64_t(1) << 30, true));
        ServerFrame closing = page.Next();
        EXPECT_EQ(closing.opcode, 0x8);
        EXPECT_EQ(closing.closeCode(), 1009u);
    }
    {
        Socket page(server.port());
        // Length byte 0x02 without the mask bit, then two plain bytes. The explicit 4 gives the
        // frame's full size.
        page.client.Write(std::string("\x81\x02hi", 4));
        ServerFrame closing = page.Next();
        EXPECT_EQ(closing.opcode, 0x8);
        EXPECT_EQ(closing.closeCode(), 1002u);
    }
    // The limit (64 KiB) and a small margin, not the frames' claims.
    EXPECT_LT(PeakBytes() - before, size_t(8) << 20);
    // Three pages, each with one Opened and one Closed, make six; none of the refused frames may
    // show up as a message.
    std::vector<StudioIncoming> incoming = Await(server, 6);
    for (const StudioIncoming& in : incoming)
        EXPECT_NE(in.kind, StudioIncoming::Kind::Message) << Describe(incoming);
}

// Listening on every address, the server answers to the machine's own
// addresses and name (a browser on another machine uses those), still to
// no other.
TEST(StudioServerTest, OnEveryAddressAcceptsTheMachinesOwnHostNames) {
    StudioServerConfig config = TestConfig();
    config.host = "0.0.0.0";
    StudioServer server(config);
    std::vector<std::string> names = server.hostNames();
    // One byte is held back from gethostname, so the name ends in a NUL even if it was cut short.
    char name[256] = "";
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The names are expected in lower case, so the system's spelling is lowered before the search.
    EXPECT_NE(std::find(names.begin(), names.end(), AsciiLowerForTest(name)), names.end());
    const std::string page = std::string("/?token=") + kToken;
    for (const std::string& host : names) {
        SCOPED_TRACE(host);
        // Sent to the loopback address: only the Host header names the other.
        EXPECT_EQ(Get(server.port(), page, Hosted(server.port(), host),
                      "http://" + Hosted(server.port(), host))
                      .status,
                  200);
    }
    EXPECT_EQ(Get(server.port(), page, Hosted(server.port(), "evil.example")).status, 403);
    EXPECT_EQ(server.url().find("http://0.0.0.0:"), std::string::npos) << server.url();
}

TEST(StudioServerTest, ClosesAPageThatStoppedReading) {
    StudioServer server(TestConfig());
    Socket page(server.port());
    ASSERT_EQ(Describe(Await(server, 1)), "opened 1; ");
    // 24 MiB are queued while the page reads nothing, more than the 16 MiB that the check below
    // allows to arrive.
    const std::string chunk(1 << 20, 'z');
    for (int i = 0; i < 24; ++i)
        server.Send(1, chunk);
    size_t received = 0;
    ServerFrame frame;
    // Drains the text frames that did go out; the first other frame ends the loop, and so does
    // opcode -1 when nothing more comes.
    for (frame = page.Next(); frame.opcode == 0x1; frame = page.Next()) {
        received += frame.payload.size();
    }
    EXPECT_EQ(frame.opcode, 0x8);
    // 1008 is the standard's code for a policy violation, here a page that let too much pile up.
    EXPECT_EQ(frame.closeCode(), 1008u);
    EXPECT_LE(received, size_t{16} << 20);
    // Answers the server's close, after which the session is told that the page is gone.
    page.Send(0x8, std::string("\x03\xe8", 2));
    EXPECT_EQ(Describe(Await(server, 1)), "closed 1; ");
}

TEST(StudioServerTest, InboxFdIsReadableExactlyWhileSomethingWaits) {
    StudioServer server(TestConfig());
    EXPECT_FALSE(Readable(server.inboxFd()));
    EXPECT_FALSE(server.HasIncoming());
    EXPECT_TRUE(server.Take().empty());
    Socket page(server.port());
    page.Send(0x1, "a");
    page.Send(0x1, "b");
    pollfd p{server.inboxFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(server.HasIncoming());
    // Between one and three entries may be there by now, depending on how far the server has got
    // with the page's frames.
    std::vector<StudioIncoming> taken = server.Take();
    EXPECT_FALSE(Readable(server.inboxFd()));
    EXPECT_FALSE(server.HasIncoming());
    // Waits for the remainder of the three; the count is worked out once, before the loop starts
    // adding to taken. If all three were there already, Await returns at once.
    for (StudioIncoming& in : Await(server, 3 - taken.size()))
        taken.push_back(std::move(in));
    EXPECT_EQ(Describe(taken), "opened 1; message 1 a; message 1 b; ");
    EXPECT_FALSE(Readable(server.inboxFd()));
}

TEST(StudioServerTest, StopsPromptlyWithAPageOpen) {
    // Held by pointer so that the destructor can be run, and timed, at a chosen point while the
    // page is still open.
    auto server = std::make_unique<StudioServer>(TestConfig());
    Socket page(server->port());
    ASSERT_EQ(Describe(Await(*server, 1)), "opened 1; ");
    // The page answers the server's close as a browser does.
    ServerFrame closing;
    // The destructor runs in this thread, so the page's answer to the close has to come from
    // another one.
    std::thread browser([&] {
        closing = page.Next();
        page.Send(0x8, closing.payload);
    });
    auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // closing is written by the other thread, so it may be read only after the join.
    browser.join();
    EXPECT_EQ(closing.opcode, 0x8);
    // 1001 is the standard's code for an end that is going away, as a server does when it shuts
    // down.
    EXPECT_EQ(closing.closeCode(), 1001u);
}

// A page the session has not taken may not have its handshake answered yet:
// no close frame goes into it; mg_stop ends its socket.
TEST(StudioServerTest, WritesNoCloseIntoAPageNotYetTaken) {
    auto server = std::make_unique<StudioServer>(TestConfig());
    Socket page(server->port());
    // Sees that the Opened has arrived without taking it, so the page is still unknown to the
    // session when the server stops.
    pollfd p{server->inboxFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    server.reset();
    // The stream ends without a frame; a close frame would have come back as opcode 0x8.
    EXPECT_EQ(page.Next().opcode, -1);
}

// On port 80 browsers send Host and Origin without the port.
TEST(StudioServerTest, OnPort80AcceptsHostsWithoutThePort) {
    StudioServerConfig config = TestConfig();
    config.port = 80;
    std::unique_ptr<StudioServer> server;
    try {
        server = std::make_unique<StudioServer>(config);
    } catch (const std::runtime_error& error) {
        // Low ports often need special rights, and another program may hold this one, so failing
        // to listen skips the test instead of failing it.
        GTEST_SKIP() << "port 80 is not to be had here (" << error.what() << ")";
    }
    const std::string page = std::string("/?token=") + kToken;
    struct Case {
        std::string host, origin;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", "http://127.0.0.1", 200},    {"localhost", "", 200},
        {"127.0.0.1:80", "http://localhost", 200}, {"evil.example", "", 403},
        {"127.0.0.1", "http://evil.example", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.origin);
        EXPECT_EQ(Get(80, page, c.host, c.origin).status, c.status);
    }
}

TEST(StudioServerTest, NamesTheAddressItCannotListenOn) {
    // Keeps its port occupied for the whole test, so the first case is certain to find it in use.
    StudioServer taken(TestConfig());
    struct Case {
        std::string host;
        uint16_t port;
        std::string message;
    };
    // An IPv6 address appears in brackets in the message, which keeps its colons apart from the
    // one before the port.
    const Case cases[] = {
        {"127.0.0.1", taken.port(), "cannot listen on 127.0.0.1:" + std::to_string(taken.port())},
        {"studio.example", 0, "cannot listen on studio.example:0: not an IP address"},
        {"::1", 0, "cannot listen on [::1]:0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        StudioServerConfig config = TestConfig();
        config.host = c.host;
        config.port = c.port;
        try {
            StudioServer server(config);
            // Without IPv6 the constructor throws and the message is checked below; with it, there
            // is nothing to check for this case.
            if (c.host == "::1") continue;  // a machine with IPv6 on loopback listens there
            ADD_FAILURE() << "listened";
        } catch (const std::runtime_error& error) {
            // Only the start is compared, since what follows can be the system's own wording of
            // the error.
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
        }
    }
}

TEST(StudioServerTest, UrlCarriesTheTokenEncoded) {
    StudioServerConfig config = TestConfig();
    config.host = "localhost";
    // A blank and a slash have to be encoded in a query: they become %20 and %2F.
    config.token = "a b/c";
    StudioServer server(config);
    EXPECT_EQ(server.url(),
              "http://localhost:" + std::to_string(server.port()) + "/?token=a%20b%2Fc");
    // The server must decode the query before it compares, or its own url would be refused.
    Answer answer = Get(server.port(), "/?token=a%20b%2Fc", Hosted(server.port(), "localhost"));
    EXPECT_EQ(answer.status, 200);
}

TEST(StudioServerTest, AssetsAreThePageFilesAsWritten) {
    std::vector<StudioAsset> assets = StudioAssets();
    // Fatal on purpose: the loop below uses the index of each asset for cases as well, which has
    // three entries.
    ASSERT_EQ(assets.size(), 3u);
    struct Case {
        const char *path, *file, *type;
    };
    const Case cases[] = {{"/", "index.html", "text/html; charset=utf-8"},
                          {"/studio.css", "studio.css", "text/css; charset=utf-8"},
                          {"/studio.js", "studio.js", "text/javascript; charset=utf-8"}};
    for (size_t i = 0; i < assets.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_STREQ(assets[i].path, cases[i].path);
        EXPECT_STREQ(assets[i].contentType, cases[i].type);
        // Opened as binary so that the comparison is byte for byte; TERMSIM_STUDIO_WEB is the
        // directory of the page files, set by the build.
        std::ifstream file(std::string(TERMSIM_STUDIO_WEB) + "/" + cases[i].file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(assets[i].data), assets[i].size),
                  bytes);
    }
}

TEST(SameSecretTest, SameOnlyForTheSameText) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // Covers a difference in one letter, in case and in length, each way round. The last two hold
    // a NUL and are built with an explicit length, as a plain literal would stop there: a
    // comparison that treated them as C strings would call "se" and "se" plus NUL the same.
    const Case cases[] = {
        {"secret", "secret", true},
        {"", "", true},
        {"secret", "secreT", false},
        {"Secret", "secret", false},
        {"secre", "secret", false},
        {"secrets", "secret", false},
        {"", "secret", false},
        {"secret", "", false},
        {std::string("se\0ret", 6), "se", false},
        {"se", std::string("se\0", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameSecret(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
    }
}

}  // namespace
}  // namespace termsim
