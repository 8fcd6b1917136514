#include "webshell/app_handle.hpp"

#include "webshell/tray.hpp"

#include <windows.h>

#include <vector>

namespace webshell {

void end_process(int code) noexcept {
    // The notification area keeps an icon whose window died with its process
    // until the pointer passes over it: an end without this leaves a dead icon.
    remove_tray_icons();
    ::ExitProcess(static_cast<UINT>(code));
}

std::expected<std::filesystem::path, std::string> executable_dir() {
    // GetModuleFileNameW truncates silently; grow until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(std::string("unknown path"));
        if (length < buffer.size()) {
            std::filesystem::path exe(std::wstring(buffer.data(), length));
            if (!exe.has_parent_path()) return std::unexpected(std::string("unknown path"));
            return exe.parent_path();
        }
        if (buffer.size() >= 32768) return std::unexpected(std::string("unknown path"));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace webshell
