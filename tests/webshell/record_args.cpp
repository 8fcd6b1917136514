// A URL handler for the tests' Wine prefix: writes the arguments it was
// started with, one a line (UTF-8), to the file named by RECORD_ARGS_FILE.
// The file appears whole: it is written under another name and then moved.
#include "win/utf.hpp"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t target[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"RECORD_ARGS_FILE", target, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) text += win::to_utf8(argv[i]) + "\n";
    const std::wstring partial = std::wstring(target) + L".partial";
    const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
}
