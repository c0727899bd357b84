#include "studio/studio_server.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "studio/studio_server_impl.h"

namespace termsim {
namespace {

// A page that has not read this much of what was sent to it has stopped
// reading; its connection is closed rather than let the queue grow.
constexpr size_t kMaxUnsentBytes = size_t{16} << 20;
// civetweb's workers beyond one for each page's socket.
constexpr size_t kSpareWorkers = 64;

// The percent-encoding of a query value: unreserved characters stay.
std::string QueryEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool IsIpv4(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool IsIpv6(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The host as it stands before ":PORT" in a Host header or an address.
std::string HostPart(const std::string& host) {
    return IsIpv6(host) ? "[" + host + "]" : host;
}

// Connects to the server and lets go at once. civetweb's listening thread
// looks at its stop flag only between connections or after a poll of two
// seconds; a connection wakes it.
void Knock(const std::string& host, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Already closed: nothing to wake.
        }
    }
    close(fd);
}

// What civetweb logs while it starts, kept for the constructor's message.
thread_local std::string* gStartLog = nullptr;

void InitLibrary() {
    static const unsigned features = mg_init_library(MG_FEATURES_WEBSOCKET | MG_FEATURES_IPV6);
    (void)features;
}

}  // namespace

void StudioServer::Impl::Push(StudioIncoming incoming) {
    std::lock_guard<std::mutex> lock(inboxMutex);
    inbox.push_back(std::move(incoming));
    hasIncoming.store(true);
    uint64_t one = 1;
    if (write(inboxFd, &one, sizeof one) < 0) {
        // The counter is already far from zero: the fd stays readable.
    }
}

void StudioServer::Impl::Queue(Connection& connection,
                               const std::shared_ptr<const std::string>& text) {
    if (!connection.announced || connection.closeCode != 0) return;
    if (connection.unsentBytes + text->size() > kMaxUnsentBytes) {
        connection.unsent.clear();
        connection.unsentBytes = 0;
        connection.closeCode = kClosePolicy;
        return;
    }
    connection.unsent.push_back(text);
    connection.unsentBytes += text->size();
}

bool StudioServer::Impl::HasWork(const Connection& connection) {
    // A page whose handshake may not have been answered yet gets no frame,
    // not even the close at shutdown: mg_stop ends it.
    return connection.announced &&
           (connection.closeCode != 0 ? !connection.closeSent : !connection.unsent.empty());
}

StudioServer::Impl::Connection* StudioServer::Impl::NextWork() {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = pass == 0 ? connections.upper_bound(lastWritten) : connections.begin();
             it != connections.end(); ++it) {
            if (HasWork(*it->second)) return it->second.get();
        }
    }
    return nullptr;
}

void StudioServer::Impl::SendLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stopping) {
            for (auto& entry : connections) {
                Connection& connection = *entry.second;
                connection.unsent.clear();
                if (connection.closeCode == 0) connection.closeCode = kCloseGoingAway;
            }
        }
        Connection* connection = NextWork();
        if (connection == nullptr) {
            if (stopping) return;
            changed.wait(lock);
            continue;
        }
        std::shared_ptr<const std::string> text;
        int opcode = MG_WEBSOCKET_OPCODE_TEXT;
        char close[2] = {static_cast<char>(connection->closeCode >> 8),
                         static_cast<char>(connection->closeCode & 0xff)};
        if (connection->closeCode != 0) {
            connection->closeSent = true;
            opcode = MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE;
        } else {
            text = std::move(connection->unsent.front());
            connection->unsent.pop_front();
            connection->unsentBytes -= text->size();
        }
        connection->writing = true;
        lastWritten = connection->id;
        mg_connection* conn = connection->conn;
        lock.unlock();
        mg_lock_connection(conn);
        size_t size = text ? text->size() : sizeof close;
        int written = mg_websocket_write(conn, opcode, text ? text->data() : close, size);
        mg_unlock_connection(conn);
        lock.lock();
        connection->writing = false;
        // A text frame not written whole leaves the page waiting for the
        // rest: the next round writes a close frame so that it reconnects.
        if ((written < 0 || size_t(written) != size) && connection->closeCode == 0) {
            connection->unsent.clear();
            connection->unsentBytes = 0;
            connection->closeCode = kClosePolicy;
        }
        changed.notify_all();
    }
}

