#include "engine/elevation.hpp"

#include "webshell/app_handle.hpp"
#include "win/elevation.hpp"
#include "win/os_error.hpp"
#include "win/system_text.hpp"

#include <windows.h>
#include <shellapi.h>

namespace engine {

// A token that cannot be read counts as not elevated.
bool is_running_as_admin() { return win::process_elevation().value_or(false); }

std::string relaunch_as_admin() {
    auto exe = win::module_path();
    if (!exe) return win::os_error_text(exe.error());
    // The wide call hands the path over unchanged, whatever characters it holds.
    ::ShellExecuteW(nullptr, L"runas", exe->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Whether the user agreed or not, this instance is done: the elevated one
    // (if any) takes over from a fresh start.
    webshell::end_process(0);
}

}  // namespace engine
