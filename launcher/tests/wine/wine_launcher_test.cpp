// The Windows executable under Wine: the same black-box checks as the native
// build, and the opener's choice among Edge, Chrome and the system handler.
// Stand-ins for the browsers and for rundll32 record how they were started; a
// stand-in rundll32 beside the launcher is found before the system's, so no
// test ever opens a real browser.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/http_client.hpp"
#include "support/launcher_process.hpp"

namespace blokkit::test {
namespace {

namespace fs = std::filesystem;

const fs::path prefix = WINE_PREFIX;
const fs::path edge1 = prefix / "drive_c/Program Files/Microsoft/Edge/Application/msedge.exe";
const fs::path edge2 = prefix / "drive_c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";

// Wine maps drive Z: to the Unix root, so "/tmp/x/chrome" becomes "Z:\tmp\x\chrome".
std::string windowsPath(const fs::path& unixPath) {
    std::string path = "Z:" + unixPath.string();
    for (auto& c : path)
        if (c == '/') c = '\\';
    return path;
}

// "-all" silences Wine's own messages, which would otherwise mix with the launcher's log on
// standard error and fail the match of the whole text. Disabling mscoree and mshtml avoids the
// prompts to install Mono and Gecko. WINEPATH adds its folders to the PATH that Windows programs
// see.
std::map<std::string, std::string> wineEnv(const std::string& windowsPathVariable) {
    return {{"WINEPREFIX", prefix.string()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"WINEPATH", windowsPathVariable}};
}

struct Record {
    std::vector<std::string> args;
    std::map<std::string, std::string> handles;  // stdin, stdout, stderr -> kind
};

class WineLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/blokkit-wine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (const char* sub : {"app", "work", "chrome"}) fs::create_directory(dir_ / sub);
        fs::copy_file(BLOKKIT_WINDOWS_EXE, dir_ / "app/blokkit.exe");
        place(dir_ / "app/rundll32.exe");
    }

    void TearDown() override {
        fs::remove_all(dir_);
        for (const auto& edge : {edge1, edge2}) fs::remove_all(edge.parent_path().parent_path());
    }

    // Puts a recording stand-in at `path`.
    static void place(const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::copy_file(FAKE_BROWSER_EXE, path, fs::copy_options::overwrite_existing);
    }

    LaunchOptions options(std::vector<std::string> args = {}) {
        std::vector<std::string> command{WINE, (dir_ / "app/blokkit.exe").string()};
        command.insert(command.end(), args.begin(), args.end());
        return {command, wineEnv(windowsPath(dir_ / "chrome")), (dir_ / "work").string()};
    }

    int servedPort(LauncherProcess& launcher) {
        const std::string& log = launcher.waitForLines(1, 30s);
        // The line must end in a bare "\n"; a carriage return before it would fail the match.
        static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Blokkit startuje na http://127\.0\.0\.1:[1-9]\d*/\n)");
        EXPECT_TRUE(std::regex_match(log, line)) << log;
        return portFromLog(log);
    }

    static std::optional<Record> record(const fs::path& program, std::chrono::milliseconds timeout = 15s) {
        fs::path path = program.string() + ".record";
        if (!waitForFile(path.string(), timeout)) return std::nullopt;
        Record r;
        std::istringstream lines(readFile(path.string()));
        for (std::string line; std::getline(lines, line);) {
            // Split at the first space only: "arg a b" gives the argument "a b", and "stdin char"
            // sets handles["stdin"] to "char".
            auto space = line.find(' ');
            std::string key = line.substr(0, space), value = line.substr(space + 1);
            if (key == "arg") r.args.push_back(value);
            else r.handles[key] = value;
        }
        return r;
    }

