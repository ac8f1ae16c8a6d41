/*
 * Checks which program is picked to show a URL, without touching the real machine. Each case
 * describes an invented system by its existing files and its programs on PATH, and systemWith
 * turns these into the two callbacks handed to chooseAppWindow. The resulting Launch is compared
 * whole, so both the program and its arguments in order must match.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app_window.hpp"

namespace blokkit {
namespace {

const std::string url = "http://127.0.0.1:5000/";
const std::string edge1 = R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)";
const std::string edge2 = R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";

// A system whose files and PATH hold just the given programs.
SystemProbe systemWith(std::set<std::string> files, std::map<std::string, std::string> onPath) {
    // The lambdas capture copies, since the parameters are gone by the time the probe is called.
    return SystemProbe{
        [files](const std::string& p) { return files.count(p) > 0; },
        [onPath](const std::string& name) -> std::optional<std::string> {
            auto it = onPath.find(name);
            if (it == onPath.end()) return std::nullopt;
            return it->second;
        },
    };
}

Launch app(const std::string& program) { return {program, {"--app=" + url, "--new-window"}}; }

}  // namespace

TEST(ChooseAppWindow, OnWindowsPrefersEdgeThenChromeThenTheSystemHandler) {
    const std::string chrome = R"(C:\Apps\Chrome\chrome.exe)";
    struct Case {
        const char* what;
        std::set<std::string> files;
        std::map<std::string, std::string> onPath;
        Launch expected;
    };
    // Edge is found by its file path and Chrome through PATH. Rows drop the better choices one by
    // one, ending with rundll32, which needs no probe hit.
    const Case cases[] = {
        {"both Edge paths", {edge1, edge2}, {{"chrome.exe", chrome}}, app(edge1)},
        {"only the x86 Edge", {edge2}, {{"chrome.exe", chrome}}, app(edge2)},
        {"Chrome on PATH", {}, {{"chrome.exe", chrome}}, app(chrome)},
        {"nothing", {}, {}, {"rundll32", {"url.dll,FileProtocolHandler", url}}},
    };
    for (const auto& c : cases) {
        auto launch = chooseAppWindow(System::windows, url, systemWith(c.files, c.onPath));
        // Stops the test here on an empty result, which the next line would dereference.
        ASSERT_TRUE(launch) << c.what;
        EXPECT_EQ(*launch, c.expected) << c.what;
    }
}

TEST(ChooseAppWindow, OnLinuxTakesTheFirstBrowserFoundElseTheOpener) {
    struct Case {
        std::map<std::string, std::string> onPath;
        std::optional<Launch> expected;
    };
    // The map sorts chromium-browser before google-chrome and chromium after it, so a pick by map
    // order would fail the second row. xdg-open gets the bare URL without browser flags, and with
    // nothing on PATH there is no launch.
    const Case cases[] = {
        {{{"microsoft-edge", "/e"}, {"google-chrome", "/g"}, {"chromium", "/c"}}, app("/e")},
        {{{"chromium-browser", "/cb"}, {"google-chrome", "/g"}}, app("/g")},
        {{{"chromium-browser", "/cb"}, {"chromium", "/c"}}, app("/c")},
        {{{"chromium-browser", "/cb"}, {"xdg-open", "/x"}}, app("/cb")},
        {{{"xdg-open", "/x"}}, Launch{"/x", {url}}},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseAppWindow(System::linuxDesktop, url, systemWith({}, c.onPath)), c.expected);
}

}  // namespace blokkit
