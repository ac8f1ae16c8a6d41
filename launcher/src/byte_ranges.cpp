#include "byte_ranges.hpp"

#include <charconv>
#include <optional>

namespace blokkit {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A position or length: digits only, and no more than a signed 64-bit offset
// holds, so a suffix that overflows is malformed rather than "the whole file".
std::optional<std::uint64_t> number(std::string_view s) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || s.front() == '-' || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

struct Spec {
    bool valid = false;
    bool beyondEnd = false;
    ByteRange range;
};

// One "first-last", "first-" or "-suffix" item.
Spec parseSpec(std::string_view item, std::uint64_t size) {
    auto dash = item.find('-');
    if (dash == std::string_view::npos) return {};
    auto first = trim(item.substr(0, dash));
    auto last = trim(item.substr(dash + 1));
    if (first.empty()) {
        auto suffix = number(last);
        if (!suffix) return {};
        if (*suffix == 0) return {true, true, {}};  // the last zero bytes are no bytes
        std::uint64_t n = std::min(*suffix, size);
        return {true, false, {size - n, n}};
    }
    auto start = number(first);
    if (!start) return {};
    if (*start >= size) return {true, true, {}};
    if (last.empty()) return {true, false, {*start, size - *start}};
    auto end = number(last);
    if (!end || *end < *start) return {};
    std::uint64_t stop = std::min(*end, size - 1);
    return {true, false, {*start, stop - *start + 1}};
}

}  // namespace

std::string ByteRange::contentRange(std::uint64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
}

RangeRequest parseRange(std::string_view value, std::uint64_t size) {
    constexpr std::string_view unit = "bytes=";
    // A unit we do not know, and no Range at all, both mean the whole file.
    if (value.substr(0, unit.size()) != unit) return {};
    RangeRequest result{RangeOutcome::parts, {}};
    bool beyondEnd = false;
    std::uint64_t total = 0;
    std::string_view rest = value.substr(unit.size());
    while (true) {
        auto comma = rest.find(',');
        auto item = trim(rest.substr(0, comma));
        if (!item.empty()) {
            Spec spec = parseSpec(item, size);
            if (!spec.valid) return {RangeOutcome::unsatisfiable, {}};
            if (spec.beyondEnd) {
                beyondEnd = true;
            } else {
                result.ranges.push_back(spec.range);
                total += spec.range.length;
            }
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (result.ranges.empty()) {
        // An empty file has nothing to refuse: it is sent whole.
        if (beyondEnd && size > 0) return {RangeOutcome::unsatisfiable, {}};
        return {};
    }
    // Ranges adding up to more than the file itself come from a broken or hostile
    // client; the whole file is cheaper for both sides.
    if (total > size) return {};
    return result;
}

}  // namespace blokkit
