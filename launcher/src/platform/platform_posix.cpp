#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform.hpp"

extern char** environ;

namespace blokkit::platform {
namespace {

// The read-only segments of the program as loaded, and its file to send them from.
struct Image {
    struct Segment {
        std::uintptr_t start, end;  // in memory
        std::uint64_t offset;       // in the file
    };
    std::vector<Segment> segments;
    int file = -1;
};

int collectSegments(dl_phdr_info* info, std::size_t, void* out) {
    auto& image = *static_cast<Image*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0) continue;
        const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
        image.segments.push_back({start, start + h.p_filesz, h.p_offset});
    }
    return 1;  // the first object listed is the program itself
}

const Image& image() {
    static const Image loaded = [] {
        // A send to a peer that has gone raises SIGPIPE, which would end the
        // process; sendfile has no flag to spare it, as other sends do.
        std::signal(SIGPIPE, SIG_IGN);
        Image i;
        ::dl_iterate_phdr(collectSegments, &i);
        i.file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        return i;
    }();
    return loaded;
}

}  // namespace

void prepareStandardError() { std::setvbuf(stderr, nullptr, _IONBF, 0); }

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // Empty and relative entries name the current directory or lie below it.
        if (dir.empty() || dir.front() != '/') continue;
        std::string candidate = dir + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
    // Children are never waited for; ignoring SIGCHLD lets the system reap them.
    std::signal(SIGCHLD, SIG_IGN);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);  // the child may wait for its own children
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own: the browser outlives the launcher and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

void keepFromChildren(SocketHandle socket) { ::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC); }

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::optional<std::uint64_t> imageFileOffset(const void* data, std::size_t size) {
    const Image& i = image();
    if (i.file < 0) return std::nullopt;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    for (const auto& s : i.segments)
        if (at >= s.start && at + size <= s.end) return s.offset + (at - s.start);
    return std::nullopt;
}

long long sendFromImage(SocketHandle socket, std::uint64_t offset, std::size_t size) {
    off_t from = static_cast<off_t>(offset);
    const ssize_t sent = ::sendfile(socket, image().file, &from, size);
    if (sent > 0) return sent;
    // Nothing sent without an error would mean a file shorter than its image.
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

std::optional<std::string> registeredContentType(const std::string& extension) {
    // The system's table of types: lines of "type ext ext ...", "#" for comments.
    std::ifstream table("/etc/mime.types");
    std::string wanted = extension.substr(extension.starts_with('.') ? 1 : 0);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string type, ext;
        fields >> type;
        while (fields >> ext)
            if (ext == wanted) return type;
    }
    return std::nullopt;
}

}  // namespace blokkit::platform
