#include "studio/studio_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "studio/studio_server_impl.h"

namespace termsim {
namespace {

// A page that has not read this much of what was sent to it has stopped
// reading; its connection is closed rather than let the queue grow.
constexpr size_t kMaxUnsentBytes = size_t{16} << 20;
// The request head and body a connection may send before it is closed.
constexpr uint32_t kMaxHeadBytes = 16384;
constexpr uint64_t kMaxBodyBytes = 65536;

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

bool IsIpv6(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Sockets stay out of programs termsim starts (xdg-open) and out of the
// studio started anew, whose pages then see their connection close.
void CloseOnExec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

// A connection that is no page yet: it reads requests (keep-alive: one
// after the other) and answers each, until one asks for the WebSocket.
class StudioServer::Impl::Waiting : public std::enable_shared_from_this<Waiting> {
  public:
    Waiting(Impl& server, Tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

    void Start() {
        server_.waiting.push_back(weak_from_this());
        place_ = std::prev(server_.waiting.end());
        listed_ = true;
        // A crowd that sends nothing costs its oldest members, not the
        // requests that come whole.
        while (server_.waiting.size() > server_.config.maxWaitingConnections) {
            std::shared_ptr<Waiting> oldest = server_.waiting.front().lock();
            if (oldest)
                oldest->Close();
            else
                server_.waiting.pop_front();
        }
        Read();
    }

    void Close() {
        Forget();
        beast::error_code ignored;
        stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

  private:
    void Forget() {
        if (!listed_) return;
        server_.waiting.erase(place_);
        listed_ = false;
    }

    void Read() {
        parser_.emplace();
        parser_->header_limit(kMaxHeadBytes);
        parser_->body_limit(kMaxBodyBytes);
        stream_.expires_after(server_.config.requestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, size_t) {
                             self->OnRequest(error);
                         });
    }

    void OnRequest(beast::error_code error) {
        if (error) return Close();
        Request request = parser_->release();
        const bool upgrade = websocket::is_upgrade(request) &&
                             TargetPath(std::string(request.target())) == "/ws" &&
                             server_.Allowed(request, false) && request.method() == http::verb::get;
        if (!upgrade) return Write(server_.Serve(request), !request.keep_alive());
        if (!server_.Allowed(request, true))
            return Write(server_.AnswerText(request, http::status::forbidden, "forbidden\n"), true);
        Forget();
        stream_.expires_never();
        if (!server_.OpenPage(std::move(stream_), std::move(request))) {
            // OpenPage left the stream and request alone: too many pages.
            Write(server_.AnswerText(request, http::status::service_unavailable,
                                     "too many pages open\n"),
                  true);
        }
    }

    void Write(http::response<http::string_body> answer, bool close) {
        if (close) answer.keep_alive(false);
        auto held = std::make_shared<http::response<http::string_body>>(std::move(answer));
        stream_.expires_after(server_.config.requestTimeout);
        http::async_write(
            stream_, *held,
            [self = shared_from_this(), held, close](beast::error_code error, size_t) {
                if (error || close) return self->Close();
                self->Read();
            });
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::list<std::weak_ptr<Waiting>>::iterator place_;
    bool listed_ = false;
};

// One page's WebSocket. Everything here runs on the server's thread but
// `announced`, which the session's thread sets (under the server's mutex).
class StudioServer::Impl::Page : public std::enable_shared_from_this<Page> {
  public:
    Page(Impl& server, beast::tcp_stream&& stream, int id)
        : server_(server), socket_(std::move(stream)), id_(id), guard_(server.io) {}

    int id() const { return id_; }
    bool announced = false;  // guarded by the server's mutex

    void Start(Request&& request) {
        request_ = std::move(request);
        // The limit is looked at in each frame's head: a frame that claims
        // more is refused (1009) before any of it is read.
        socket_.read_message_max(server_.config.maxMessageBytes);
        socket_.auto_fragment(false);
        // An idle page is pinged.
        socket_.set_option(websocket::stream_base::timeout{std::chrono::seconds(10),
                                                           std::chrono::seconds(60), true});
        // The page's close frame: it is gone for the session at once, while
        // the socket's end takes its course.
        socket_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close) Forget();
        });
        socket_.async_accept(request_, [self = shared_from_this()](beast::error_code error) {
            if (error) return self->Gone();
            self->opened_ = true;
            self->server_.Push({StudioIncoming::Kind::Opened, self->id_, {}});
            self->Read();
            self->Watch();
        });
    }

    void Enqueue(std::shared_ptr<const std::string> text) {
        if (closing_ || gone_) return Unqueued(text->size());
        if (unsentBytes_ + text->size() > kMaxUnsentBytes) {
            Unqueued(text->size());
            return CloseWith(kClosePolicy);
        }
        unsentBytes_ += text->size();
        unsent_.push_back(std::move(text));
        if (!writing_) WriteNext();
    }

    // Closes with a close frame once the frame being written is out.
    void CloseWith(uint16_t code) {
        if (closing_ || gone_) return;
        closing_ = true;
        DropUnsent();
        closeCode_ = code;
        if (!writing_) SendClose();
    }

    // Ends the socket without a close frame (a page not yet announced).
    void Cut() {
        DropUnsent();
        beast::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
    }

  private:
    // Once the socket is closing (a close frame sent for a fault, or the
    // page's answered), the page is gone for the session at once, and a
    // peer that keeps its end of the socket open is cut off after a second.
    void Watch() {
        guard_.expires_after(std::chrono::milliseconds(500));
        guard_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || self->gone_) return;
            if (!self->socket_.is_open()) {
                self->Forget();
                if (++self->closingTicks_ > 2) {
                    beast::error_code ignored;
                    beast::get_lowest_layer(self->socket_).socket().close(ignored);
                    return;
                }
            }
            self->Watch();
        });
    }

    void Read() {
        socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
            self->OnRead(error);
        });
    }

    void OnRead(beast::error_code error) {
        // A protocol fault (an unmasked frame, a message over the limit, a
        // continuation without a start) has been answered with its close.
        if (error) return Gone();
        if (!socket_.got_text()) return CloseWith(kCloseUnsupported);
        server_.Push(
            {StudioIncoming::Kind::Message, id_, beast::buffers_to_string(buffer_.data())});
        buffer_.consume(buffer_.size());
        if (!closing_) Read();
    }

    void WriteNext() {
        if (unsent_.empty() || gone_) {
            writing_ = false;
            if (closing_) SendClose();
            return;
        }
        writing_ = true;
        writing = std::move(unsent_.front());
        unsent_.pop_front();
        unsentBytes_ -= writing->size();
        socket_.text(true);
        socket_.async_write(net::buffer(*writing),
                            [self = shared_from_this()](beast::error_code error, size_t) {
                                self->Unqueued(self->writing->size());
                                self->writing.reset();
                                if (!error) return self->WriteNext();
                                self->writing_ = false;
                                self->Gone();
                            });
    }

    void SendClose() {
        if (closeSent_ || gone_) return;
        closeSent_ = true;
        socket_.async_close(websocket::close_reason(closeCode_),
                            [self = shared_from_this()](beast::error_code) { self->Gone(); });
    }

    void DropUnsent() {
        for (const auto& text : unsent_)
            Unqueued(text->size());
        unsent_.clear();
        unsentBytes_ = 0;
    }

    void Unqueued(size_t bytes) {
        if (server_.queued.fetch_sub(bytes) == bytes) server_.drained.notify_all();
    }

    void Gone() {
        if (gone_) return;
        gone_ = true;
        DropUnsent();
        beast::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
        guard_.cancel();
        Forget();
    }

    // The session hears the page is gone, once.
    void Forget() {
        if (forgotten_) return;
        forgotten_ = true;
        {
            std::lock_guard<std::mutex> lock(server_.mutex);
            server_.pages.erase(id_);
        }
        server_.drained.notify_all();
        if (opened_) server_.Push({StudioIncoming::Kind::Closed, id_, {}});
    }

    Impl& server_;
    websocket::stream<beast::tcp_stream> socket_;
    int id_;
    net::steady_timer guard_;
    beast::flat_buffer buffer_;
    Request request_;
    std::shared_ptr<const std::string> writing;  // the frame being written
    std::deque<std::shared_ptr<const std::string>> unsent_;
    size_t unsentBytes_ = 0;
    bool opened_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool closeSent_ = false;
    bool gone_ = false;
    bool forgotten_ = false;
    int closingTicks_ = 0;
    uint16_t closeCode_ = kCloseGoingAway;
};

