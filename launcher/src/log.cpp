#include "log.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"

namespace blokkit {

std::string logStamp(const std::tm& t) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return stamp;
}

void logLine(std::string_view text) {
    std::string line = logStamp(platform::localTime(std::time(nullptr)));
    line.append(text).append("\n");
    // One write per line, so lines of different threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void fatal(std::string_view text) {
    logLine(text);
    // Other threads may be mid-request: end without running any destructor.
    std::_Exit(1);
}

}  // namespace blokkit
