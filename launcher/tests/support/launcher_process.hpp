#pragma once
// Runs the built launcher as a child process with a chosen environment, and reads
// its log from standard error.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace blokkit::test {

using namespace std::chrono_literals;

struct LaunchOptions {
    std::vector<std::string> command;         // the program and its arguments
    std::map<std::string, std::string> env;   // added to or replacing the inherited ones
    std::string workingDirectory;             // empty: the test's own
};

class LauncherProcess {
public:
    explicit LauncherProcess(const LaunchOptions& options);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    // Waits until the log holds `lines` complete lines, or the process ends.
    const std::string& waitForLines(std::size_t lines, std::chrono::milliseconds timeout = 10s);
    // Waits for the process to end; its exit status, or nothing on time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s);
    const std::string& log() const { return log_; }
    int pid() const { return pid_; }

private:
    bool readSome(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int stderrFd_ = -1;
    std::string log_;
    std::optional<int> exitStatus_;
};

// The port in a "Blokkit startuje na http://127.0.0.1:PORT/" line, or 0.
int portFromLog(const std::string& log);

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);

// Waits until `path` exists; false when it still does not after `timeout`.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace blokkit::test
