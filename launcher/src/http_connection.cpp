#include "http_connection.hpp"

#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace blokkit {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using RequestMessage = http::request<http::string_body>;

// Beast keeps a field's name and value in 16 bits and throws beyond that. No
// field longer than the buffer can reach it, since nothing is parsed that was
// not buffered whole.
static_assert(HttpConnection::headLimit <= 65536);

// The Date field, formatted at most once a second per thread.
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

Response refusal(int status) {
    switch (status) {
        case 413: return plainText(413, "413 Request Entity Too Large");
        case 431: return plainText(431, "431 Request Header Fields Too Large");
        case 501: return plainText(501, "501 Not Implemented");
        default: return plainText(400, "400 Bad Request");
    }
}

int statusFor(const beast::error_code& ec) {
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    return 400;
}

bool knownCoding(beast::string_view coding) {
    for (beast::string_view known : {"gzip", "x-gzip", "deflate", "compress", "x-compress"})
        if (beast::iequals(coding, known)) return true;
    return false;
}

// A body's length is known only when its codings end in chunked, applied once;
// anything else would let the body be read as the next request.
int transferCodingFault(const RequestMessage& req) {
    auto fields = req.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return 0;
    beast::string_view last;
    int chunked = 0;
    bool unknown = false;
    for (auto f = fields.first; f != fields.second; ++f) {
        http::opt_token_list codings{f->value()};
        if (!http::validate_list(codings)) return 400;
        for (auto coding : codings) {
            last = coding;
            if (beast::iequals(coding, "chunked")) ++chunked;
            else unknown = unknown || !knownCoding(coding);
        }
    }
    if (!beast::iequals(last, "chunked") || chunked > 1) return 400;
    return unknown ? 501 : 0;
}

// Faults of a request that its head alone shows; 0 when there is none.
int headFault(const RequestMessage& req) {
    auto hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return 400;
    return transferCodingFault(req);
}

}  // namespace

HttpConnection::HttpConnection(const Handler& handler) : handler_(handler) {}

HttpConnection::Next HttpConnection::advance() {
    if (answerPending_) return Next::write;
    if (closeAfterAnswer_) return Next::close;
    try {
        return parse();
    } catch (const std::exception&) {
        // The limits keep the parser from throwing; should anything still do so,
        // it ends this connection and no other.
        return refuse(400);
    }
}

HttpConnection::Next HttpConnection::parse() {
    for (;;) {
        if (!parser_) {
            if (!skipEmptyLine()) return peerClosed_ ? Next::close : Next::read;
            startRequest();
        }
        if (buffer_.size() == 0) return peerClosed_ ? Next::close : Next::read;
        beast::error_code ec;
        buffer_.consume(parser_->put(buffer_.data(), ec));
        if (ec == http::error::need_more) {
            if (peerClosed_) return Next::close;
            if (buffer_.size() >= buffer_.max_size()) return refuse(431);
            return Next::read;
        }
        if (ec) return refuse(statusFor(ec));
        if (parser_->is_header_done() && !headChecked_) {
            headChecked_ = true;
            if (int fault = headFault(parser_->get())) return refuse(fault);
            // Nothing here reads a body, so the answer need not wait for one; the
            // body that may follow leaves no request boundary behind it.
            const bool hasBody = parser_->chunked() || parser_->content_length().value_or(0) > 0;
            if (hasBody && beast::iequals(parser_->get()[http::field::expect], "100-continue"))
                return onRequest(true);
        }
        if (parser_->is_done()) return onRequest(false);
    }
}

void HttpConnection::startRequest() {
    parser_.emplace();
    parser_->header_limit(headLimit);
    parser_->body_limit(bodyLimit);
    headChecked_ = false;
}

// RFC 9112 §2.2: one empty line before a request line is ignored. False while
// the bytes so far cannot tell.
bool HttpConnection::skipEmptyLine() {
    auto pending = static_cast<const char*>(buffer_.data().data());
    if (buffer_.size() == 0 || (pending[0] == '\r' && buffer_.size() < 2)) return false;
    if (pending[0] == '\r' && pending[1] == '\n') buffer_.consume(2);
    return true;
}

HttpConnection::Next HttpConnection::onRequest(bool close) {
    const auto& req = parser_->get();
    Request request{view(req.method_string()), view(req.target()), view(req[http::field::range]),
                    req.find(http::field::if_range) != req.end()};
    Response response;
    try {
        response = handler_(request);
    } catch (const std::exception&) {
        response = plainText(500, "500 Internal Server Error");
    }
    return respond(std::move(response), req.version(), !close && parser_->keep_alive());
}

HttpConnection::Next HttpConnection::refuse(int status) { return respond(refusal(status), 11, false); }

HttpConnection::Next HttpConnection::respond(Response response, unsigned version, bool keepAlive) {
    response_ = std::move(response);
    char status[4] = {};
    std::to_chars(status, status + 3, response_.status);
    head_.assign(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ").append(status, 3).append(" ");
    head_.append(view(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(response_.status)))));
    head_.append("\r\n").append(response_.preparedHeaders);
    for (const auto& h : response_.headers) head_.append(h.name).append(": ").append(h.value).append("\r\n");
    head_.append("Date: ").append(httpDate()).append("\r\n");
    if (!keepAlive) head_.append("Connection: close\r\n");
    else if (version == 10) head_.append("Connection: keep-alive\r\n");
    head_.append("\r\n");
    closeAfterAnswer_ = !keepAlive;
    answerPending_ = true;
    parser_.reset();
    return Next::write;
}

asio::mutable_buffer HttpConnection::readSpace() { return buffer_.prepare(beast::read_size(buffer_, 65536)); }

void HttpConnection::received(std::size_t bytes) { buffer_.commit(bytes); }

void HttpConnection::peerClosed() { peerClosed_ = true; }

std::array<asio::const_buffer, 2> HttpConnection::answer() const {
    auto body = response_.bodyView();
    return {asio::buffer(head_), asio::buffer(body.data(), body.size())};
}

void HttpConnection::written() { answerPending_ = false; }

}  // namespace blokkit
