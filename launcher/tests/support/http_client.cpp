#include "support/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

namespace blokkit::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The lookup is exact, including case; a missing header gives the same empty string as an empty
// one.
std::string HttpAnswer::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

HttpAnswer httpGet(int port, const std::string& target) { return httpCall(port, HttpCall{"GET", target, {}}); }

HttpAnswer httpCall(int port, const HttpCall& call) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::empty_body> req{http::string_to_verb(call.method), call.target, 11};
    // Beast turns a method it does not know into `unknown`; the original text has to be set again
    // to be sent.
    if (req.method() == http::verb::unknown) req.method_string(call.method);
    req.set(http::field::host, "127.0.0.1");
    // set() replaces, so a caller's Host wins over the default above.
    for (const auto& [name, value] : call.headers) req.set(name, value);
    http::write(socket, req);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD answer may announce a length but carries no body; without this the parser would wait
    // for one.
    parser.skip(call.method == "HEAD");
    http::read(socket, buffer, parser);
    const auto& res = parser.get();
    HttpAnswer answer{static_cast<int>(res.result_int()), {}, res.body()};
    for (const auto& field : res) answer.headers[std::string(field.name_string())] = std::string(field.value());
    return answer;
}

std::string rawExchange(int port, const std::string& bytes, std::size_t maxBytes) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    // A server that wrongly waits for more must fail the test, not hang it.
    timeval patience{10, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    asio::write(socket, asio::buffer(bytes));
    std::string received;
    char chunk[4096];
    boost::system::error_code ec;
    // The limit is checked between reads, so the result can exceed it by up to 4095 bytes.
    while (received.size() < maxBytes) {
        std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        if (ec) break;
        received.append(chunk, n);
    }
    return received;
}

}  // namespace blokkit::test
