#pragma once
// HTTP/1.1 transport: accepts connections on a listener and moves their bytes
// between the sockets and the connections' own logic (http_connection). Any
// number of connections are served at once; there are no read, write or idle
// time-outs.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <vector>

#include "http_connection.hpp"

namespace blokkit {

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
