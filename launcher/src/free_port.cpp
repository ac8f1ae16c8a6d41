#include "free_port.hpp"

#include "platform/platform.hpp"

namespace blokkit {

namespace asio = boost::asio;
using asio::ip::tcp;

FreePort freePort(asio::io_context& io) {
    constexpr const char* host = "127.0.0.1";
    auto failed = [&](const std::string& why) {
        return FreePort{"", 0, "listen tcp " + std::string(host) + ":0: " + why, std::nullopt};
    };
    try {
        tcp::acceptor listener(io);
        boost::system::error_code ec;
        tcp::endpoint endpoint(asio::ip::make_address_v4(host), 0);
        listener.open(endpoint.protocol(), ec);
        if (!ec) platform::keepFromChildren(static_cast<platform::SocketHandle>(listener.native_handle()));
        if (!ec) listener.bind(endpoint, ec);
        if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
        int port = 0;
        if (!ec) port = listener.local_endpoint(ec).port();
        if (ec) return failed(ec.message());
        return FreePort{host, port, "", std::move(listener)};
    } catch (const boost::system::system_error& e) {
        // The event machinery itself could not be set up, e.g. out of descriptors.
        return failed(e.code().message());
    }
}

}  // namespace blokkit
