#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform.hpp"

namespace blokkit::platform {
namespace {

// The launcher speaks UTF-8; the system's wide calls take UTF-16.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Only a drive with its root ("C:\") or a share ("\\server\share") is absolute:
// "C:dir" and "\dir" still depend on the current drive and directory.
bool isAbsolute(std::wstring_view dir) {
    const bool letter = dir.size() >= 3 && ((dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z'));
    if (letter && dir[1] == L':' && isSeparator(dir[2])) return true;
    return dir.size() >= 2 && isSeparator(dir[0]) && isSeparator(dir[1]);
}

std::wstring pathVariable() {
    std::wstring value(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    while (!value.empty()) {
        const DWORD written = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
        const bool fitted = written < value.size();
        value.resize(written);  // on success the length, else the size now needed
        if (fitted) break;
    }
    return value;
}

// PATH entries split on ';'. An entry may be quoted, and a ';' inside quotes
// belongs to the entry; the quotes themselves are not part of the directory.
std::vector<std::wstring> pathEntries(std::wstring_view path) {
    std::vector<std::wstring> entries(1);
    bool quoted = false;
    for (wchar_t c : path) {
        if (c == L'"')
            quoted = !quoted;
        else if (c == L';' && !quoted)
            entries.emplace_back();
        else
            entries.back() += c;
    }
    return entries;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One argument as the C runtime's parser reads it back: backslashes are literal
// except in a run that ends at a quote, which is why such runs are doubled.
std::string quoteArgument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    return out += '"';
}

// The program name is read up to the next quote or blank with no escapes, so
// it is only quoted, never escaped; a file name cannot hold a quote.
std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
    const bool blank = program.empty() || program.find_first_of(" \t") != std::string::npos;
    std::string line;
    if (blank) line.append("\"").append(program).append("\"");
    else line.append(program);
    for (const auto& arg : args) line.append(" ").append(quoteArgument(arg));
    return line;
}

OwnedHandle nullHandle(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// A child inherits only the handles listed here, whatever else the launcher has
// left inheritable. The list refers to the array without copying it, so the
// array lives as long as the list.
class InheritOnly {
public:
    explicit InheritOnly(const std::array<HANDLE, 3>& handles) : handles_(handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (size == 0 || !InitializeProcThreadAttributeList(list(), 1, 0, &size)) return;
        initialized_ = true;
        ready_ = UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                           sizeof(HANDLE) * handles_.size(), nullptr, nullptr) != 0;
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (initialized_) DeleteProcThreadAttributeList(list());
    }

    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::array<HANDLE, 3> handles_;
    std::vector<std::byte> storage_;
    bool initialized_ = false;
    bool ready_ = false;
};

}  // namespace

void prepareStandardError() {
    // In text mode the runtime would turn each "\n" into "\r\n".
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

bool fileExists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> findOnPath(const std::string& name) {
    const std::wstring file = wide(name);
    for (const auto& dir : pathEntries(pathVariable())) {
        // Empty and relative entries resolve against the current directory.
        if (!isAbsolute(dir)) continue;
        const std::wstring candidate = isSeparator(dir.back()) ? dir + file : dir + L"\\" + file;
        if (isFile(candidate)) return narrow(candidate);
    }
    return std::nullopt;
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
    const OwnedHandle input = nullHandle(GENERIC_READ);
    const OwnedHandle output = nullHandle(GENERIC_WRITE);
    const OwnedHandle error = nullHandle(GENERIC_WRITE);
    if (!input || !output || !error) return;
    InheritOnly inherit({input.get(), output.get(), error.get()});
    if (!inherit.ready()) return;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    startup.lpAttributeList = inherit.list();

    // A bare name is left to the system's search, which also supplies ".exe".
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    const std::wstring application = wide(program);
    std::wstring line = wide(commandLine(program, args));  // the system may write into it
    PROCESS_INFORMATION started{};
    if (CreateProcessW(bare ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &startup.StartupInfo, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

void keepFromChildren(SocketHandle socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// Bytes are always sent from memory here.
std::optional<std::uint64_t> imageFileOffset(const void*, std::size_t) { return std::nullopt; }
long long sendFromImage(SocketHandle, std::uint64_t, std::size_t) { return -1; }

// Sockets are not counted against any per-process limit here.
void raiseOpenFileLimit() {}

int usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}

std::optional<std::string> registeredContentType(const std::string& extension) {
    if (extension.empty()) return std::nullopt;  // an empty key would name the root itself
    const std::wstring key = wide(extension);
    for (;;) {
        DWORD bytes = 0;
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Content Type", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Content Type", RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;  // rewritten between the two reads
        if (status != ERROR_SUCCESS) return std::nullopt;
        value.erase(std::find(value.begin(), value.end(), L'\0'), value.end());
        if (value.empty()) return std::nullopt;
        return narrow(value);
    }
}

}  // namespace blokkit::platform
