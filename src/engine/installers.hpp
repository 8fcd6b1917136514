#pragma once
// The page's installers: templates into C:\AEGP, the extension panel into the
// CEP extensions folder, the plug-in into one After Effects installation.
#include "webshell/app_handle.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Success text or failure text, both shown to the user as they stand.
using CommandResult = std::expected<std::string, std::string>;

[[nodiscard]] CommandResult install_templates(const webshell::CommandAppHandle& app);
[[nodiscard]] CommandResult install_extension(const webshell::CommandAppHandle& app);
[[nodiscard]] CommandResult install_plugin(const webshell::CommandAppHandle& app, std::string_view ae_version);

// Templates, extension, then the plug-in once per element (duplicates kept);
// one "✓ …" or "✗ …" line per step. Never fails.
[[nodiscard]] std::vector<std::string> install_all(const webshell::CommandAppHandle& app,
                                                   const std::vector<std::string>& ae_versions);

// Copies the tree below `from` into `to`, replacing files that exist and
// leaving others alone. Fails with the OS error text of the first failure.
[[nodiscard]] std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);

}  // namespace engine
