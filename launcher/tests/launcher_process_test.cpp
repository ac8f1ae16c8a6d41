// The built launcher as a user runs it: a temporary PATH holds fake browsers that
// record how they were started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "support/launcher_process.hpp"

namespace blokkit::test {
namespace {

namespace fs = std::filesystem;

// Records its arguments and its open descriptors, then exits at once, as a
// browser that hands the window to an already running instance would.
constexpr const char* recorderScript = R"sh(#!/bin/sh
fds=$(for fd in /proc/$$/fd/*; do printf 'fd %s %s\n' "${fd##*/}" "$(/bin/readlink "$fd")"; done)
{ printf 'arg %s\n' "$@"; printf '%s\n' "$fds"; } > "$0.tmp" && /bin/mv "$0.tmp" "$0.record"
)sh";

struct Record {
    std::vector<std::string> args;
    std::map<int, std::string> fds;
};

class LauncherProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/blokkit-launcher-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        bin_ = dir_ + "/bin";
        fs::create_directory(bin_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void addProgram(const std::string& folder, const std::string& name) {
        std::string path = folder + "/" + name;
        std::ofstream(path) << recorderScript;
        fs::permissions(path, fs::perms::owner_all);
    }

    LaunchOptions options(std::vector<std::string> args = {}, std::string path = "") {
        std::vector<std::string> command{BLOKKIT_EXE};
        command.insert(command.end(), args.begin(), args.end());
        return {command, {{"PATH", path.empty() ? bin_ : path}}, dir_};
    }

    // Waits for the record of a fake program; nothing if it was not started.
    std::optional<Record> record(const std::string& program, std::chrono::milliseconds timeout = 10s) {
        std::string path = program + ".record";
        if (!waitForFile(path, timeout)) return std::nullopt;
        Record r;
        std::istringstream lines(readFile(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
            if (line.rfind("fd ", 0) == 0) {
                auto space = line.find(' ', 3);
                r.fds[std::stoi(line.substr(3, space - 3))] = line.substr(space + 1);
            }
        }
        return r;
    }

    // Waits for the log line with the URL and checks its whole form.
    int servedPort(LauncherProcess& launcher) {
        const std::string& log = launcher.waitForLines(1);
        static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Blokkit startuje na http://127\.0\.0\.1:[1-9]\d*/\n)");
        EXPECT_TRUE(std::regex_match(log, line)) << log;
        return portFromLog(log);
    }

    std::string dir_, bin_;
};

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

TEST_F(LauncherProcessTest, ServesTheTreeAndOpensAnAppWindow) {
    addProgram(bin_, "chromium");
    addProgram(bin_, "xdg-open");
    LauncherProcess launcher(options());
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);

    auto browser = record(bin_ + "/chromium");
    ASSERT_TRUE(browser) << "no browser was started";
    EXPECT_EQ(browser->args, (std::vector<std::string>{"--app=" + urlOf(port), "--new-window"}));
    for (int fd : {0, 1, 2}) EXPECT_EQ(browser->fds[fd], "/dev/null") << fd;
    for (const auto& [fd, target] : browser->fds) EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << fd;
    EXPECT_FALSE(record(bin_ + "/xdg-open", 0ms));

    // The browser has come and gone; the launcher still serves.
    auto page = httpGet(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Blokkit ZIDA \u2014 1.1.9 (FULL FIX)</title>"), std::string::npos);
    auto texture = httpGet(port, "/textures/stone.png");
    EXPECT_EQ(texture.status, 200);
    EXPECT_EQ(texture.header("Content-Type"), "image/png");
    EXPECT_EQ(texture.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(launcher.log().find('\n'), launcher.log().size() - 1) << "only the start line is logged";
}

TEST_F(LauncherProcessTest, IgnoresItsArguments) {
    addProgram(bin_, "chromium");
    LauncherProcess launcher(options({"--port", "80", "-h", "web", "http://example.invalid/"}));
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);
    EXPECT_EQ(httpGet(port, "/sounds/").status, 200);
    ASSERT_TRUE(record(bin_ + "/chromium"));
    EXPECT_EQ(record(bin_ + "/chromium")->args.front(), "--app=" + urlOf(port));
}

TEST_F(LauncherProcessTest, TwoLaunchersServeOnTwoPorts) {
    LauncherProcess first(options());
    LauncherProcess second(options());
    int a = servedPort(first), b = servedPort(second);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(httpGet(a, "/").status, 200);
    EXPECT_EQ(httpGet(b, "/").status, 200);
}

TEST_F(LauncherProcessTest, WithoutABrowserTheSystemOpenerGetsTheUrl) {
    addProgram(bin_, "xdg-open");
    LauncherProcess launcher(options());
    int port = servedPort(launcher);
    auto opener = record(bin_ + "/xdg-open");
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->args, std::vector<std::string>{urlOf(port)});
}

TEST_F(LauncherProcessTest, ABrowserOnlyInTheCurrentDirectoryIsNotStarted) {
    addProgram(dir_, "chromium");
    fs::create_directory(dir_ + "/rel");
    addProgram(dir_ + "/rel", "google-chrome");
    addProgram(bin_, "xdg-open");
    LauncherProcess launcher(options({}, ":.:rel:" + bin_));
    servedPort(launcher);
    EXPECT_TRUE(record(bin_ + "/xdg-open"));
    EXPECT_FALSE(record(dir_ + "/chromium", 0ms));
    EXPECT_FALSE(record(dir_ + "/rel/google-chrome", 0ms));
}

TEST_F(LauncherProcessTest, WithoutADescriptorForTheListenerItLogsNoFreePortAndExits) {
    // One descriptor beyond the standard three: enough to start, none to listen with.
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    auto opts = options();
    opts.command.insert(opts.command.begin(), {"/usr/bin/prlimit", "--nofile=4:4"});
    LauncherProcess launcher(opts);
    EXPECT_EQ(launcher.waitForExit(), 1);
    static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} No free port:listen tcp 127\.0\.0\.1:0: .+\n)");
    EXPECT_TRUE(std::regex_match(launcher.log(), line)) << launcher.log();
}

}  // namespace blokkit::test
