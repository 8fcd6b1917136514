// A child process for the engine's tests: runs one engine call and prints
// its answer on stdout, so the call can be made in a process of another kind
// (not elevated, or started by the shell's "runas").
//   engine_test_helper is-admin
//   engine_test_helper status
//   engine_test_helper plugin <resource dir> <aeVersion>
//   engine_test_helper all <resource dir> <aeVersion>...
//   engine_test_helper relaunch
// Started without arguments (as relaunch_as_admin starts it), it writes its
// own path and elevation to the file named by CORVINDLE_TEST_RELAUNCH_MARKER.
#include "engine/elevation.hpp"
#include "engine/installers.hpp"
#include "engine/status.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace {

class CountingApp : public webshell::CommandAppHandle {
public:
    explicit CountingApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::expected<std::filesystem::path, std::string> resource_dir() const override {
        ++calls;
        return dir_;
    }
    void request_exit(int) override {}
    mutable int calls = 0;

private:
    std::filesystem::path dir_;
};

void print(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int relaunched() {
    wchar_t marker[MAX_PATH];
    if (::GetEnvironmentVariableW(L"CORVINDLE_TEST_RELAUNCH_MARKER", marker, MAX_PATH) == 0) return 3;
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string text = win::to_utf8(std::wstring_view(self, length)) + "\n" +
                             (engine::is_running_as_admin() ? "elevated" : "not elevated");
    // Written beside the marker and renamed into place, so the marker holds
    // the whole text from the moment it exists.
    const std::wstring partial = std::wstring(marker) + L".part";
    HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!wrote || written != text.size()) return 6;
    return ::MoveFileExW(partial.c_str(), marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(win::to_utf8(argv[i]));
    if (args.empty()) return relaunched();

    const std::string& mode = args[0];
    if (mode == "is-admin") {
        print(engine::is_running_as_admin() ? "1" : "0");
    } else if (mode == "status") {
        print(engine::write_install_status(engine::check_status()));
    } else if (mode == "plugin" && args.size() == 3) {
        CountingApp app(win::to_utf16(args[1]));
        const auto result = engine::install_plugin(app, args[2]);
        print((result ? "ok:" + *result : "err:" + result.error()) + "\nresource_dir calls: " + std::to_string(app.calls));
    } else if (mode == "all" && args.size() >= 2) {
        CountingApp app(win::to_utf16(args[1]));
        const std::vector<std::string> versions(args.begin() + 2, args.end());
        for (const auto& line : engine::install_all(app, versions)) print(line + "\n");
        print("resource_dir calls: " + std::to_string(app.calls));
    } else if (mode == "relaunch") {
        // Returns only when the executable's own path cannot be found.
        print(engine::relaunch_as_admin());
        return 4;
    } else {
        return 2;
    }
    return 0;
}
