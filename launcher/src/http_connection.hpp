#pragma once
// One HTTP/1.1 connection without its socket: the bytes that arrive go in, the
// answers to write come out. Parsing, the limits that bound a connection's memory
// and the checks of a request's framing all live here, so that a socket, a test
// or a fuzzer drives exactly the same code.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "file_server.hpp"

namespace blokkit {

using Handler = std::function<Response(const Request&)>;

class HttpConnection {
public:
    // The longest request head, and also the most that is ever buffered unparsed:
    // trailers and chunk extensions count against it too.
    static constexpr std::size_t headLimit = 64 * 1024;
    static constexpr std::uint64_t bodyLimit = 1024 * 1024;

    explicit HttpConnection(const Handler& handler);

    enum class Next { read, write, close };

    // Parses what has arrived and says what the connection does next: read more
    // into readSpace(), write answer(), or close.
    Next advance();

    // Room for the next bytes from the peer; never empty when advance() said read.
    boost::asio::mutable_buffer readSpace();
    void received(std::size_t bytes);
    void peerClosed();

    // The answer that advance() prepared: its head, then its body.
    std::array<boost::asio::const_buffer, 2> answer() const;
    void written();

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    Next parse();
    void startRequest();
    bool skipEmptyLine();
    Next onRequest(bool close);
    Next respond(Response response, unsigned version, bool keepAlive);
    Next refuse(int status);

    const Handler& handler_;
    boost::beast::flat_buffer buffer_{headLimit};
    std::optional<Parser> parser_;
    bool headChecked_ = false;
    bool peerClosed_ = false;
    bool closeAfterAnswer_ = false;
    bool answerPending_ = false;
    Response response_;  // owns what the answer's body points into until it is written
    std::string head_;   // the answer's status line and header fields
};

}  // namespace blokkit
