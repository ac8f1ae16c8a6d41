// Fuzz target: raw bytes from a peer, fed to one connection exactly as a socket
// would feed them (in pieces, several requests pipelined), answered by the
// serving rules over the tests' small tree. Besides the sanitizers it checks
// that every answer is framed and that a connection whose peer has closed never
// asks to read again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "file_server.hpp"
#include "http_connection.hpp"
#include "support/fixture_tree.hpp"

namespace {

using blokkit::HttpConnection;

const blokkit::FileServer& files() {
    static const blokkit::FileServer server(blokkit::test::fixtureTree(), blokkit::treeContentTypes(std::nullopt));
    return server;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkAnswer(const HttpConnection& connection) {
    auto answer = connection.answer();
    std::string_view head(static_cast<const char*>(answer[0].data()), answer[0].size());
    check(head.starts_with("HTTP/1.") && head.ends_with("\r\n\r\n"));
    check(head.find("\r\n\r\n") == head.size() - 4);
    // Touch every byte of the body, so that a view past its owner shows.
    auto body = static_cast<const unsigned char*>(answer[1].data());
    unsigned sum = 0;
    for (std::size_t i = 0; i < answer[1].size(); ++i) sum += body[i];
    check(sum != 0xFFFFFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const blokkit::Handler handler = [](const blokkit::Request& r) { return files().serve(r); };
    if (size == 0) return 0;
    // The first byte sets how many bytes each read delivers: 1 to 256.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    ++data;
    --size;

    HttpConnection connection(handler);
    bool closed = false;
    for (;;) {
        switch (connection.advance()) {
            case HttpConnection::Next::read: {
                check(!closed);
                if (size == 0) {
                    connection.peerClosed();
                    closed = true;
                    break;
                }
                auto space = connection.readSpace();
                check(space.size() > 0);
                std::size_t n = std::min({space.size(), size, piece});
                std::memcpy(space.data(), data, n);
                connection.received(n);
                data += n;
                size -= n;
                break;
            }
            case HttpConnection::Next::write:
                checkAnswer(connection);
                connection.written();
                break;
            case HttpConnection::Next::close:
                return 0;
        }
    }
}
