// The inside of the studio's web server, shared by its two halves:
// studio_server.cpp (starting, stopping, the channel's queues and the
// sender thread) and studio_requests.cpp (what civetweb's worker threads
// call for each request and each WebSocket frame).
#pragma once

#include <civetweb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "studio/studio_server.h"

namespace termsim {

// WebSocket close codes the server sends.
constexpr unsigned kCloseGoingAway = 1001;
constexpr unsigned kCloseProtocolError = 1002;
constexpr unsigned kCloseUnsupported = 1003;
constexpr unsigned kClosePolicy = 1008;
constexpr unsigned kCloseTooBig = 1009;

std::string AsciiLower(std::string text);

struct StudioServer::Impl {
    // One page's WebSocket. The map in Impl owns it; civetweb's connection
    // points at it (user connection data) until the close handler ends it.
    struct Connection {
        int id = 0;
        mg_connection* conn = nullptr;
        // Touched only by the worker thread: Ready has queued Opened, so the
        // close must queue Closed.
        bool opened = false;
        // Guarded by mutex:
        // Take has handed the session its Opened: from here the page is sent
        // to and counted, so nothing reaches it before the session's hello.
        bool announced = false;
        std::deque<std::shared_ptr<const std::string>> unsent;
        size_t unsentBytes = 0;
        unsigned closeCode = 0;  // the server has decided to close it
        bool closeSent = false;  // and has written its close frame
        bool writing = false;    // the sender is writing to it
        // Touched only by the connection's worker thread:
        std::string message;  // a fragmented text message so far
        bool assembling = false;
    };

    StudioServerConfig config;
    std::string listenAddress;  // HOST:PORT as civetweb binds it
    uint16_t port = 0;
    std::vector<std::string> acceptedHosts;  // lower case, with ":PORT" (and without, on 80)
    std::atomic<bool> ready{false};          // the fields above are final
    mg_context* context = nullptr;

    int inboxFd = -1;
    std::mutex inboxMutex;
    std::vector<StudioIncoming> inbox;
    std::atomic<bool> hasIncoming{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::unique_ptr<Connection>> connections;
    int nextId = 1;
    int lastWritten = 0;
    bool stopping = false;
    std::thread sender;

    void Push(StudioIncoming incoming);
    bool HostAccepted(const std::string& host) const;
    // The request's token, Host and Origin (and, for the WebSocket, that it
    // has an Origin at all). The token is always compared in full.
    bool Allowed(const mg_connection* conn, bool needOrigin) const;
    // Writes a whole answer with the headers every answer carries.
    int Answer(mg_connection* conn, int status, const char* contentType, const unsigned char* body,
               size_t size, const char* allow = nullptr);
    int AnswerText(mg_connection* conn, int status, const char* text, const char* allow = nullptr);
    // Every request passes here first, the WebSocket upgrade too: refusals
    // before the path is looked at, then the method.
    int BeginRequest(mg_connection* conn);
    int Request(mg_connection* conn);
    int Connect(const mg_connection* constConn);
    void Ready(mg_connection* conn);
    // Writes a close frame from the connection's own worker thread (the
    // code, or the payload given: the page's own, echoed) unless the sender
    // has written one; the handler then returns 0 and civetweb closes the
    // socket.
    int CloseFromWorker(mg_connection* conn, Connection& connection, unsigned code,
                        const char* payload = nullptr, size_t size = 0);
    int Data(mg_connection* conn, int bits, char* data, size_t size);
    void Closed(const mg_connection* conn);
    // Queues text for one connection; a page too far behind is closed.
    void Queue(Connection& connection, const std::shared_ptr<const std::string>& text);
    static bool HasWork(const Connection& connection);
    // The next connection with something to write, taking them in turn.
    Connection* NextWork();
    // The sender thread: writes queued frames one at a time, the mutex let
    // go while civetweb writes, so that Send and Broadcast never wait for a
    // socket. Once stopping, it writes a close frame to every page and ends.
    void SendLoop();
    // civetweb's callbacks, each handed to the server it belongs to.
    static Impl* Of(const mg_connection* conn);
    static int OnBeginRequest(mg_connection* conn);
    static int OnRequest(mg_connection* conn, void*);
    static int OnConnect(const mg_connection* conn, void*);
    static void OnReady(mg_connection* conn, void*);
    static int OnData(mg_connection* conn, int bits, char* data, size_t size, void*);
    static void OnClose(const mg_connection* conn, void*);
    // civetweb's own complaints go to stderr: stdout belongs to the session.
    static int OnLogMessage(const mg_connection*, const char* message);
};

}  // namespace termsim
