#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "free_port.hpp"
#include "http_server.hpp"
#include "support/http_client.hpp"

namespace blokkit {
namespace {

namespace asio = boost::asio;
using test::httpCall;
using test::httpGet;
using test::rawExchange;

// A served fixture tree on a loopback port, with one path whose handler throws.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreePort found = freePort(io_);
        ASSERT_EQ(found.error, "");
        port_ = found.port;
        server_ = std::make_unique<HttpServer>(io_, std::move(*found.listener), [this](const Request& r) {
            if (r.target == "/throw") throw std::runtime_error("handler failed");
            return files_.serve(r);
        });
        thread_ = std::thread([this] { server_->run(2); });
    }

    void TearDown() override {
        server_->stop();
        thread_.join();
    }

    static TreeNode makeTree() {
        static const std::string big(3 * 1024 * 1024, 'b');
        static const TreeEntry entries[] = {
            {"index.html", false, "<main page>"},
            {"big.wav", false, big},
        };
        return buildTree(entries);
    }

    TreeNode tree_ = makeTree();
    FileServer files_{tree_, treeContentTypes(std::nullopt)};
    asio::io_context io_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    int port_ = 0;
};

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(HttpServerTest, AnswersWithHeadersOfTheRules) {
    auto page = httpGet(port_, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<main page>");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Content-Length"), "11");
    EXPECT_EQ(page.header("Accept-Ranges"), "bytes");
    EXPECT_NE(page.header("Date"), "");

    auto head = httpCall(port_, {"HEAD", "/big.wav", {}});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(3 * 1024 * 1024));
    EXPECT_EQ(head.body, "");

    auto range = httpCall(port_, {"GET", "/big.wav", {{"Range", "bytes=0-43"}}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body.size(), 44u);
}

TEST_F(HttpServerTest, KeepsConnectionsAliveForSeveralRequests) {
    std::string answers = rawExchange(port_,
                                      "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "HEAD /index.html HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(countOf(answers, "HTTP/1.1 "), 3);
    EXPECT_EQ(countOf(answers, "<main page>"), 1);
    EXPECT_NE(answers.find("HTTP/1.1 301"), std::string::npos);
    EXPECT_NE(answers.find("404 page not found\n"), std::string::npos);
}

// Each request on a connection of its own: the first answer's status line, how
// many answers came before the server closed, and that the server serves on.
TEST_F(HttpServerTest, RefusesMalformedRequestsAndServesOn) {
    const std::string chunked = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string big(65534, 'a');
    struct Case {
        std::string request;
        std::string statusLine;
    };
    const Case cases[] = {
        {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413 "},
        {"GET /throw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 500 "},
        // Trailers and chunk extensions count against the head limit: no field
        // reaches the size at which the HTTP library throws, and no buffer grows.
        {chunked + "0\r\nX: " + big + "\r\n\r\n", "HTTP/1.1 431 "},
        {chunked + "0\r\n" + big + ": a\r\n\r\n", "HTTP/1.1 431 "},
        {chunked + "0\r\n" + [] {
             std::string many;
             for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
             return many;
         }() + "\r\n",
         "HTTP/1.1 431 "},
        {chunked + "5;ext=" + std::string(70 * 1024, 'e') + "\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 431 "},
        {chunked + "0;ext=" + std::string(70 * 1024, 'e') + "\r\n\r\n", "HTTP/1.1 431 "},
        // Only one Host, and HTTP/1.1 needs it.
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 "},
        // A suffix length that overflows is malformed, not "the whole file".
        {"GET /big.wav HTTP/1.1\r\nHost: x\r\nRange: bytes=-9223372036854775808\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 416 "},
        // One empty line before the request line is ignored.
        {"\r\nGET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 "},
    };
    for (const auto& [request, statusLine] : cases) {
        std::string answer = rawExchange(port_, request);
        EXPECT_EQ(answer.substr(0, statusLine.size()), statusLine) << request.substr(0, 60);
        EXPECT_EQ(countOf(answer, "HTTP/1."), 1) << request.substr(0, 60);
        EXPECT_EQ(httpGet(port_, "/").status, 200);
    }
}

// A body whose length cannot be told is refused, and the connection closed:
// otherwise the body would be read as a request of its own.
TEST_F(HttpServerTest, RefusesBodiesOfUnknownLength) {
    const std::string smuggled = "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"Transfer-Encoding: chunked, identity\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: gzip\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: xchunked\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: identity\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: gzip\r\nContent-Length: 39\r\n", "HTTP/1.1 400 "},
        {"Content-Length: 39\r\nTransfer-Encoding: gzip\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: chunked\r\nContent-Length: 39\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 400 "},
        {"Transfer-Encoding: br, chunked\r\n", "HTTP/1.1 501 "},
    };
    for (const auto& [fields, statusLine] : cases) {
        std::string answer = rawExchange(port_, "POST / HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n" + smuggled);
        EXPECT_EQ(answer.substr(0, statusLine.size()), statusLine) << fields;
        EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1) << fields;
    }
    // Codings that end in chunked frame the body well: it is read and dropped.
    std::string answer = rawExchange(port_, "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"
                                            "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + smuggled);
    EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 200 ");
    EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 2);
    EXPECT_NE(answer.find("404 page not found"), std::string::npos);
}

// The rules read no body, so the final answer comes at once and the body that
// the client may still send is never taken for a request.
TEST_F(HttpServerTest, AnswersExpectContinueAtOnceAndCloses) {
    std::string answer =
        rawExchange(port_, "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 39\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 200 ");
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1);
    EXPECT_NE(answer.find("<main page>"), std::string::npos);
}

TEST_F(HttpServerTest, AnIdleOrSlowClientDelaysNoOther) {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    for (int i = 0; i < 50; ++i) {
        idle.emplace_back(io);
        idle.back().connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)});
    }
    asio::write(idle.front(), asio::buffer(std::string("GET / HT")));  // a request that stalls halfway
    // A client that asks for a large file and never reads it.
    asio::write(idle.back(), asio::buffer(std::string("GET /big.wav HTTP/1.1\r\nHost: x\r\n\r\n")));

    for (int i = 0; i < 5; ++i) EXPECT_EQ(httpGet(port_, "/").body, "<main page>");
}

}  // namespace blokkit