void StudioServer::Impl::Push(StudioIncoming incoming) {
    std::lock_guard<std::mutex> lock(inboxMutex);
    inbox.push_back(std::move(incoming));
    hasIncoming.store(true);
    uint64_t one = 1;
    if (write(inboxFd, &one, sizeof one) < 0) {
        // The counter is already far from zero: the fd stays readable.
    }
}

void StudioServer::Impl::Accept() {
    acceptor.async_accept(io, [this](beast::error_code error, Tcp::socket socket) {
        if (error == net::error::operation_aborted) return;
        if (!error) {
            CloseOnExec(socket.native_handle());
            socket.set_option(Tcp::no_delay(true), error);
            std::make_shared<Waiting>(*this, std::move(socket))->Start();
            return Accept();
        }
        // No descriptor left: the oldest waiting connection makes room, and
        // accepting waits a moment instead of spinning.
        if (!waiting.empty()) {
            if (auto oldest = waiting.front().lock()) oldest->Close();
        }
        acceptPause.expires_after(std::chrono::milliseconds(50));
        acceptPause.async_wait([this](beast::error_code waited) {
            if (!waited) Accept();
        });
    });
}

bool StudioServer::Impl::OpenPage(beast::tcp_stream&& stream, Request&& request) {
    std::shared_ptr<Page> page;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || pages.size() >= config.maxConnections) return false;
        page = std::make_shared<Page>(*this, std::move(stream), nextId++);
        pages[page->id()] = page;
    }
    page->Start(std::move(request));
    return true;
}

