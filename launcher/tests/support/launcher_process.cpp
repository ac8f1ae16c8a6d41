/*
 * Starts a program with its standard error on a pipe and collects what it writes. readSome is the
 * one place that fills log_, and it runs only inside waitForLines and waitForExit, so log() shows
 * what those calls have read so far. waitForExit also stores the exit status, which tells the
 * destructor whether there is still a child to kill. The free functions help tests to read logs
 * and files.
 */
#include "support/launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace blokkit::test {

LauncherProcess::LauncherProcess(const LaunchOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        // Split at the first '=', since a value may contain more of them.
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);

    std::vector<char*> argv, envp;
    for (const auto& a : options.command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only now that envText is complete; growing it further could move the
    // strings.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The copy on descriptor 2 stays open across exec, unlike the close-on-exec original. It has
    // to be made before the descriptors from 3 up are closed.
    posix_spawn_file_actions_adddup2(&files, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // Nothing of the test runner's leaks into the launcher: it starts with 0, 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&files, options.workingDirectory.c_str());
    // posix_spawn does not search PATH, so the command's first word must be a path.
    int rc = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeFds[1]);
    stderrFd_ = pipeFds[0];
    if (rc != 0) throw std::runtime_error("cannot start " + options.command.front());
}

LauncherProcess::~LauncherProcess() {
    // A child that waitForExit has reaped must not be signalled: its pid may belong to another
    // process by now.
    if (!exitStatus_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(stderrFd_);
}

// False means time-out, end of file or error alike; callers do not learn which.
bool LauncherProcess::readSome(std::chrono::milliseconds timeout) {
    pollfd p{stderrFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(stderrFd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    log_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

const std::string& LauncherProcess::waitForLines(std::size_t lines, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (static_cast<std::size_t>(std::count(log_.begin(), log_.end(), '\n')) < lines) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) break;
    }
    return log_;
}

std::optional<int> LauncherProcess::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitStatus_ && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            // Reading paces the loop and keeps the pipe from filling up, which would block the
            // child before it could exit.
            readSome(20ms);
        }
    }
    // Output written just before the end may still be in the pipe.
    while (exitStatus_ && readSome(0ms)) {
    }
    return exitStatus_;
}

int portFromLog(const std::string& log) {
    static const std::regex line(R"(Blokkit startuje na http://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    return std::regex_search(log, m, line) ? std::stoi(m[1]) : 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The file is looked for before the clock, so a time-out of 0 still makes one check.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace blokkit::test
