#include "webshell/app_handle.hpp"

#include "webshell/tray.hpp"
#include "win/system_text.hpp"

#include <windows.h>

namespace webshell {

void end_process(int code) noexcept {
    // The notification area keeps an icon whose window died with its process
    // until the pointer passes over it: an end without this leaves a dead icon.
    remove_tray_icons();
    ::ExitProcess(static_cast<UINT>(code));
}

std::expected<std::filesystem::path, std::string> executable_dir() {
    const auto path = win::module_path();
    if (!path) return std::unexpected(std::string("unknown path"));
    const std::filesystem::path exe(*path);
    if (!exe.has_parent_path()) return std::unexpected(std::string("unknown path"));
    return exe.parent_path();
}

}  // namespace webshell
