// Each HTTP request as the studio's server meets it: the token, Host and
// Origin checks, the method, the page's files and the headers every answer
// carries.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "studio/studio_server_impl.h"

namespace termsim {
namespace {

// Longest token a request may carry; a longer one is wrong anyway.
constexpr size_t kMaxTokenBytes = 512;

// Gives 0 to 15 for a hex digit in either case and -1 for anything else, so a caller has to test
// for a value of at least 0 before doing arithmetic with it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %HH as its byte, and (in a query) '+' as a blank.
std::string PercentDecoded(std::string_view text, bool query) {
    // One pass from left to right, and decoded bytes are not looked at again: "%2541" becomes
    // "%41", not "A".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits inside the text. "%4" at the end or "%zz" fails here and
        // is kept as it stands, not refused.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (query && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Host and Origin write an IPv6 address in brackets, so "::1" becomes "[::1]"; an IPv4 address or
// a name passes through unchanged.
std::string HostPart(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 ? "[" + host + "]" : host;
}

}  // namespace

std::string AsciiLower(std::string text) {
    // The cast matters: tolower on a negative char is undefined, and the bytes come from request
    // headers.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The query is cut off before decoding, so an encoded "%3F" stays part of the path. '+' is left
// alone here: "/a%20b+c?x=1" gives "/a b+c".
std::string TargetPath(const std::string& target) {
    return PercentDecoded(std::string_view(target).substr(0, target.find('?')), false);
}

// The first pair with the name wins. `found` separates an absent name from an empty value: "token"
// and "token=" both set it and return an empty string.
std::string QueryValue(const std::string& target, const std::string& name, bool& found) {
    found = false;
    size_t mark = target.find('?');
    if (mark == std::string::npos) return {};
    // Pairs are split before they are decoded, so an encoded '&' or '=' stays inside its value. In
    // "/ws?token=a%2Bb&x=1" the first pair is "token=a%2Bb" and its value decodes to "a+b".
    std::string_view query = std::string_view(target).substr(mark + 1);
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        // The extra 1 drops the '&'; the last pair has none, and min keeps the removal within the
        // view.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        size_t equals = pair.find('=');
        if (PercentDecoded(pair.substr(0, equals), true) != name) continue;
        found = true;
        return equals == std::string_view::npos ? std::string()
                                                : PercentDecoded(pair.substr(equals + 1), true);
    }
    return {};
}

// Gives names without a port; the server's constructor adds it. That list is built once at
// startup, so an address the machine gains later is not accepted by a running server.
std::vector<std::string> AcceptedHostNames(const std::string& host) {
    std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]",
                                      AsciiLower(HostPart(host))};
    const bool everyV4 = host == "0.0.0.0";
    const bool every = everyV4 || host == "::";
    if (every) {
        // Any of the machine's addresses reaches such a server, and so may
        // its name: the Host a browser elsewhere sends.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                // An interface may be listed without an address, so the null test has to come
                // before the family is read.
                if (entry->ifa_addr == nullptr || !(entry->ifa_flags & IFF_UP)) continue;
                char text[INET6_ADDRSTRLEN] = "";
                const int family = entry->ifa_addr->sa_family;
                if (family == AF_INET) {
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr,
                              text, sizeof text);
                    names.push_back(text);
                } else if (family == AF_INET6 && !everyV4) {
                    auto* v6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
                    if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;  // needs a zone
                    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
                    names.push_back("[" + std::string(text) + "]");
                }
            }
            freeifaddrs(list);
        }
        char name[HOST_NAME_MAX + 1] = "";
        if (gethostname(name, sizeof name) == 0 && name[0] != '\0') {
            // gethostname may leave a truncated name unterminated; this ends it before it is read
            // as a string.
            name[HOST_NAME_MAX] = '\0';
            names.push_back(AsciiLower(name));
        }
    }
    // The first four entries keep their places because the constructor looks from index 4 on for a
    // machine address to put in the URL. Sorting the rest brings its duplicates together, as
    // unique drops only neighbours.
    std::sort(names.begin() + 4, names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Compares the whole text, port included: on port 8080 "LOCALHOST:8080" passes and "localhost"
// does not. The list is filled before the server's thread starts, so it is read without a lock.
bool StudioServer::Impl::HostAccepted(const std::string& host) const {
    return std::find(acceptedHosts.begin(), acceptedHosts.end(), AsciiLower(host)) !=
           acceptedHosts.end();
}

// `needOrigin` is false for plain requests, which may come without an Origin, and true before a
// WebSocket is opened: browsers send Origin there but do not hold the handshake to the same-origin
// rule. An Origin that is present is checked either way.
bool StudioServer::Impl::Allowed(const Request& request, bool needOrigin) const {
    bool found = false;
    std::string target(request.target());
    std::string token = QueryValue(target, "token", found);
    bool tokenRight = found && token.size() <= kMaxTokenBytes && SameSecret(token, config.token);
    // A second Host or Origin behind an accepted one would go unchecked by
    // whatever reads only the first: any repeat refuses.
    const size_t hosts = request.count(http::field::host);
    const size_t origins = request.count(http::field::origin);
    auto host = request.find(http::field::host);
    // The count comes first: with no Host header `host` is the end iterator and must not be
    // dereferenced.
    bool hostRight = hosts == 1 && origins <= 1 && HostAccepted(std::string(host->value()));
    auto origin = request.find(http::field::origin);
    bool originRight = true;
    if (origin == request.end()) {
        originRight = !needOrigin;
    } else {
        std::string value(origin->value());
        originRight = value.rfind("http://", 0) == 0 && HostAccepted(value.substr(7));
    }
    return tokenRight && hostRight && originRight;
}

http::response<http::string_body> StudioServer::Impl::Answer(const Request& request,
                                                             http::status status,
                                                             const char* contentType,
                                                             std::string body) const {
    auto host = request.find(http::field::host);
    std::string hostText = host == request.end() ? "" : std::string(host->value());
    // Refusals are built here too, so the Host may be a foreign one. It is copied into the policy
    // header only once accepted; otherwise the page may connect nowhere.
    std::string connect = request.count(http::field::host) == 1 && HostAccepted(hostText)
                              ? "ws://" + hostText
                              : "'none'";
    http::response<http::string_body> answer{status, request.version()};
    answer.set(http::field::content_type, contentType);
    answer.set(http::field::cache_control, "no-store");
    answer.set("Referrer-Policy", "no-referrer");
    answer.set("X-Content-Type-Options", "nosniff");
    answer.set("X-Frame-Options", "DENY");
    answer.set("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
               "connect-src " +
                   connect + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    if (status == http::status::method_not_allowed) answer.set(http::field::allow, "GET, HEAD");
    answer.keep_alive(request.keep_alive());
    // Must come before the body is moved from, and before a HEAD leaves it out.
    answer.content_length(body.size());
    // A HEAD is answered with the length of what a GET gets, and no body.
    if (request.method() != http::verb::head) answer.body() = std::move(body);
    return answer;
}

http::response<http::string_body> StudioServer::Impl::AnswerText(const Request& request,
                                                                 http::status status,
                                                                 const char* text) const {
    return Answer(request, status, "text/plain; charset=utf-8", text);
}

http::response<http::string_body> StudioServer::Impl::Serve(const Request& request) const {
    // Checked before method and path, so a request without the token gets the same 403 whether or
    // not the path exists.
    if (!Allowed(request, false))
        return AnswerText(request, http::status::forbidden, "forbidden\n");
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return AnswerText(request, http::status::method_not_allowed, "method not allowed\n");
    const std::string path = TargetPath(std::string(request.target()));
    for (const StudioAsset& asset : config.assets) {
        // Paths are compared exactly with the assets held in memory and never reach the file
        // system, so ".." has no special meaning.
        if (path != asset.path) continue;
        std::string body(reinterpret_cast<const char*>(asset.data), asset.size);
        if (path == "/") {
            // The page names its own files with the token, which only the
            // server knows: each "{{token}}" in it stands for the token.
            const std::string marker = "{{token}}";
            // The search goes on behind the inserted token, so a token that itself held the marker
            // would not be expanded again and again.
            for (size_t at = body.find(marker); at != std::string::npos;
                 at = body.find(marker, at + config.token.size()))
                body.replace(at, marker.size(), config.token);
        }
        return Answer(request, http::status::ok, asset.contentType, std::move(body));
    }
    return AnswerText(request, http::status::not_found, "not found\n");
}

// The secret belongs in `b`, whose length alone sets the number of rounds. Two empty strings
// match, which is why the constructor refuses an empty token.
bool SameSecret(const std::string& a, const std::string& b) {
    // Every byte of b is looked at whatever a holds; a shorter a reads as
    // zeros past its end, and the length difference counts as a mismatch.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < b.size(); ++i) {
        unsigned char left = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        // Differences are gathered with no early exit, so the time does not tell how many leading
        // bytes were right. For "abcd" against "abc" all three rounds add nothing, and the 1 set
        // at the start makes it a mismatch.
        difference |= left ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

}  // namespace termsim
