#include "http_server.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace blokkit {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Message = http::response<http::span_body<const char>>;

// Generous for browsers, small enough that no client can make a session costly.
constexpr std::uint32_t headerLimit = 64 * 1024;
constexpr std::uint64_t bodyLimit = 1024 * 1024;

// The Date header, formatted at most once a second per thread.
std::string_view httpDate() {
    thread_local std::time_t last = 0;
    thread_local char text[40];
    std::time_t now = std::time(nullptr);
    if (now != last) {
        static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::tm t{};
#ifdef _WIN32
        gmtime_s(&t, &now);
#else
        gmtime_r(&now, &t);
#endif
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                      months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        last = now;
    }
    return text;
}

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

bool isParseError(const beast::error_code& ec) {
    static const auto& category = beast::error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

Response refusal(const beast::error_code& ec) {
    if (ec == http::error::header_limit) return plainText(431, "431 Request Header Fields Too Large");
    if (ec == http::error::body_limit) return plainText(413, "413 Request Entity Too Large");
    return plainText(400, "400 Bad Request");
}

// One connection: reads a request, writes its answer, and loops while the client
// keeps the connection alive. Errors end only this session.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Handler& handler) : socket_(std::move(socket)), handler_(handler) {}

    void start() { read(); }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(headerLimit);
        parser_->body_limit(bodyLimit);
        http::async_read(socket_, buffer_, *parser_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) {
            if (isParseError(ec)) return write(refusal(ec), 11, false);
            return close();
        }
        const auto& req = parser_->get();
        Request request{view(req.method_string()), view(req.target()), view(req[http::field::range]),
                        req.find(http::field::if_range) != req.end()};
        Response response;
        try {
            response = handler_(request);
        } catch (const std::exception&) {
            response = plainText(500, "500 Internal Server Error");
        }
        write(std::move(response), req.version(), req.keep_alive());
    }

    void write(Response response, unsigned version, bool keepAlive) {
        response_ = std::move(response);
        message_ = Message{};
        message_.result(static_cast<unsigned>(response_.status));
        message_.version(version);
        for (const auto& h : response_.headers) message_.insert(h.name, h.value);
        auto date = httpDate();
        message_.set(http::field::date, beast::string_view(date.data(), date.size()));
        message_.keep_alive(keepAlive);
        auto body = response_.bodyView();
        message_.body() = {body.data(), body.size()};
        http::async_write(socket_, message_,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this(), keepAlive));
    }

    void onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
        if (ec || !keepAlive) return close();
        read();
    }

    void close() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }

    tcp::socket socket_;
    const Handler& handler_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response response_;  // owns what message_ points into until it is written
    Message message_;
};

// Errors of accept that pass by themselves, such as running out of descriptors.
bool transient(const beast::error_code& ec) {
    namespace err = asio::error;
    return ec == err::no_descriptors || ec == err::no_buffer_space || ec == err::no_memory ||
           ec == err::connection_aborted || ec == err::connection_reset || ec == err::interrupted ||
           ec == err::try_again || ec == err::would_block || ec == err::access_denied ||
           ec == err::network_down || ec == err::timed_out;
}

}  // namespace

struct HttpServer::Acceptor : std::enable_shared_from_this<Acceptor> {
    Acceptor(asio::io_context& context, tcp::acceptor l, Handler h)
        : io(context), listener(std::move(l)), handler(std::move(h)), retry(context) {}

    void accept() {
        listener.async_accept(asio::make_strand(io), beast::bind_front_handler(&Acceptor::onAccept, shared_from_this()));
    }

    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            backoff = {};
            platform::keepFromChildren(static_cast<platform::SocketHandle>(socket.native_handle()));
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), handler)->start();
            return accept();
        }
        if (ec == asio::error::operation_aborted) return;
        if (transient(ec)) {
            // Back off so that a shortage of descriptors does not become a busy loop.
            backoff = std::clamp(backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
            retry.expires_after(backoff);
            retry.async_wait([self = shared_from_this()](beast::error_code) { self->accept(); });
            return;
        }
        error = ec.message();
        io.stop();
    }

    asio::io_context& io;
    tcp::acceptor listener;
    Handler handler;
    asio::steady_timer retry;
    std::chrono::milliseconds backoff{};
    std::string error;
};

HttpServer::HttpServer(asio::io_context& io, tcp::acceptor listener, Handler handler)
    : io_(io), acceptor_(std::make_shared<Acceptor>(io, std::move(listener), std::move(handler))) {}

std::string HttpServer::run(int threads) {
    acceptor_->accept();
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& t : helpers) t.join();
    return acceptor_->error.empty() ? "http: server stopped" : acceptor_->error;
}

void HttpServer::stop() { io_.stop(); }

}  // namespace blokkit
