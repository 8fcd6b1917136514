#pragma once
// The file-system, environment and process calls the engine makes, kept thin
// so that the Win32 error code of a failure reaches the caller unchanged.
#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine::sys {

struct ListedEntry {
    std::wstring name;
    DWORD attributes = 0;
    DWORD reparse_tag = 0;  // meaningful with FILE_ATTRIBUTE_REPARSE_POINT only
};

struct Listing {
    std::vector<ListedEntry> entries;  // "." and ".." left out
    DWORD read_error = 0;              // the error that ended the listing early, or 0
};

// The form of `path` that the file calls below are given: from the length
// where Windows' MAX_PATH limits begin, the full path with the \\?\ prefix
// (\\?\UNC\ for a UNC path), or a path already in device form (\\?\, \\.\,
// //?/, //./) cleaned up and left in it; \\?\ paths and shorter ones
// unchanged.
[[nodiscard]] std::wstring extended_path(const std::filesystem::path& path);

// Reads the whole listing of `dir` and closes it. Fails when it cannot be opened.
[[nodiscard]] std::expected<Listing, DWORD> list_dir(const std::filesystem::path& dir);

[[nodiscard]] bool exists(const std::filesystem::path& path);

// Creates `dir` and every missing parent; an existing folder is no failure.
[[nodiscard]] std::expected<void, DWORD> create_dir_all(const std::filesystem::path& dir);

// CopyFileExW without flags: an existing target file is replaced.
[[nodiscard]] std::expected<void, DWORD> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// `name` in the Windows system folder (System32), or none when the folder
// cannot be found.
[[nodiscard]] std::optional<std::filesystem::path> system_program(const wchar_t* name);

// Runs the program at the full path `program` with `args`, stdin empty,
// stdout and stderr read and thrown away, and waits for it to end. False
// when it could not be started.
bool run_discarding_output(const std::filesystem::path& program, const std::vector<std::wstring>& args);

}  // namespace engine::sys
