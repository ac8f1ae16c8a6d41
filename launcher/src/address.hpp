#pragma once
// The address the launcher serves on, and the URL that the browser opens.

#include <string>

namespace blokkit {

// Decimal text of `value`: "0" for zero, a leading "-" for a negative value.
std::string itoa(long long value);

struct ServeAddress {
    std::string address;  // "127.0.0.1:PORT"
    std::string url;      // "http://127.0.0.1:PORT/"
};

ServeAddress serveAddress(const std::string& host, int port);

}  // namespace blokkit
