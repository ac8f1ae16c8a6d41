// A Windows program that stands in for a browser or for rundll32 in the tests:
// it writes how it was started to "<its own path>.record" and exits.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

const char* kindOf(DWORD std) {
    HANDLE h = GetStdHandle(std);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR: return "char";
        case FILE_TYPE_DISK: return "disk";
        case FILE_TYPE_PIPE: return "pipe";
        default: return "unknown";
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring record = std::wstring(self) + L".record";
    std::wstring partial = record + L".part";

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string text;
    for (int i = 1; i < argc; ++i) text += "arg " + utf8(argv[i]) + "\n";
    text += std::string("stdin ") + kindOf(STD_INPUT_HANDLE) + "\n";
    text += std::string("stdout ") + kindOf(STD_OUTPUT_HANDLE) + "\n";
    text += std::string("stderr ") + kindOf(STD_ERROR_HANDLE) + "\n";

    // Written aside and renamed, so a reader never sees half a record.
    FILE* out = _wfopen(partial.c_str(), L"wb");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
