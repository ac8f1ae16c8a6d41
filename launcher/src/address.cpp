#include "address.hpp"

#include <charconv>

namespace blokkit {

std::string itoa(long long value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end);
}

ServeAddress serveAddress(const std::string& host, int port) {
    std::string address = host + ":" + itoa(port);
    return {address, "http://" + address + "/"};
}

}  // namespace blokkit