StudioServer::StudioServer(StudioServerConfig config) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.config = std::move(config);
    const std::string& host = impl.config.host;
    std::string address =
        (IsIpv6(host) ? "[" + host + "]" : host) + ":" + std::to_string(impl.config.port);
    if (impl.config.token.empty()) throw std::runtime_error("studio server: no token given");
    beast::error_code error;
    net::ip::address ip = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, error);
    if (error)
        throw std::runtime_error("cannot listen on " + address +
                                 ": not an IP address (give one such as 127.0.0.1)");
    const Tcp::endpoint endpoint(ip, impl.config.port);
    if (impl.config.listeningFd >= 0) {
        impl.acceptor.assign(endpoint.protocol(), impl.config.listeningFd, error);
    } else {
        impl.acceptor.open(endpoint.protocol(), error);
        if (!error) impl.acceptor.set_option(net::socket_base::reuse_address(true), error);
        // "::" takes IPv4 too, as it stands for every address.
        if (!error && ip.is_v6()) impl.acceptor.set_option(net::ip::v6_only(host != "::"), error);
        if (!error) impl.acceptor.bind(endpoint, error);
        if (!error) impl.acceptor.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) throw std::runtime_error("cannot listen on " + address + ": " + error.message());
    CloseOnExec(impl.acceptor.native_handle());
    impl.port = impl.acceptor.local_endpoint().port();

    impl.inboxFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.inboxFd < 0) throw std::runtime_error("studio server: no eventfd");
    const std::string suffix = ":" + std::to_string(impl.port);
    const std::vector<std::string> names = AcceptedHostNames(host);
    for (const std::string& name : names) {
        impl.acceptedHosts.push_back(name + suffix);
        // Browsers leave the default port out of Host and Origin.
        if (impl.port == 80) impl.acceptedHosts.push_back(name);
    }
    impl.urlHost = IsIpv6(host) ? "[" + host + "]" : host;
    if (host == "0.0.0.0" || host == "::") {
        // One of the machine's own addresses, which another machine can use.
        impl.urlHost = "127.0.0.1";
        for (size_t i = 4; i < names.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(names[i][0])) &&
                names[i].rfind("127.", 0) != 0) {
                impl.urlHost = names[i];
                break;
            }
    }
    impl.Accept();
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

StudioServer::~StudioServer() {
    Impl& impl = *impl_;
    std::vector<std::shared_ptr<Impl::Page>> pages;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.stopping = true;
        for (auto& [id, page] : impl.pages)
            pages.push_back(page);
    }
    net::post(impl.io, [&impl, pages] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptPause.cancel();
        while (!impl.waiting.empty()) {
            if (auto waiting = impl.waiting.front().lock())
                waiting->Close();
            else
                impl.waiting.pop_front();
        }
        // A page the session has taken gets its close; one whose handshake
        // the session has not heard of is cut off.
        std::lock_guard<std::mutex> lock(impl.mutex);
        for (const auto& page : pages) {
            if (page->announced)
                page->CloseWith(kCloseGoingAway);
            else
                net::post(impl.io, [page] { page->Cut(); });
        }
    });
    {
        // A page answers the close at once; one that does not is cut off.
        std::unique_lock<std::mutex> lock(impl.mutex);
        impl.drained.wait_for(lock, std::chrono::milliseconds(500),
                              [&impl] { return impl.pages.empty(); });
    }
    impl.io.stop();
    impl.thread.join();
    close(impl.inboxFd);
}

uint16_t StudioServer::port() const {
    return impl_->port;
}

std::string StudioServer::url() const {
    return "http://" + impl_->urlHost + ":" + std::to_string(impl_->port) +
           "/?token=" + QueryEncode(impl_->config.token);
}

std::vector<std::string> StudioServer::hostNames() const {
    return AcceptedHostNames(impl_->config.host);
}

int StudioServer::listeningFd() const {
    return impl_->acceptor.native_handle();
}

void StudioServer::Drain(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->drained.wait_for(lock, most, [this] { return impl_->queued.load() == 0; });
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
    std::lock_guard<std::mutex> pagesLock(impl_->mutex);
    for (const StudioIncoming& in : taken) {
        if (in.kind != StudioIncoming::Kind::Opened) continue;
        auto it = impl_->pages.find(in.connection);
        if (it != impl_->pages.end()) it->second->announced = true;
    }
    return taken;
}

void StudioServer::Impl::Queue(const std::shared_ptr<Page>& page,
                               std::shared_ptr<const std::string> text) {
    if (!page->announced) return;
    queued += text->size();
    net::post(io, [page, text = std::move(text)]() mutable { page->Enqueue(std::move(text)); });
}

void StudioServer::Send(int connection, std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->pages.find(connection);
    if (it != impl_->pages.end()) impl_->Queue(it->second, shared);
}

void StudioServer::Broadcast(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& [id, page] : impl_->pages)
        impl_->Queue(page, shared);
}

size_t StudioServer::connections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::count_if(impl_->pages.begin(), impl_->pages.end(),
                         [](const auto& entry) { return entry.second->announced; });
}

}  // namespace termsim
