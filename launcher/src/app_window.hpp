#pragma once
// Opens the game in an application-mode browser window, or failing that in
// whatever the system opens web addresses with. Never waits, reports nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace blokkit {

struct Launch {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const Launch&) const = default;
};

// What the choice may ask of the system.
struct SystemProbe {
    std::function<bool(const std::string&)> fileExists;
    std::function<std::optional<std::string>(const std::string&)> findOnPath;
};

enum class System { windows, linuxDesktop, macos };

// The program to start for `url`, by the rules of `system`; nothing when no
// candidate exists.
std::optional<Launch> chooseAppWindow(System system, const std::string& url, const SystemProbe& probe);

void openAppWindow(const std::string& url);

}  // namespace blokkit
