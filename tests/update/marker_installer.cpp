// Stands in for a downloaded installer: writes its command line and current
// folder, one per line (UTF-16), to the file named by CORVINDLE_TEST_MARKER;
// writes CORVINDLE_TEST_SAY and a line end to its standard output when that
// is set; stays CORVINDLE_TEST_LINGER_MS milliseconds when that is set, or
// less once the event named CORVINDLE_TEST_RELEASE is set; then ends.
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain() {
    const std::wstring marker = variable(L"CORVINDLE_TEST_MARKER");
    if (marker.empty()) return 1;
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring text = std::wstring(::GetCommandLineW()) + L"\n" + folder + L"\n";
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);

    if (const std::wstring say = variable(L"CORVINDLE_TEST_SAY"); !say.empty()) {
        const std::string line = std::string(say.begin(), say.end()) + "\n";
        ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    if (const std::wstring linger = variable(L"CORVINDLE_TEST_LINGER_MS"); !linger.empty()) {
        const DWORD limit = static_cast<DWORD>(std::stoul(linger));
        const std::wstring release = variable(L"CORVINDLE_TEST_RELEASE");
        HANDLE event = release.empty() ? nullptr : ::OpenEventW(SYNCHRONIZE, FALSE, release.c_str());
        if (event != nullptr) {
            ::WaitForSingleObject(event, limit);
            ::CloseHandle(event);
        } else {
            ::Sleep(limit);
        }
    }
    return 0;
}
