/*
 * Pins the exact text built for numbers, for the loopback address with its URL, and for a log time
 * stamp.
 */
#include <gtest/gtest.h>

#include <climits>

#include "address.hpp"
#include "log.hpp"

namespace blokkit {

TEST(Itoa, WritesDecimalText) {
    // LLONG_MIN has no positive counterpart in long long, so negating it before taking digits
    // would overflow.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {8080, "8080"}, {65535, "65535"}, {-1, "-1"}, {-40, "-40"},
        {LLONG_MIN, "-9223372036854775808"}, {LLONG_MAX, "9223372036854775807"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(itoa(value), text) << value;
}

TEST(ServeAddress, IsNumericLoopbackWithPortAndTrailingSlash) {
    auto a = serveAddress("127.0.0.1", 49152);
    EXPECT_EQ(a.address, "127.0.0.1:49152");
    EXPECT_EQ(a.url, "http://127.0.0.1:49152/");
}

TEST(LogStamp, PadsEveryFieldToItsWidth) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 must print as 2026/01.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 9;
    EXPECT_EQ(logStamp(t), "2026/01/05 03:04:09 ");
}

}  // namespace blokkit
