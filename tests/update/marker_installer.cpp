// Stands in for a downloaded installer: writes its command line and current
// folder, one per line (UTF-16), to the file named by CORVINDLE_TEST_MARKER, then ends.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t marker[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"CORVINDLE_TEST_MARKER", marker, MAX_PATH) == 0) return 1;
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring text = std::wstring(::GetCommandLineW()) + L"\n" + folder + L"\n";
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    HANDLE file = ::CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
}
