#include "http_server.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform.hpp"

namespace blokkit {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

#ifdef MSG_MORE
// The head waits in the socket to leave in one segment with the body's start.
constexpr asio::socket_base::message_flags moreFollows = MSG_MORE;
#else
constexpr asio::socket_base::message_flags moreFollows = 0;
#endif

// One connection's socket: reads and writes whatever its HttpConnection asks
// for. Errors end only this session.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Handler& handler) : socket_(std::move(socket)), connection_(handler) {
        error_code ignored;
        socket_.native_non_blocking(true, ignored);  // for the sends from the image
    }

    // Runs on the thread of the socket's own event loop.
    void start() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->step(); });
    }

private:
    void step() {
        switch (connection_.advance()) {
            case HttpConnection::Next::read:
                return socket_.async_read_some(connection_.readSpace(),
                                               [self = shared_from_this()](error_code ec, std::size_t n) {
                                                   self->onRead(ec, n);
                                               });
            case HttpConnection::Next::write:
                return write();
            case HttpConnection::Next::close:
                return close();
        }
    }

    void onRead(error_code ec, std::size_t n) {
        if (ec == asio::error::eof) connection_.peerClosed();
        else if (ec) return close();
        connection_.received(n);
        step();
    }

    // Bodies that lie in the program's image (the embedded files and any part of
    // them) go straight from the executable file; anything else from memory.
    void write() {
        auto answer = connection_.answer();
        auto offset =
            answer[1].size() == 0 ? std::nullopt : platform::imageFileOffset(answer[1].data(), answer[1].size());
        if (!offset) {
            return asio::async_write(socket_, answer, [self = shared_from_this()](error_code ec, std::size_t) {
                self->onWrite(ec);
            });
        }
        imageOffset_ = *offset;
        imageLeft_ = answer[1].size();
        sendHead(answer[0]);
    }

    void sendHead(asio::const_buffer head) {
        socket_.async_send(head, moreFollows, [self = shared_from_this(), head](error_code ec, std::size_t n) {
            if (ec) return self->close();
            if (n < head.size()) return self->sendHead(head + n);
            self->sendFromImage();
        });
    }

    void sendFromImage() {
        while (imageLeft_ > 0) {
            const long long sent = platform::sendFromImage(
                static_cast<platform::SocketHandle>(socket_.native_handle()), imageOffset_, imageLeft_);
            if (sent < 0) return close();
            if (sent == 0) {
                return socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
                    if (ec) return self->close();
                    self->sendFromImage();
                });
            }
            imageOffset_ += static_cast<std::uint64_t>(sent);
            imageLeft_ -= static_cast<std::size_t>(sent);
        }
        onWrite({});
    }

    void onWrite(error_code ec) {
        if (ec) return close();
        connection_.written();
        step();
    }

    void close() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }

    tcp::socket socket_;
    HttpConnection connection_;
    std::uint64_t imageOffset_ = 0;  // of the body still to send from the image
    std::size_t imageLeft_ = 0;
};

// Errors of accept that pass by themselves, such as running out of descriptors.
bool transient(const error_code& ec) {
    namespace err = asio::error;
    return ec == err::no_descriptors || ec == err::no_buffer_space || ec == err::no_memory ||
           ec == err::connection_aborted || ec == err::connection_reset || ec == err::interrupted ||
           ec == err::try_again || ec == err::would_block || ec == err::access_denied ||
           ec == err::network_down || ec == err::timed_out;
}

// Runs `io` until it is stopped. An exception that still escapes a completion
// handler has already destroyed that handler, and with it the session it served;
// every other connection goes on.
void runToStop(asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

// Accepts on the listener and hands each connection to the next worker in turn:
// one event loop per thread, so connections never share a lock.
struct HttpServer::Acceptor : std::enable_shared_from_this<Acceptor> {
    Acceptor(asio::io_context& context, tcp::acceptor l, Handler h)
        : io(context), listener(std::move(l)), handler(std::move(h)), retry(context) {}

    void accept() {
        asio::io_context& worker = next == 0 ? io : *workers[next - 1];
        next = (next + 1) % (workers.size() + 1);
        listener.async_accept(worker, [self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->onAccept(ec, std::move(socket));
        });
    }

    void onAccept(error_code ec, tcp::socket socket) {
        if (!ec) {
            backoff = {};
            startSession(std::move(socket));
            return accept();
        }
        if (ec == asio::error::operation_aborted) return;
        if (transient(ec)) {
            // Back off so that a shortage of descriptors does not become a busy loop.
            backoff = std::clamp(backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
            retry.expires_after(backoff);
            retry.async_wait([self = shared_from_this()](error_code) { self->accept(); });
            return;
        }
        error = ec.message();
        io.stop();
    }

    void startSession(tcp::socket socket) {
        try {
            platform::keepFromChildren(static_cast<platform::SocketHandle>(socket.native_handle()));
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), handler)->start();
        } catch (const std::exception&) {
            // Out of memory for this one connection: it is dropped, the next is accepted.
        }
    }

    asio::io_context& io;
    tcp::acceptor listener;
    Handler handler;
    asio::steady_timer retry;
    std::chrono::milliseconds backoff{};
    std::string error;
    std::vector<std::unique_ptr<asio::io_context>> workers;  // besides io, one per further thread
    std::size_t next = 0;
};

HttpServer::HttpServer(asio::io_context& io, tcp::acceptor listener, Handler handler)
    : io_(io), acceptor_(std::make_shared<Acceptor>(io, std::move(listener), std::move(handler))) {}

std::string HttpServer::run(int threads) {
    auto& workers = acceptor_->workers;
    std::vector<std::thread> helpers;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (int i = 1; i < threads; ++i) {
        workers.push_back(std::make_unique<asio::io_context>(1));
        busy.push_back(asio::make_work_guard(*workers.back()));
        helpers.emplace_back([&io = *workers.back()] { runToStop(io); });
    }
    acceptor_->accept();
    runToStop(io_);
    for (auto& worker : workers) worker->stop();
    for (auto& t : helpers) t.join();
    return acceptor_->error.empty() ? "http: server stopped" : acceptor_->error;
}

void HttpServer::stop() { io_.stop(); }

}  // namespace blokkit
