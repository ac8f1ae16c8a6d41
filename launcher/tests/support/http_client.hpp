#pragma once
// A small blocking HTTP/1.1 client for tests: one request per call, or several
// over one kept-alive connection.

#include <map>
#include <string>
#include <vector>

namespace blokkit::test {

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string header(const std::string& name) const;
};

struct HttpCall {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
};

HttpAnswer httpGet(int port, const std::string& target);
HttpAnswer httpCall(int port, const HttpCall& call);

// Sends raw bytes on a fresh connection and returns everything read until the
// server closes it, `maxBytes` arrived or nothing came for ten seconds.
std::string rawExchange(int port, const std::string& bytes, std::size_t maxBytes = 1 << 20);

}  // namespace blokkit::test
