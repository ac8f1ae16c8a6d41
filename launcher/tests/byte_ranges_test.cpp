#include <gtest/gtest.h>

#include "byte_ranges.hpp"

namespace blokkit {

TEST(ParseRange, ReadsRangesAgainstTheFileSize) {
    using O = RangeOutcome;
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeOutcome outcome;
        std::vector<ByteRange> ranges;
    };
    const Case cases[] = {
        {"", 100, O::whole, {}},
        {"bytes=0-43", 100, O::parts, {{0, 44}}},
        {"bytes=10-", 100, O::parts, {{10, 90}}},
        {"bytes=-10", 100, O::parts, {{90, 10}}},
        {"bytes=-500", 100, O::parts, {{0, 100}}},           // suffix longer than the file
        {"bytes=90-500", 100, O::parts, {{90, 10}}},         // end clipped to the file
        {"bytes=0-0, 99-99", 100, O::parts, {{0, 1}, {99, 1}}},
        {"bytes= 0-1 ,\t5-6", 100, O::parts, {{0, 2}, {5, 2}}},
        {"bytes=0-1,,3-4", 100, O::parts, {{0, 2}, {3, 2}}},
        {"bytes=100-", 100, O::unsatisfiable, {}},           // wholly beyond the end
        {"bytes=200-300, 150-", 100, O::unsatisfiable, {}},
        {"bytes=-0", 100, O::unsatisfiable, {}},
        {"bytes=200-300, 0-4", 100, O::parts, {{0, 5}}},     // the satisfiable part is kept
        {"bytes=5-4", 100, O::unsatisfiable, {}},            // malformed
        {"bytes=a-b", 100, O::unsatisfiable, {}},
        {"bytes=1", 100, O::unsatisfiable, {}},
        {"bytes=-", 100, O::unsatisfiable, {}},
        {"bytes=--5", 100, O::unsatisfiable, {}},
        {"bytes=99999999999999999999-", 100, O::unsatisfiable, {}},
        {"bytes=-9223372036854775808", 100, O::unsatisfiable, {}},  // beyond a signed 64-bit length
        {"bytes=-9223372036854775807", 100, O::parts, {{0, 100}}},
        {"items=0-5", 100, O::whole, {}},                    // unknown unit: ignored
        {"bytes=0-", 0, O::whole, {}},                       // an empty file is sent whole
        {"bytes=0-60,40-99", 100, O::whole, {}},             // more bytes than the file: ignored
    };
    for (const auto& c : cases) {
        auto got = parseRange(c.header, c.size);
        EXPECT_EQ(got.outcome, c.outcome) << c.header;
        EXPECT_EQ(got.ranges, c.ranges) << c.header;
    }
}

TEST(ByteRange, FormatsContentRange) {
    EXPECT_EQ((ByteRange{0, 44}).contentRange(1000), "bytes 0-43/1000");
    EXPECT_EQ((ByteRange{999, 1}).contentRange(1000), "bytes 999-999/1000");
}

}  // namespace blokkit
