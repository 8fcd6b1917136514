#include "update/installer_file.hpp"

#include "win/handle.hpp"
#include "win/os_error.hpp"

#include <windows.h>

#include <algorithm>

namespace update {

std::expected<void, std::string> write_file(const std::wstring& path, std::span<const std::byte> bytes) {
    // No sharing while it is written: a file someone else holds open fails
    // here (sharing violation) instead of being changed under them.
    win::unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
    if (!file) return std::unexpected(win::last_error_text());
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return std::unexpected(win::last_error_text());
        bytes = bytes.subspan(written);
    }
    if (!::CloseHandle(file.release())) return std::unexpected(win::last_error_text());
    return {};
}

}  // namespace update
