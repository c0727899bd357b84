// The server's life on a pair of pipes, with a check of the test's own
// where the dry run's faults are to be made: a dry run that fails is a
// finding, one for an outdated text is cancelled and never told, and the
// server outlives messages it cannot read.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

#include "check/dry_run.h"
#include "lsp/features.h"
#include "lsp/framing.h"
#include "lsp/server.h"

namespace termsim::lsp {
namespace {

// A client: the server on its own thread, what it sends read back.
class Client {
  public:
    // The server gets the read end of one pipe and the write end of the other; the two opposite
    // ends stay with the client. All four descriptors are this class's to close. The thread starts
    // last because it uses server_ at once.
    explicit Client(ServerOptions options) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("no pipe");
        toServer_ = in[1];
        fromServer_ = out[0];
        server_ = std::make_unique<Server>(in[0], out[1], std::move(options));
        serverIn_ = in[0];
        serverOut_ = out[1];
        thread_ = std::thread([this] { status_ = server_->Run(); });
    }
    // Closing the input first is what ends a server still waiting for messages; without it the
    // join would not return. The server is destroyed before the descriptors it was given are
    // closed.
    ~Client() {
        Close();
        thread_.join();
        server_.reset();
        close(fromServer_);
        close(serverIn_);
        close(serverOut_);
    }
    // May be called by a test and again by the destructor: the -1 keeps the same descriptor number
    // from being closed twice.
    void Close() {
        if (toServer_ >= 0) close(toServer_);
        toServer_ = -1;
    }
    void Raw(const std::string& bytes) {
        ASSERT_EQ(write(toServer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void Send(const json& message) { Raw(Framed(message.dump())); }
    void Notify(const std::string& method, json params) {
        Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }
    void Ask(int id, const std::string& method, json params) {
        Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    }
    // The next message; null when none comes within the patience.
    json Next() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // poll waits 100 ms at most, so the deadline is looked at again even while nothing comes.
        // One read may bring part of a message or several: the part stays in reader_, whole ones
        // in messages_ for later calls.
        while (messages_.empty() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fromServer_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char chunk[65536];
            ssize_t n = read(fromServer_, chunk, sizeof chunk);
            if (n <= 0) break;
            reader_.Add(chunk, size_t(n));
            std::deque<std::string> bodies;
            reader_.Take(bodies);
            for (const std::string& body : bodies)
                messages_.push_back(json::parse(body));
        }
        if (messages_.empty()) return nullptr;
        json message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }
    // The response to the request `id`, the messages before it kept.
    json Answer(int id) {
        // Looks at newly read messages and not in kept, so a test must wait for its answers in the
        // order they come.
        for (json message = Next(); !message.is_null(); message = Next())
            if (message.contains("id") && message["id"] == id)
                return message;
            else
                kept.push_back(message);
        return nullptr;
    }
    // Takes the oldest publication kept by Answer before it reads on, which keeps them in order.
    // Other messages it reads are dropped, so a response still awaited would be lost here.
    json Published() {
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].value("method", "") == "textDocument/publishDiagnostics") {
                json found = kept[i];
                kept.erase(kept.begin() + long(i));
                return found["params"];
            }
        for (json message = Next(); !message.is_null(); message = Next())
            if (message.value("method", "") == "textDocument/publishDiagnostics")
                return message["params"];
        return nullptr;
    }
    // Waits without limit, so the test must first have done something that ends the server. The
    // server's thread writes status_, so it is read only after the join.
    int Status() {
        thread_.join();
        // The destructor joins again, and joining a thread that is not joinable throws, so an idle
        // one takes its place.
        thread_ = std::thread([] {});
        return status_;
    }
    void Start() {
        Ask(1, "initialize", {{"capabilities", json::object()}});
        ASSERT_TRUE(Answer(1).contains("result"));
        Notify("initialized", json::object());
    }
    void Open(const std::string& text) {
        Notify("textDocument/didOpen",
               {{"textDocument",
                 {{"uri", kUri}, {"languageId", "tsim"}, {"version", 1}, {"text", text}}}});
    }

    static constexpr const char* kUri = "file:///nowhere/s.tsim";
    std::vector<json> kept;