    fs::path dir_;
};

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// Returns what the command prints to standard output and ignores its exit status, so callers have
// to check that the text holds what they need.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// Sets the registered content type of .wav files, or deletes it when there is none. The change
// stays in the prefix for later launchers. No shell is involved, so the backslash and the space in
// "Content Type" need no quoting, and "/f" keeps reg from asking for confirmation.
void setWavType(const std::optional<std::string>& type) {
    std::vector<std::string> command{WINE, "reg"};
    if (type) command.insert(command.end(), {"add", R"(HKCR\.wav)", "/v", "Content Type", "/d", *type, "/f"});
    else command.insert(command.end(), {"delete", R"(HKCR\.wav)", "/v", "Content Type", "/f"});
    LauncherProcess reg({command, wineEnv(""), ""});
    reg.waitForExit(30s);
}

}  // namespace

TEST(WindowsExecutable, IsAGraphicalProgramThatImportsOnlySystemLibraries) {
    std::string headers = run(std::string(MINGW_OBJDUMP) + " -p " + BLOKKIT_WINDOWS_EXE);
    // A program of the GUI subsystem gets no console window when it is started.
    EXPECT_NE(headers.find("(Windows GUI)"), std::string::npos);
    static const std::regex dll(R"(DLL Name: (\S+))");
    std::set<std::string> imported;
    // Collects the name from each line such as "DLL Name: KERNEL32.dll"; the default-constructed
    // iterator marks the end.
    for (std::sregex_iterator it(headers.begin(), headers.end(), dll), end; it != end; ++it) imported.insert((*it)[1]);
    const std::set<std::string> system{"KERNEL32.dll", "msvcrt.dll", "WS2_32.dll", "ADVAPI32.dll", "MSWSOCK.dll"};
    // Without this, output with no import lines would pass the loop below unnoticed.
    EXPECT_FALSE(imported.empty());
    for (const auto& name : imported) EXPECT_TRUE(system.count(name)) << name << " is not a system library";
}

TEST_F(WineLauncherTest, LogsAndServesLikeTheNativeBuild) {
    place(dir_ / "chrome/chrome.exe");
    LauncherProcess launcher(options({"--ignored", "arguments"}));
    int port = servedPort(launcher);
    ASSERT_GT(port, 0);

    auto page = httpGet(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Blokkit ZIDA \u2014 1.1.9 (FULL FIX)</title>"), std::string::npos);
    EXPECT_EQ(httpGet(port, "/sounds/").status, 200);
    EXPECT_EQ(httpGet(port, "/textures/stone.png").header("Content-Type"), "image/png");
    EXPECT_EQ(httpGet(port, "/sounds").header("Location"), "sounds/");
    EXPECT_EQ(httpGet(port, "/favicon.ico").body, "404 page not found\n");
    auto listing = httpGet(port, "/sounds/sfx/").body;
    // Checks two neighbouring entries at once, and with them the order and the line break between
    // them.
    EXPECT_NE(listing.find("<a href=\"6421056474185728.wav\">6421056474185728.wav</a>\n<a href=\"break.wav\">"),
              std::string::npos);
    auto header = httpCall(port, {"GET", "/sounds/sfx/jump.wav", {{"Range", "bytes=0-43"}}});
    EXPECT_EQ(header.status, 206);
    EXPECT_EQ(header.body.substr(0, 4), "RIFF");
    EXPECT_EQ(header.body.size(), 44u);
    // The range starts beyond the end of the file, so no part of it can be served.
    EXPECT_EQ(httpCall(port, {"GET", "/sounds/sfx/jump.wav", {{"Range", "bytes=99999999-"}}}).status, 416);

    auto chrome = record(dir_ / "chrome/chrome.exe");
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->args, (std::vector<std::string>{"--app=" + urlOf(port), "--new-window"}));
    // The null device counts as a character device. A stream missing from the record would give an
    // empty string and fail.
    for (const char* stream : {"stdin", "stdout", "stderr"}) EXPECT_EQ(chrome->handles[stream], "char") << stream;
    EXPECT_EQ(launcher.log().find('\r'), std::string::npos);
}

