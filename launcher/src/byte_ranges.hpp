#pragma once
// The Range request header: "bytes=" followed by comma-separated ranges.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blokkit {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    // "bytes START-END/SIZE", the value of a Content-Range header.
    std::string contentRange(std::uint64_t size) const;
    bool operator==(const ByteRange&) const = default;
};

enum class RangeOutcome {
    whole,          // no range asked for, or one to ignore: send the whole file
    parts,          // send these parts
    unsatisfiable,  // answer 416
};

struct RangeRequest {
    RangeOutcome outcome = RangeOutcome::whole;
    std::vector<ByteRange> ranges;
};

// Reads the Range header `value` against a file of `size` bytes.
RangeRequest parseRange(std::string_view value, std::uint64_t size);

}  // namespace blokkit
