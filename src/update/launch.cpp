#include "update/launch.hpp"

#include "win/handle.hpp"
#include "win/os_error.hpp"
#include "win/process_start.hpp"

#include <mutex>

#include <windows.h>

namespace update {

std::expected<void, std::string> start_program(const std::wstring& path) {
    // The path alone, quoted, is the whole command line. The new process
    // gets this one's environment, current folder and standard handles, so
    // it inherits handles, with no creation flags that could name which: the
    // program keeps none inheritable but those, except the pipe ends the
    // engine hands reg.exe for the moment of its start, and that moment is
    // kept apart from this one.
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    {
        const std::lock_guard starting(win::inheriting_start());
        started = ::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &process);
    }
    if (!started) return std::unexpected(win::last_error_text());
    win::unique_process owned_process(process.hProcess);
    win::unique_handle owned_thread(process.hThread);
    return {};
}

}  // namespace update
