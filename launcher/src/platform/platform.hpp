#pragma once
// The few services of the operating system that the launcher needs. Each has one
// POSIX and one Windows implementation; nothing else in the launcher includes a
// system header of its own.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace blokkit::platform {

// Standard error as the log needs it: unbuffered lines ending in a plain "\n".
void prepareStandardError();

// The broken-down local time of `t`.
std::tm localTime(std::time_t t);

// True when the file-status query for `path` succeeds, whatever the entry's kind.
bool fileExists(const std::string& path);

// Looks `name` up in the absolute directories of the PATH variable, in order.
// A match that could only come from the current directory does not count.
std::optional<std::string> findOnPath(const std::string& name);

// Starts `program` with `args` without waiting for it: standard input, output and
// error on the null device, not tied to the launcher's lifetime. Failures are
// silent. A program given without a directory is resolved by the system.
void startDetached(const std::string& program, const std::vector<std::string>& args);

// Keeps a socket from being inherited by programs that the
// launcher starts, so a browser never holds the listening port.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif
void keepFromChildren(SocketHandle socket);

// Raises the soft limit of open descriptors to the hard limit, so that many idle
// connections cannot take every descriptor; where the system has no such limit
// it does nothing.
void raiseOpenFileLimit();

// The processors that this process may run on (at least 1).
int usableProcessors();

// Sending read-only bytes of the program's own image straight from its
// executable file, so that the system copies nothing through user memory.
// The offset in the file of the `size` bytes at `data`, when they lie in a
// read-only part of the image and the system can send them so.
std::optional<std::uint64_t> imageFileOffset(const void* data, std::size_t size);
// Sends up to `size` bytes from `offset` of the executable file on a
// non-blocking socket: the count sent, 0 when the socket is full, or -1 when
// the connection has failed.
long long sendFromImage(SocketHandle socket, std::uint64_t offset, std::size_t size);

// The content type that the system registers for a file extension such as
// ".wav", if it registers one.
std::optional<std::string> registeredContentType(const std::string& extension);

}  // namespace blokkit::platform
