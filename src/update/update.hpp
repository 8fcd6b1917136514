#pragma once
// The self-update: fetch the new installer, store it in the temporary
// folder, check its signature, start it and ask the program to end.
#include "webshell/app_handle.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace update {

// The installer's name in the temporary folder.
inline constexpr wchar_t installer_file_name[] = L"Corvindle_Update.exe";

// Returns {} after the installer was started and the exit requested (code 0);
// else the failure text for the page.
[[nodiscard]] std::expected<void, std::string> download_and_install_update(webshell::CommandAppHandle& app,
                                                                           std::string_view url);

// The steps a test replaces.
using StartProgram = std::function<std::expected<void, std::string>(const std::wstring& path)>;
struct UpdateSeams {
    // The start of the stored installer (none: the real one). Wine starts a
    // program that demands elevation where Windows refuses it (error 740).
    // It runs after the check, while the file is still held against any
    // change.
    StartProgram start;
    // Runs between the writer's close and the reopen for the check: where
    // another process could change the file.
    std::function<void(const std::wstring& path)> after_write;
};
[[nodiscard]] std::expected<void, std::string> download_and_install_update(webshell::CommandAppHandle& app,
                                                                           std::string_view url,
                                                                           const UpdateSeams& seams);

}  // namespace update
