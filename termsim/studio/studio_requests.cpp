#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "studio/studio_server_impl.h"

namespace termsim {
namespace {

// Longest token a request may carry; a longer one is wrong anyway.
constexpr size_t kMaxTokenBytes = 512;

}  // namespace

std::string AsciiLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StudioServer::Impl::HostAccepted(const std::string& host) const {
    return std::find(acceptedHosts.begin(), acceptedHosts.end(), AsciiLower(host)) !=
           acceptedHosts.end();
}

bool StudioServer::Impl::Allowed(const mg_connection* conn, bool needOrigin) const {
    const mg_request_info* info = mg_get_request_info(conn);
    char token[kMaxTokenBytes + 1];
    int length = -1;
    if (info->query_string != nullptr) {
        length = mg_get_var(info->query_string, std::strlen(info->query_string), "token", token,
                            sizeof token);
    }
    bool tokenRight =
        SameSecret(length >= 0 ? std::string(token, length) : std::string(), config.token) &&
        length >= 0;
    // civetweb answers with the first of repeated headers; a second Host or
    // Origin behind an accepted one would go unchecked, so any repeat refuses.
    int hosts = 0, origins = 0;
    for (int i = 0; i < info->num_headers; ++i) {
        hosts += AsciiLower(info->http_headers[i].name) == "host";
        origins += AsciiLower(info->http_headers[i].name) == "origin";
    }
    const char* host = mg_get_header(conn, "Host");
    bool hostRight = hosts == 1 && origins <= 1 && host != nullptr && HostAccepted(host);
    const char* origin = mg_get_header(conn, "Origin");
    bool originRight = origin == nullptr
                           ? !needOrigin
                           : std::strncmp(origin, "http://", 7) == 0 && HostAccepted(origin + 7);
    return tokenRight && hostRight && originRight;
}

int StudioServer::Impl::Answer(mg_connection* conn, int status, const char* contentType,
                               const unsigned char* body, size_t size, const char* allow) {
    const mg_request_info* info = mg_get_request_info(conn);
    const char* host = mg_get_header(conn, "Host");
    // Before ready the accepted hosts may still be being written.
    std::string connect = ready.load() && host != nullptr && HostAccepted(host)
                              ? "ws://" + std::string(host)
                              : "'none'";
    std::string policy =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
        "connect-src " +
        connect + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    const std::pair<const char*, std::string> headers[] = {
        {"Content-Type", contentType},         {"Content-Length", std::to_string(size)},
        {"Cache-Control", "no-store"},         {"Referrer-Policy", "no-referrer"},
        {"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", policy},   {"Allow", allow != nullptr ? allow : ""}};
    if (mg_response_header_start(conn, status) == 0) {
        for (const auto& [name, value] : headers) {
            if (!value.empty()) mg_response_header_add(conn, name, value.c_str(), -1);
        }
        mg_response_header_send(conn);
    } else {
        // A WebSocket upgrade refused: civetweb's header functions do not
        // take such a connection, so the head is written out whole and
        // the connection ends with the answer.
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                           mg_get_response_code_text(conn, status) + "\r\n";
        for (const auto& [name, value] : headers) {
            if (!value.empty()) head += std::string(name) + ": " + value + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        mg_write(conn, head.data(), head.size());
    }
    if (std::strcmp(info->request_method, "HEAD") != 0 && size > 0) mg_write(conn, body, size);
    return status;
}

int StudioServer::Impl::AnswerText(mg_connection* conn, int status, const char* text,
                                   const char* allow) {
    return Answer(conn, status, "text/plain; charset=utf-8",
                  reinterpret_cast<const unsigned char*>(text), std::strlen(text), allow);
}

int StudioServer::Impl::BeginRequest(mg_connection* conn) {
    if (!ready.load()) return AnswerText(conn, 503, "starting\n");
    if (!Allowed(conn, false)) return AnswerText(conn, 403, "forbidden\n");
    const char* method = mg_get_request_info(conn)->request_method;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        return AnswerText(conn, 405, "method not allowed\n", "GET, HEAD");
    }
    return 0;
}

int StudioServer::Impl::Request(mg_connection* conn) {
    const char* path = mg_get_request_info(conn)->local_uri;
    for (const StudioAsset& asset : config.assets) {
        if (std::strcmp(asset.path, path) != 0) continue;
        if (std::strcmp(path, "/") != 0)
            return Answer(conn, 200, asset.contentType, asset.data, asset.size);
        // The page names its own files with the token, which only the server
        // knows: each "{{token}}" in it stands for the token.
        std::string page(reinterpret_cast<const char*>(asset.data), asset.size);
        const std::string marker = "{{token}}";
        for (size_t at = page.find(marker); at != std::string::npos;
             at = page.find(marker, at + config.token.size()))
            page.replace(at, marker.size(), config.token);
        return Answer(conn, 200, asset.contentType,
                      reinterpret_cast<const unsigned char*>(page.data()), page.size());
    }
    return AnswerText(conn, 404, "not found\n");
}

int StudioServer::Impl::Connect(const mg_connection* constConn) {
    mg_set_user_connection_data(constConn, nullptr);
    // civetweb lets the connect handler answer the upgrade itself; the
    // refusal then reaches the page instead of a dropped socket.
    auto* conn = const_cast<mg_connection*>(constConn);
    if (!Allowed(conn, true)) {
        AnswerText(conn, 403, "forbidden\n");
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopping && connections.size() < config.maxConnections) {
            auto connection = std::make_unique<Connection>();
            connection->id = nextId++;
            connection->conn = conn;
            mg_set_user_connection_data(conn, connection.get());
            connections[connection->id] = std::move(connection);
            return 0;
        }
    }
    // Written with the mutex let go: Send and Broadcast do not wait on it.
    AnswerText(conn, 503, "too many pages open\n");
    return 1;
}

