#pragma once
// Finds a free TCP port on the loopback interface by letting the system assign one.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

namespace blokkit {

struct FreePort {
    std::string host;   // "127.0.0.1", or empty on error
    int port = 0;       // the assigned port, 0 on error
    std::string error;  // empty on success
    // The listener that got the port stays open and becomes the server's, so no
    // other process can take the port between the search and the serving.
    std::optional<boost::asio::ip::tcp::acceptor> listener;
};

FreePort freePort(boost::asio::io_context& io);

}  // namespace blokkit
