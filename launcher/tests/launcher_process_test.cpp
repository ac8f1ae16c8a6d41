// The built launcher as a user runs it: a temporary PATH holds fake browsers that
// record how they were started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "content_tree.hpp"
#include "embedded_tree.hpp"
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

// What one run of the recorder script left behind: the arguments in order, without the program's
// own name, and for each open descriptor the target of its link, such as "/dev/null" or
// "socket:[4711]".
struct Record {
    std::vector<std::string> args;
    std::map<int, std::string> fds;
};

class LauncherProcessTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array. A fatal
    // failure here also keeps the test body from running with an empty dir_.
    void SetUp() override {
        char pattern[] = "/tmp/blokkit-launcher-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        bin_ = dir_ + "/bin";
        fs::create_directory(bin_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The script names its record after $0, so the record lands beside the program, where record()
    // looks. The temporary stream closes at the end of its statement, so the text is complete
    // before anything can run it.
    void addProgram(const std::string& folder, const std::string& name) {
        std::string path = folder + "/" + name;
        std::ofstream(path) << recorderScript;
        fs::permissions(path, fs::perms::owner_all);
    }

    // PATH is replaced, not extended, so browsers installed on the machine stay out of the lookup;
    // the recorder calls readlink and mv by absolute path because they are not on it either. An
    // empty `path` stands for bin_ alone.
    LaunchOptions options(std::vector<std::string> args = {}, std::string path = "") {
        std::vector<std::string> command{BLOKKIT_EXE};
        command.insert(command.end(), args.begin(), args.end());
        return {command, {{"PATH", path.empty() ? bin_ : path}}, dir_};
    }

    // Waits for the record of a fake program; nothing if it was not started.
    std::optional<Record> record(const std::string& program, std::chrono::milliseconds timeout = 10s) {
        std::string path = program + ".record";
        // The script writes to "$0.tmp" and renames it, so a record that exists is already
        // complete.
        if (!waitForFile(path, timeout)) return std::nullopt;
        Record r;
        std::istringstream lines(readFile(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
            if (line.rfind("fd ", 0) == 0) {
                // In "fd 12 /dev/null" the search from index 3 finds the space at 5, which gives
                // the number "12" and the target from index 6 on.
                auto space = line.find(' ', 3);
                r.fds[std::stoi(line.substr(3, space - 3))] = line.substr(space + 1);
            }
        }
        return r;
    }

    // Waits for the log line with the URL and checks its whole form.
    int servedPort(LauncherProcess& launcher) {
        const std::string& log = launcher.waitForLines(1);
        // regex_match has to cover the whole log, so a second line or stray output before the
        // first fails it too. The check is not fatal: without a URL the result is 0, which callers
        // test before they connect.
        static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Blokkit startuje na http://127\.0\.0\.1:[1-9]\d*/\n)");
        EXPECT_TRUE(std::regex_match(log, line)) << log;
        return portFromLog(log);
    }

    std::string dir_, bin_;
};

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// The command line that runs the launcher under a limit of open descriptors.
LaunchOptions limited(LaunchOptions opts, const std::string& nofile) {
    // The new words go in front, as in "prlimit --nofile=64:4096 launcher", soft limit before
    // hard. prlimit then replaces itself with the launcher, so pid() is still the launcher's own.
    opts.command.insert(opts.command.begin(), {"/usr/bin/prlimit", "--nofile=" + nofile});
    return opts;
}

// Counts the entries of /proc/PID/fd. A directory that cannot be opened, as when the process has
// gone, counts as 0.
std::size_t openDescriptors(int pid) {
    std::error_code ec;
    fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(fds, fs::directory_iterator{}));
}

}  // namespace

TEST_F(LauncherProcessTest, ServesTheTreeAndOpensAnAppWindow) {
    addProgram(bin_, "chromium");
    // Both candidates are on PATH, so the test also shows that the browser is preferred and the
    // opener left alone.
    addProgram(bin_, "xdg-open");
    LauncherProcess launcher(options());
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);

    auto browser = record(bin_ + "/chromium");
    ASSERT_TRUE(browser) << "no browser was started";
    EXPECT_EQ(browser->args, (std::vector<std::string>{"--app=" + urlOf(port), "--new-window"}));
    // Indexing the map adds an empty string for a missing number, so a closed descriptor fails
    // here as well as a wrong target.
    for (int fd : {0, 1, 2}) EXPECT_EQ(browser->fds[fd], "/dev/null") << fd;
    // A browser that inherited the listening socket would keep the port taken after the launcher
    // has ended.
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

    // Files go out straight from the executable: the largest arrives whole and
    // a part of it exactly.
    static const TreeNode tree = buildTree(embeddedEntries());
    const std::string music(lookup(tree, "web/sounds/Music1.wav")->content);
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole sound file as EXPECT_EQ
    // would.
    EXPECT_TRUE(httpGet(port, "/sounds/Music1.wav").body == music);
    // Both ends of a byte range are included: 1065535 - 1000000 + 1 = 65536 bytes.
    auto part = httpCall(port, {"GET", "/sounds/Music1.wav", {{"Range", "bytes=1000000-1065535"}}});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == music.substr(1000000, 65536));
    EXPECT_EQ(launcher.log().find('\n'), launcher.log().size() - 1) << "only the start line is logged";
}

