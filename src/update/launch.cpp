#include "update/launch.hpp"

#include "win/handle.hpp"
#include "win/os_error.hpp"

#include <windows.h>

namespace update {

std::expected<void, std::string> start_program(const std::wstring& path) {
    // The path alone, quoted, is the whole command line. The new process
    // gets this one's environment and current folder. No handle is inherited:
    // a pipe the engine holds open for a moment (reg.exe's output) must not
    // live on in the installer and keep its reader waiting.
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return std::unexpected(win::last_error_text());
    }
    win::unique_process owned_process(process.hProcess);
    win::unique_handle owned_thread(process.hThread);
    return {};
}

}  // namespace update