StudioServer::Impl* StudioServer::Impl::Of(const mg_connection* conn) {
    return static_cast<Impl*>(mg_get_user_data(mg_get_context(conn)));
}

int StudioServer::Impl::OnBeginRequest(mg_connection* conn) {
    return Of(conn)->BeginRequest(conn);
}

int StudioServer::Impl::OnRequest(mg_connection* conn, void*) {
    return Of(conn)->Request(conn);
}

int StudioServer::Impl::OnConnect(const mg_connection* conn, void*) {
    return Of(conn)->Connect(conn);
}

void StudioServer::Impl::OnReady(mg_connection* conn, void*) {
    Of(conn)->Ready(conn);
}

int StudioServer::Impl::OnData(mg_connection* conn, int bits, char* data, size_t size, void*) {
    return Of(conn)->Data(conn, bits, data, size);
}

void StudioServer::Impl::OnClose(const mg_connection* conn, void*) {
    Of(conn)->Closed(conn);
}

int StudioServer::Impl::OnLogMessage(const mg_connection*, const char* message) {
    if (gStartLog != nullptr) {
        *gStartLog += (gStartLog->empty() ? "" : "; ") + std::string(message);
        return 1;
    }
    std::fprintf(stderr, "termsim studio: %s\n", message);
    return 1;
}

StudioServer::StudioServer(StudioServerConfig config) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.config = std::move(config);
    const std::string& host = impl.config.host;
    std::string address = host + ":" + std::to_string(impl.config.port);
    if (impl.config.token.empty()) throw std::runtime_error("studio server: no token given");
    std::string bindHost = host == "localhost" ? "127.0.0.1" : host;
    InitLibrary();
    if (IsIpv6(bindHost)) {
        address = "[" + host + "]:" + std::to_string(impl.config.port);
        if (mg_check_feature(MG_FEATURES_IPV6) == 0) {
            throw std::runtime_error("cannot listen on " + address +
                                     ": this termsim's web server has no IPv6; use 127.0.0.1");
        }
        bindHost = "[" + bindHost + "]";
    } else if (!IsIpv4(bindHost)) {
        throw std::runtime_error("cannot listen on " + address +
                                 ": not an IP address (give one such as 127.0.0.1)");
    }
    impl.listenAddress = bindHost + ":" + std::to_string(impl.config.port);

    impl.inboxFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.inboxFd < 0) throw std::runtime_error("studio server: no eventfd");

    // Each open page holds one of civetweb's worker threads for its socket,
    // and so does each connection until its request has come whole or the
    // request time-out has passed. Many spare workers and a short time-out
    // keep a crowd of sockets that send nothing (another process's) from
    // holding every worker: a page's request is still answered.
    std::string threads = std::to_string(impl.config.maxConnections + kSpareWorkers);
    const char* options[] = {
        "listening_ports", impl.listenAddress.c_str(), "num_threads", threads.c_str(),
        "request_timeout_ms", "2000", "enable_keep_alive", "yes",
        // An idle page stays open: civetweb pings it
        // after this long instead of closing it.
        "websocket_timeout_ms", "30000", "enable_websocket_ping_pong", "yes",
        "enable_directory_listing", "no", "access_control_allow_origin", "", nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = Impl::OnBeginRequest;
    callbacks.log_message = Impl::OnLogMessage;
    mg_init_data init{};
    init.callbacks = &callbacks;
    init.user_data = &impl;
    init.configuration_options = options;
    char errorText[256] = "";
    mg_error_data error{};
    error.text = errorText;
    error.text_buffer_size = sizeof errorText;
    std::string startLog;
    gStartLog = &startLog;
    impl.context = mg_start2(&init, &error);
    gStartLog = nullptr;
    if (impl.context == nullptr) {
        close(impl.inboxFd);
        throw std::runtime_error("cannot listen on " + address + ": " +
                                 (startLog.empty() ? std::string(errorText) : startLog));
    }
    mg_server_port ports[4]{};
    int count = mg_get_server_ports(impl.context, 4, ports);
    impl.port = count > 0 ? static_cast<uint16_t>(ports[0].port) : impl.config.port;
    std::string suffix = ":" + std::to_string(impl.port);
    for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"),
                                    std::string("[::1]"), AsciiLower(HostPart(host))}) {
        impl.acceptedHosts.push_back(name + suffix);
        // Browsers leave the default port out of Host and Origin.
        if (impl.port == 80) impl.acceptedHosts.push_back(name);
    }
    mg_set_request_handler(impl.context, "/", Impl::OnRequest, nullptr);
    mg_set_websocket_handler(impl.context, "/ws", Impl::OnConnect, Impl::OnReady, Impl::OnData,
                             Impl::OnClose, nullptr);
    impl.sender = std::thread([&impl] { impl.SendLoop(); });
    impl.ready.store(true);
}

