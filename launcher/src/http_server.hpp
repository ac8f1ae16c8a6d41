#pragma once
// HTTP/1.1 transport: accepts connections on a listener and carries requests to a
// handler and its responses back. Any number of connections are served at once;
// there are no read, write or idle time-outs.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

#include "file_server.hpp"

namespace blokkit {

using Handler = std::function<Response(const Request&)>;

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor listener, Handler handler);

    // Serves on `threads` threads until the listener fails for good; returns the
    // error's text. Requests never end the serving.
    std::string run(int threads);

    // Ends `run` from another thread (tests only; the launcher serves for ever).
    void stop();

private:
    struct Acceptor;
    boost::asio::io_context& io_;
    std::shared_ptr<Acceptor> acceptor_;
};

}  // namespace blokkit
