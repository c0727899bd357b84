// The inside of the studio's web server, shared by its two halves:
// studio_server.cpp (starting, stopping, the channel's queues, the pages'
// WebSockets) and studio_requests.cpp (each HTTP request: the checks, the
// answers, the upgrade).
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "studio/studio_server.h"

namespace termsim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using Tcp = net::ip::tcp;

// WebSocket close codes the server sends.
constexpr uint16_t kCloseGoingAway = 1001;
constexpr uint16_t kCloseUnsupported = 1003;
constexpr uint16_t kClosePolicy = 1008;

std::string AsciiLower(std::string text);

// The request as the HTTP parser gives it.
using Request = http::request<http::string_body>;

struct StudioServer::Impl {
    class Page;
    class Waiting;

    StudioServerConfig config;
    uint16_t port = 0;
    std::vector<std::string> acceptedHosts;  // lower case, with ":PORT" (and without, on 80)
    std::string urlHost;                     // the host the printed address names

    net::io_context io{1};
    Tcp::acceptor acceptor{io};
    net::steady_timer acceptPause{io};  // no descriptor left: accepting waits a moment
    std::thread thread;

    int inboxFd = -1;
    std::mutex inboxMutex;
    std::vector<StudioIncoming> inbox;
    std::atomic<bool> hasIncoming{false};
    std::atomic<size_t> queued{0};  // bytes sent to pages and not yet written

    // The pages, guarded by mutex for the session's Send, Broadcast and
    // connections; everything else about them lives on the server's thread.
    mutable std::mutex mutex;
    std::condition_variable drained;
    std::map<int, std::shared_ptr<Page>> pages;
    int nextId = 1;
    bool stopping = false;
    // The connections that are no page yet, oldest first (server's thread).
    std::list<std::weak_ptr<Waiting>> waiting;

    void Push(StudioIncoming incoming);
    void Accept();
    bool HostAccepted(const std::string& host) const;
    // The request's token, Host and Origin (and, for the WebSocket, that it
    // has an Origin at all). The token is always compared in full.
    bool Allowed(const Request& request, bool needOrigin) const;
    // The answer, with the headers every answer carries.
    http::response<http::string_body> Answer(const Request& request, http::status status,
                                             const char* contentType, std::string body) const;
    http::response<http::string_body> AnswerText(const Request& request, http::status status,
                                                 const char* text) const;
    // What a request that is no upgrade gets.
    http::response<http::string_body> Serve(const Request& request) const;
    // A request to /ws that asks for the upgrade, past the checks: becomes a
    // page, or false when pages are at their limit.
    bool OpenPage(beast::tcp_stream&& stream, Request&& request);
    // Queues text for one page on the server's thread; a page too far
    // behind is closed.
    void Queue(const std::shared_ptr<Page>& page, std::shared_ptr<const std::string> text);
};

// The path of a request's target, percent-decoded; and one query value
// ("" with found false when absent).
std::string TargetPath(const std::string& target);
std::string QueryValue(const std::string& target, const std::string& name, bool& found);

}  // namespace termsim