TEST_F(WineLauncherTest, TwoLaunchersServeOnTwoPorts) {
    LauncherProcess first(options());
    LauncherProcess second(options());
    int a = servedPort(first), b = servedPort(second);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(httpGet(a, "/").status, 200);
    EXPECT_EQ(httpGet(b, "/").status, 200);
}

TEST_F(WineLauncherTest, OpensEdgeThenChromeOnPathThenTheSystemHandler) {
    const fs::path chromeOnPath = dir_ / "chrome/chrome.exe";
    const fs::path chromeInWorkDir = dir_ / "work/chrome.exe";
    const fs::path rundll32 = dir_ / "app/rundll32.exe";
    struct Case {
        const char* what;
        std::vector<fs::path> present;
        std::optional<fs::path> started;  // nothing: no program starts
        bool systemHandler = false;
    };
    // Each of the first three rounds takes away the winner of the one before, so the next in order
    // has to be chosen. The fourth offers Chrome only in the current directory, where it must not
    // be picked up.
    const Case cases[] = {
        {"both Edge paths", {edge1, edge2, chromeOnPath}, edge1},
        {"only the x86 Edge", {edge2, chromeOnPath}, edge2},
        {"Chrome on PATH", {chromeOnPath}, chromeOnPath},
        {"Chrome only in the current directory", {chromeInWorkDir}, rundll32, true},
        {"no browser", {}, rundll32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& p : c.present) place(p);
        LauncherProcess launcher(options());
        int port = servedPort(launcher);
        // Waits for the expected program, so the checks of the others below need no wait of their
        // own.
        auto started = record(*c.started);
        ASSERT_TRUE(started);
        // rundll32 takes the library and function as one argument and the URL as the next.
        const std::vector<std::string> expected =
            c.systemHandler ? std::vector<std::string>{"url.dll,FileProtocolHandler", urlOf(port)}
                            : std::vector<std::string>{"--app=" + urlOf(port), "--new-window"};
        EXPECT_EQ(started->args, expected);
        for (const auto& other : {edge1, edge2, chromeOnPath, chromeInWorkDir, rundll32}) {
            if (other != *c.started) {
                EXPECT_FALSE(record(other, 0ms)) << other;
            }
        }
        // Old records must go, or the next round would read one with the previous port. The
        // rundll32 program stays, because only SetUp places it.
        for (const auto& p : {edge1, edge2, chromeOnPath, chromeInWorkDir, rundll32}) {
            fs::remove(p.string() + ".record");
            if (p != rundll32) fs::remove(p);
        }
    }
}

TEST_F(WineLauncherTest, AnEdgePathThatCannotStartStopsTheSearch) {
    // The file exists but cannot be run. Its presence settles the choice: the launcher tries
    // neither Chrome nor the system handler, and still serves.
    fs::create_directories(edge1.parent_path());
    std::ofstream(edge1) << "not a program";
    place(dir_ / "chrome/chrome.exe");
    LauncherProcess launcher(options());
    ASSERT_GT(servedPort(launcher), 0);
    std::this_thread::sleep_for(2s);  // ample for a start that must not happen
    EXPECT_FALSE(record(dir_ / "chrome/chrome.exe", 0ms));
    EXPECT_FALSE(record(dir_ / "app/rundll32.exe", 0ms));
}

TEST_F(WineLauncherTest, TypesWavFilesByTheSystemRegistration) {
    // Pairs the registered type with the one expected in the answer. The round without a
    // registration comes last and so removes the value set by the first.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"audio/x-registered-wav", "audio/x-registered-wav"},
        {std::nullopt, "audio/wave"},
    };
    for (const auto& [registered, served] : cases) {
        // Set before the launcher starts, and each round starts a new one, so no launcher sees the
        // registration change while it runs.
        setWavType(registered);
        LauncherProcess launcher(options());
        int port = servedPort(launcher);
        // HEAD gives the header without transferring the sound.
        EXPECT_EQ(httpCall(port, {"HEAD", "/sounds/Music1.wav", {}}).header("Content-Type"), served);
    }
}

}  // namespace blokkit::test
