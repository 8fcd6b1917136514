#include "update/installer_file.hpp"

#include "win/os_error.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace update {
namespace {

// Removes what `path` names: a link itself, never what it points at. A file
// left there by anyone else keeps neither its owner nor its access list in
// the new one. No sharing, and the right to write: a file someone holds open
// or a program that runs from it fails here with a sharing violation (a
// running program could be opened to be deleted, and would then fail with
// "access denied").
std::expected<void, std::string> remove_existing(const std::wstring& path) {
    win::unique_file existing(::CreateFileW(path.c_str(), DELETE | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!existing) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return std::unexpected(win::last_error_text());
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(existing.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
        return std::unexpected(win::last_error_text());
    }
    return {};  // gone with the close: the only handle is this one
}

std::expected<void, std::string> write_new(const std::wstring& path, std::span<const std::byte> bytes) {
    win::unique_file file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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

// The file behind `file` is the one written: one name, no link, the same
// bytes. Read in pieces, so that no second copy of the body is held.
std::expected<bool, std::string> holds_exactly(const win::unique_file& file, std::span<const std::byte> bytes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(win::last_error_text());
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (info.nNumberOfLinks != 1 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        size != bytes.size()) {
        return false;
    }
    std::vector<std::byte> piece(std::min<size_t>(bytes.size(), 64u << 10));
    while (!bytes.empty()) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min(piece.size(), bytes.size()));
        if (!::ReadFile(file.get(), piece.data(), want, &read, nullptr)) return std::unexpected(win::last_error_text());
        if (read == 0 || std::memcmp(piece.data(), bytes.data(), read) != 0) return false;
        bytes = bytes.subspan(read);
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return std::unexpected(win::last_error_text());
    return true;
}

}  // namespace

std::expected<win::unique_file, std::string> write_and_hold(const std::wstring& path,
                                                            std::span<const std::byte> bytes,
                                                            const std::function<void()>& after_close) {
    if (auto removed = remove_existing(path); !removed) return std::unexpected(removed.error());
    if (auto written = write_new(path, bytes); !written) return std::unexpected(written.error());
    if (after_close) after_close();

    // The process creation opens the file for reading and executing, sharing
    // read and delete, so the handle that guards it from the check to the
    // start can only be a reader. No handle can narrow its sharing later, so
    // the writer is closed first. Whoever can reach the file may change it
    // before this open: what is held is compared with what was written, and
    // a link is opened as itself, so that the name cannot lead elsewhere
    // later.
    win::unique_file held(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!held) return std::unexpected(win::last_error_text());
    auto same = holds_exactly(held, bytes);
    if (!same) return std::unexpected(same.error());
    if (!*same) return std::unexpected(std::string(changed_after_writing));
    return held;
}

}  // namespace update
