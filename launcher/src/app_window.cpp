#include "app_window.hpp"

#include "platform/platform.hpp"

namespace blokkit {
namespace {

constexpr const char* edgePaths[] = {
    R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
    R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
};

constexpr const char* linuxBrowsers[] = {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"};

std::vector<std::string> appArgs(const std::string& url) { return {"--app=" + url, "--new-window"}; }

// Edge by file status (the first path that exists wins, startable or not), then
// chrome.exe on PATH, then the system's handler for web addresses.
Launch chooseOnWindows(const std::string& url, const SystemProbe& probe) {
    for (const char* edge : edgePaths)
        if (probe.fileExists(edge)) return {edge, appArgs(url)};
    if (auto chrome = probe.findOnPath("chrome.exe")) return {*chrome, appArgs(url)};
    return {"rundll32", {"url.dll,FileProtocolHandler", url}};
}

std::optional<Launch> chooseOnLinux(const std::string& url, const SystemProbe& probe) {
    for (const char* name : linuxBrowsers)
        if (auto browser = probe.findOnPath(name)) return Launch{*browser, appArgs(url)};
    if (auto opener = probe.findOnPath("xdg-open")) return Launch{*opener, {url}};
    return std::nullopt;
}

System thisSystem() {
#if defined(_WIN32)
    return System::windows;
#elif defined(__APPLE__)
    return System::macos;
#else
    return System::linuxDesktop;
#endif
}

}  // namespace

std::optional<Launch> chooseAppWindow(System system, const std::string& url, const SystemProbe& probe) {
    switch (system) {
        case System::windows: return chooseOnWindows(url, probe);
        case System::linuxDesktop: return chooseOnLinux(url, probe);
        case System::macos: return Launch{"/usr/bin/open", {url}};
    }
    return std::nullopt;
}

void openAppWindow(const std::string& url) {
    SystemProbe probe{platform::fileExists, platform::findOnPath};
    if (auto launch = chooseAppWindow(thisSystem(), url, probe)) platform::startDetached(launch->program, launch->args);
}

}  // namespace blokkit
