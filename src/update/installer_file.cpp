#include "update/installer_file.hpp"

#include "win/os_error.hpp"

#include <windows.h>

#include <algorithm>

namespace update {

std::expected<win::unique_file, std::string> write_and_hold(const std::wstring& path,
                                                            std::span<const std::byte> bytes) {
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

    // The process creation opens the file for reading and executing, sharing
    // read and delete, so the handle that guards it from the check to the
    // start can only be a reader. No handle can narrow its sharing later, so
    // the writer is closed first; should another process get in between, the
    // trust check reads through this handle and so judges whatever file is
    // then started.
    win::unique_file held(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return std::unexpected(win::last_error_text());
    return held;
}

}  // namespace update
