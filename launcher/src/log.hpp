#pragma once
// The launcher's log: lines on standard error, each stamped "YYYY/MM/DD HH:MM:SS ".

#include <ctime>
#include <string>
#include <string_view>

namespace blokkit {

// "YYYY/MM/DD HH:MM:SS " for the given local time.
std::string logStamp(const std::tm& local);

void logLine(std::string_view text);

// Logs `text` and ends the process at once with status 1.
[[noreturn]] void fatal(std::string_view text);

}  // namespace blokkit
