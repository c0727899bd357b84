// The studio's web server: the page's files, compiled into termsim, and
// one WebSocket per open page, over Boost.Beast on one thread of its own.
// Every request must carry the token, a Host the server answers to and,
// where it has one, an Origin of that same server; anything else is
// refused with 403 before it is looked at. The server's thread reads and
// writes the sockets; the session's thread sees only the channel's queues.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "studio/studio_channel.h"

namespace termsim {

// One of the page's files.
struct StudioAsset {
    const char* path;         // "/", "/studio.js", "/studio.css"
    const char* contentType;  // "text/html; charset=utf-8", ...
    const unsigned char* data;
    size_t size;
};

struct StudioServerConfig {
    std::string host = "127.0.0.1";  // the address to listen on
    uint16_t port = 0;               // 0: a free port
    std::string token;               // required on every request
    // A longer message from a page closes it (1009), refused from its
    // frame's head before any of it is kept.
    size_t maxMessageBytes = 65536;
    size_t maxConnections = 8;  // further pages are refused (503)
    // Connections that have not become a page (a request that has not
    // come whole, or an idle keep-alive) beyond this many: the oldest is
    // closed, so that a crowd of idle sockets holds no more than this.
    size_t maxWaitingConnections = 512;
    // How long such a connection may take to send its request whole.
    std::chrono::milliseconds requestTimeout{10000};
    std::vector<StudioAsset> assets;
    // A socket already listening on host and port (a studio that started
    // itself anew keeps its address); -1: listen anew.
    int listeningFd = -1;
};

class StudioServer : public StudioChannel {
  public:
    // Starts listening. Throws std::runtime_error with a message that names
    // the address when it cannot (in use, not an address of this machine).
    explicit StudioServer(StudioServerConfig config);
    // Closes every connection and stops the server's thread.
    ~StudioServer() override;
    StudioServer(const StudioServer&) = delete;
    StudioServer& operator=(const StudioServer&) = delete;

    uint16_t port() const;
    // http://HOST:PORT/?token=TOKEN, with [HOST] for an IPv6 address; for
    // an address that stands for every one of the machine's (0.0.0.0, ::),
    // one of the machine's own that another machine can reach.
    std::string url() const;
    // The Host names the server answers to, without their ports.
    std::vector<std::string> hostNames() const;
    // The listening socket, for a studio that starts itself anew.
    int listeningFd() const;
    // Waits until every page has been sent what is queued for it, at most
    // `most`.
    void Drain(std::chrono::milliseconds most);

    int inboxFd() const override;
    bool HasIncoming() const override;
    std::vector<StudioIncoming> Take() override;
    void Send(int connection, std::string text) override;
    void Broadcast(std::string text) override;
    size_t connections() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The page's files as built into termsim.
std::vector<StudioAsset> StudioAssets();

// True when a and b are the same text; takes as long for any two texts of
// b's length, so that a wrong token's timing says nothing of the right one.
bool SameSecret(const std::string& a, const std::string& b);

// The host names a request may carry for a server listening on `host`:
// the loopback names, the host itself and, for 0.0.0.0 or ::, each address
// of the machine's interfaces and its host name; lower case, IPv6 in
// brackets, without ports.
std::vector<std::string> AcceptedHostNames(const std::string& host);

}  // namespace termsim