StudioServer::~StudioServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->sender.join();
    {
        // A page answers the close at once; one that does not is cut off
        // by mg_stop.
        std::unique_lock<std::mutex> lock(impl_->mutex);
        impl_->changed.wait_for(lock, std::chrono::milliseconds(500), [this] {
            return std::none_of(impl_->connections.begin(), impl_->connections.end(),
                                [](const auto& entry) { return entry.second->announced; });
        });
    }
    std::atomic<bool> stopped{false};
    std::thread knocker([this, &stopped] {
        std::string host = impl_->listenAddress.substr(0, impl_->listenAddress.rfind(':'));
        while (!stopped.load()) {
            Knock(host, impl_->port);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    mg_stop(impl_->context);
    stopped.store(true);
    knocker.join();
    close(impl_->inboxFd);
}

uint16_t StudioServer::port() const {
    return impl_->port;
}

std::string StudioServer::url() const {
    return "http://" + HostPart(impl_->config.host) + ":" + std::to_string(impl_->port) +
           "/?token=" + QueryEncode(impl_->config.token);
}

int StudioServer::inboxFd() const {
    return impl_->inboxFd;
}

bool StudioServer::HasIncoming() const {
    return impl_->hasIncoming.load();
}

std::vector<StudioIncoming> StudioServer::Take() {
    std::lock_guard<std::mutex> lock(impl_->inboxMutex);
    std::vector<StudioIncoming> taken;
    taken.swap(impl_->inbox);
    uint64_t count = 0;
    if (read(impl_->inboxFd, &count, sizeof count) < 0) {
        // Nothing was counted: the fd was not readable.
    }
    impl_->hasIncoming.store(false);
    std::lock_guard<std::mutex> connectionsLock(impl_->mutex);
    for (const StudioIncoming& in : taken) {
        if (in.kind != StudioIncoming::Kind::Opened) continue;
        auto it = impl_->connections.find(in.connection);
        if (it != impl_->connections.end()) it->second->announced = true;
    }
    return taken;
}

void StudioServer::Send(int connection, std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto it = impl_->connections.find(connection);
        if (it == impl_->connections.end()) return;
        impl_->Queue(*it->second, shared);
    }
    impl_->changed.notify_all();
}

void StudioServer::Broadcast(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& entry : impl_->connections)
            impl_->Queue(*entry.second, shared);
    }
    impl_->changed.notify_all();
}

size_t StudioServer::connections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::count_if(impl_->connections.begin(), impl_->connections.end(),
                         [](const auto& entry) { return entry.second->announced; });
}

}  // namespace termsim
