#pragma once
// The paths plug-in: base folders of the system and the application, and
// text work on paths.
#include "webshell/bridge.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace webshell::plugins {

// The folder a base-folder name stands for: "resource", "exe", "temp",
// "home", "config", "data", "localdata", "cache", "desktop", "document",
// "download", "picture", "video", "audio", "public", "template", "font", and
// the application's own "appconfig", "appdata", "applocaldata", "appcache",
// "applog" (the system folder with `identifier` appended). Unknown names and
// folders the system does not have fail with "unknown path".
[[nodiscard]] std::expected<std::filesystem::path, std::string> base_directory(std::string_view name,
                                                                             const std::filesystem::path& resource_dir,
                                                                             std::string_view identifier);

// resolve_directory {directory, path?} → the base folder, with `path` joined
// resolve {paths}  → the paths joined onto the current folder, normalised
// normalize {path} join {paths} dirname {path} extname {path}
// basename {path, ext?} is_absolute {path}
[[nodiscard]] Plugin path_plugin(std::filesystem::path resource_dir, std::string identifier);

}  // namespace webshell::plugins