TEST_F(LauncherProcessTest, IgnoresItsArguments) {
    addProgram(bin_, "chromium");
    // Looks like a port, a help flag, a folder and a URL; none of them may change what is served
    // or which URL the browser gets.
    LauncherProcess launcher(options({"--port", "80", "-h", "web", "http://example.invalid/"}));
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);
    EXPECT_EQ(httpGet(port, "/sounds/").status, 200);
    ASSERT_TRUE(record(bin_ + "/chromium"));
    EXPECT_EQ(record(bin_ + "/chromium")->args.front(), "--app=" + urlOf(port));
}

TEST_F(LauncherProcessTest, TwoLaunchersServeOnTwoPorts) {
    // No fake program is on PATH here, so this also covers a launcher that finds nothing to open
    // and serves all the same. Both run at once, so neither can reuse the other's port.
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
    // The opener gets the bare URL; "--app=" and "--new-window" are for browsers only.
    EXPECT_EQ(opener->args, std::vector<std::string>{urlOf(port)});
}

TEST_F(LauncherProcessTest, ABrowserOnlyInTheCurrentDirectoryIsNotStarted) {
    addProgram(dir_, "chromium");
    fs::create_directory(dir_ + "/rel");
    addProgram(dir_ + "/rel", "google-chrome");
    addProgram(bin_, "xdg-open");
    // The path splits into an empty entry, ".", "rel" and bin_. The first two both mean the
    // working directory, dir_, so each relative form leads to a fake browser that must be passed
    // over.
    LauncherProcess launcher(options({}, ":.:rel:" + bin_));
    servedPort(launcher);
    // Waiting for the opener first means the launcher has made its choice by the time the two
    // checks without a wait run.
    EXPECT_TRUE(record(bin_ + "/xdg-open"));
    EXPECT_FALSE(record(dir_ + "/chromium", 0ms));
    EXPECT_FALSE(record(dir_ + "/rel/google-chrome", 0ms));
}

TEST_F(LauncherProcessTest, WithoutADescriptorForTheListenerItLogsNoFreePortAndExits) {
    // One descriptor beyond the standard three: enough to start, none to listen with.
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    LauncherProcess launcher(limited(options(), "4:4"));
    EXPECT_EQ(launcher.waitForExit(), 1);
    static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} No free port:listen tcp 127\.0\.0\.1:0: .+\n)");
    // waitForExit has drained standard error, so the log is complete. The system's own error text
    // is left open by ".+".
    EXPECT_TRUE(std::regex_match(launcher.log(), line)) << launcher.log();
}

// A low soft limit would let a thousand idle connections lock everyone out.
TEST_F(LauncherProcessTest, RaisesItsDescriptorLimitToTheHardLimit) {
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    // Soft limit 64, hard limit 4096: a process may raise its soft limit up to the hard one
    // without privileges.
    LauncherProcess launcher(limited(options(), "64:4096"));
    ASSERT_GT(servedPort(launcher), 0);
    std::string limits = readFile("/proc/" + std::to_string(launcher.pid()) + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max open files +4096 +4096 )"))) << limits;
}

TEST_F(LauncherProcessTest, ServesOnAfterRunningOutOfDescriptors) {
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    // Soft and hard limit are equal, so the launcher cannot raise its way out of the shortage.
    constexpr std::size_t limit = 40;
    LauncherProcess launcher(limited(options(), std::to_string(limit) + ":" + std::to_string(limit)));
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);

    namespace asio = boost::asio;
    const asio::ip::tcp::endpoint server{asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)};
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    // The kernel completes these connections from the listen queue, so connect succeeds even for
    // those the launcher cannot accept. With its own descriptors counted in, 40 connections are
    // more than it can hold.
    for (std::size_t i = 0; i < limit; ++i) idle.emplace_back(io).connect(server);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (openDescriptors(launcher.pid()) < limit && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(openDescriptors(launcher.pid()), limit) << "the idle connections should take every descriptor";

    // This request waits in the listen queue until descriptors are free again.
    asio::ip::tcp::socket waiting(io);
    waiting.connect(server);
    asio::write(waiting, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
    // Closing the idle sockets lets the launcher release their descriptors and accept the waiting
    // connection.
    idle.clear();
    // "Connection: close" makes the server end the connection after its answer, and that end of
    // file is the error that stops the loop.
    std::string answer;
    boost::system::error_code ec;
    char chunk[4096];
    while (!ec) answer.append(chunk, waiting.read_some(asio::buffer(chunk), ec));
    EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 200 ");
}

// Clients that leave in the middle of a large answer end only their own
// connection, however the send to them fails.
TEST_F(LauncherProcessTest, ClientsThatLeaveMidAnswerEndNothingElse) {
    LauncherProcess launcher(options());
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);
    namespace asio = boost::asio;
    asio::io_context io;
    for (int i = 0; i < 100; ++i) {
        asio::ip::tcp::socket client(io);
        client.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        asio::write(client, asio::buffer(std::string("GET /sounds/Music1.wav HTTP/1.1\r\nHost: x\r\n\r\n")));
        char first[1];
        // One byte received proves that the answer is under way before the client goes. Closing a
        // socket with unread data makes Linux reset the connection instead of ending it in order.
        asio::read(client, asio::buffer(first));
    }  // each closes with the rest of the file unread
    EXPECT_EQ(httpGet(port, "/").status, 200);
    EXPECT_EQ(launcher.waitForExit(0ms), std::nullopt) << launcher.log();
}

}  // namespace blokkit::test
