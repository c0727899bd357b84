// The studio's web server: the page's files, compiled into termsim, and
// one WebSocket per open page, over civetweb. Every request must carry the
// token, a Host the server answers to and, where it has one, an Origin of
// that same server; anything else is refused with 403 before it is looked
// at. The server's own threads read and write the sockets; the session's
// thread sees only the channel's queues.
#pragma once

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
    size_t maxMessageBytes = 65536;  // a longer message from a page closes it (1009)
    size_t maxConnections = 8;       // further pages are refused (503)
    std::vector<StudioAsset> assets;
};

class StudioServer : public StudioChannel {
  public:
    // Starts listening. Throws std::runtime_error with a message that names
    // the address when it cannot (in use, not an address of this machine).
    explicit StudioServer(StudioServerConfig config);
    // Closes every connection and stops the server's threads.
    ~StudioServer() override;
    StudioServer(const StudioServer&) = delete;
    StudioServer& operator=(const StudioServer&) = delete;

    uint16_t port() const;
    // http://HOST:PORT/?token=TOKEN, with [HOST] for an IPv6 address.
    std::string url() const;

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

}  // namespace termsim