void StudioServer::Impl::Ready(mg_connection* conn) {
    auto* connection = static_cast<Connection*>(mg_get_user_connection_data(conn));
    if (connection == nullptr) return;
    connection->opened = true;
    Push({StudioIncoming::Kind::Opened, connection->id, {}});
}

int StudioServer::Impl::CloseFromWorker(mg_connection* conn, Connection& connection, unsigned code,
                                        const char* payload, size_t size) {
    {
        // The sender writes nothing more to it, and a close the sender has
        // already written is not written twice.
        std::lock_guard<std::mutex> lock(mutex);
        bool sent = connection.closeSent;
        if (connection.closeCode == 0) connection.closeCode = code;
        connection.closeSent = true;
        connection.unsent.clear();
        connection.unsentBytes = 0;
        if (sent) return 0;
    }
    char code2[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    mg_lock_connection(conn);
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload ? payload : code2,
                       payload ? size : sizeof code2);
    mg_unlock_connection(conn);
    return 0;
}

int StudioServer::Impl::Data(mg_connection* conn, int bits, char* data, size_t size) {
    auto* connection = static_cast<Connection*>(mg_get_user_connection_data(conn));
    if (connection == nullptr) return 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connection->closeCode != 0) return 0;
    }
    bool final = (bits & 0x80) != 0;
    switch (bits & 0x0f) {
        case MG_WEBSOCKET_OPCODE_TEXT:
            if (connection->assembling)
                return CloseFromWorker(conn, *connection, kCloseProtocolError);
            connection->message.clear();
            break;
        case MG_WEBSOCKET_OPCODE_CONTINUATION:
            if (!connection->assembling)
                return CloseFromWorker(conn, *connection, kCloseProtocolError);
            break;
        case MG_WEBSOCKET_OPCODE_BINARY:
            return CloseFromWorker(conn, *connection, kCloseUnsupported);
        case MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE:
            // The page's close is answered with its own code.
            return CloseFromWorker(conn, *connection, kCloseGoingAway, data != nullptr ? data : "",
                                   std::min<size_t>(size, 2));
        default:  // ping and pong: civetweb answers pings and pings idle pages itself
            return 1;
    }
    if (size > config.maxMessageBytes - connection->message.size()) {
        connection->message.clear();
        connection->message.shrink_to_fit();
        return CloseFromWorker(conn, *connection, kCloseTooBig);
    }
    connection->message.append(data, size);
    connection->assembling = !final;
    if (final) {
        Push({StudioIncoming::Kind::Message, connection->id, std::move(connection->message)});
        connection->message.clear();
    }
    return 1;
}

void StudioServer::Impl::Closed(const mg_connection* conn) {
    auto* connection = static_cast<Connection*>(mg_get_user_connection_data(conn));
    if (connection == nullptr) return;
    mg_set_user_connection_data(conn, nullptr);
    int id = connection->id;
    bool opened = connection->opened;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !connection->writing; });
        connections.erase(id);
    }
    changed.notify_all();
    if (opened) Push({StudioIncoming::Kind::Closed, id, {}});
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Every byte of b is looked at whatever a holds; a shorter a reads as
    // zeros past its end, and the length difference counts as a mismatch.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < b.size(); ++i) {
        unsigned char left = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        difference |= left ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

}  // namespace termsim