  private:
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int status_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    int serverIn_ = -1;
    int serverOut_ = -1;
    MessageReader reader_;
    std::deque<json> messages_;
};

std::vector<std::string> Rules(const json& published) {
    std::vector<std::string> rules;
    for (const json& d : published["diagnostics"])
        rules.push_back(d["code"]);
    return rules;
}

// Nothing sets variable 010 before it is sent, which gives the read-before-set finding even
// without a dry run.
const char* const kScript = "**SEND SERIAL_1 VAR 010\n@expect result 0\n";

TEST(Server, ADryRunThatFailsIsAFindingAndTheServerGoesOn) {
    ServerOptions options;
    options.dryRunPauseMs = 0;
    // Only the check with the dry run throws, so the publication made without it comes first and
    // unharmed.
    options.check = [](std::string_view text, const std::string& file, const CheckOptions& check) {
        if (check.dryRun) throw std::runtime_error("the module took the process down");
        return CheckScriptText(text, file, check);
    };
    Client client(options);
    client.Start();
    client.Open(kScript);
    json first = client.Published();
    EXPECT_EQ(Rules(first), std::vector<std::string>{"read-before-set"});
    // A publication replaces the one before it, so the static finding has to be told again beside
    // the failure.
    json second = client.Published();
    EXPECT_EQ(second["version"], 1);
    ASSERT_EQ(Rules(second), (std::vector<std::string>{"dry-run-failed", "read-before-set"}));
    EXPECT_EQ(second["diagnostics"][0]["message"],
              "the dry run failed: the module took the process down; its error boxes are not "
              "looked for");
    EXPECT_EQ(second["diagnostics"][0]["severity"], 2);
    client.Ask(2, "textDocument/hover",
               {{"textDocument", {{"uri", Client::kUri}}},
                {"position", {{"line", 0}, {"character", 20}}}});
    EXPECT_NE(client.Answer(2)["result"], nullptr);
    client.Ask(3, "shutdown", nullptr);
    EXPECT_TRUE(client.Answer(3).contains("result"));
    client.Notify("exit", nullptr);
    EXPECT_EQ(client.Status(), 0);
}

// The dry run of version 1 runs until it is cancelled; the change to
// version 2 cancels it, and only version 2's findings are told.
TEST(Server, TheDryRunOfAnOutdatedTextIsCancelledAndNeverTold) {
    // Atomic because the check sets them on another thread while the test reads them, and declared
    // before the client so that they outlive it.
    std::atomic<int> cancelled{0};
    std::atomic<bool> running{false};
    ServerOptions options;
    options.dryRunPauseMs = 0;
    options.check = [&](std::string_view text, const std::string& file, const CheckOptions& check) {
        if (check.dryRun && text.find("SERIAL_2") == std::string_view::npos) {
            running = true;
            while (!check.limits.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++cancelled;
            // This type tells a cancelled run from a failed one, which would be published as
            // dry-run-failed.
            throw DryRunCancelled();
        }
        return CheckScriptText(text, file, check);
    };
    Client client(options);
    client.Start();
    client.Open(kScript);
    EXPECT_EQ(client.Published()["version"], 1);
    // Without this wait the change could come before the dry run had begun, and cancelled would
    // stay 0.
    while (!running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.Notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", Client::kUri}, {"version", 2}}},
         {"contentChanges", {{{"text", "**SEND SERIAL_2 VAR 010\n@expect result 0\n"}}}}});
    // Version 2 is told twice, without and with its dry run. A result of version 1 told in between
    // would take one of these places and fail the version checks.
    json statics = client.Published();
    json dry = client.Published();
    EXPECT_EQ(statics["version"], 2);
    EXPECT_EQ(dry["version"], 2);
    EXPECT_EQ(cancelled, 1);
    client.Close();
    EXPECT_EQ(client.Status(), 1) << "the input ended without shutdown and exit";
}

TEST(Server, MessagesItCannotReadAreErrorsAndTheServerGoesOn) {
    Client client({});
    client.Ask(1, "textDocument/hover", json::object());
    EXPECT_EQ(client.Answer(1)["error"]["code"], kServerNotInitialized);
    client.Start();
    // The frame is sound and only its body is not JSON, so the reader knows where the next message
    // starts. No id could be read, hence the null one, and Next in place of Answer.
    client.Raw(Framed("{not json"));
    json error = client.Next();
    EXPECT_EQ(error["error"]["code"], kParseError);
    EXPECT_TRUE(error["id"].is_null());
    client.Send({{"jsonrpc", "2.0"}, {"id", 5}});
    EXPECT_EQ(client.Answer(5)["error"]["code"], kInvalidRequest);
    // The request names a document but lacks the position a hover needs.
    client.Ask(6, "textDocument/hover", {{"textDocument", {{"uri", "file:///a.tsim"}}}});
    EXPECT_EQ(client.Answer(6)["error"]["code"], kInvalidParams);
    client.Ask(7, "shutdown", nullptr);
    client.Answer(7);
    client.Ask(8, "textDocument/hover", json::object());
    EXPECT_EQ(client.Answer(8)["error"]["code"], kInvalidRequest);
    // Without a length there is no telling where the next message starts, so this fault ends the
    // server where the bad body did not.
    client.Raw("Content-Length: many\r\n\r\n");
    EXPECT_EQ(client.Status(), 1) << "a stream that cannot be framed ends the server";
}

}  // namespace
}  // namespace termsim::lsp
