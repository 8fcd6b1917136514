#pragma once
// The file-system plug-in: the commands the permission set can grant, each
// limited to the paths of the plug-in's scope.
#include "webshell/acl.hpp"
#include "webshell/plugins.hpp"
#include "webshell/plugins/resources.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace webshell::plugins {

// The largest file read_file answers.
inline constexpr std::uint64_t max_read_file_bytes = 2'000'000;
// The largest file read_text_file and read_text_file_lines read.
inline constexpr std::uint64_t max_read_text_file_bytes = 1'000'000;

// Commands and their arguments (paths are absolute, "C:\…" or "C:/…"):
//   copy_file {from, to}                 → null
//   exists {path}                        → boolean
//   mkdir {path, recursive?}             → null
//   read_dir {path}                      → [{name, is_directory, is_file, is_symlink}]
//   read_file {path}                     → [bytes]  (at most max_read_file_bytes)
//   read_text_file {path}                → text     (UTF-8, at most max_read_text_file_bytes)
//   read_text_file_lines {path}          → resource id of a line reader (the same file limits)
//   read_text_file_lines_next {rid}      → {line, done}
//   open {path, read?, write?, append?, truncate?, create?, create_new?} → resource id
//   write {rid, data}                    → bytes written
//   write_file {path, data, append?}     → null      (data: [bytes] or text)
// A path outside the scope is refused with "forbidden path: {path}".
[[nodiscard]] Plugin fs_plugin(const Scope& scope, const std::filesystem::path& resource_dir,
                               std::shared_ptr<ResourceTable> resources);

// The plug-in as start-up registers it: its scope from the permission set,
// over the resource folder, when the application is built.
[[nodiscard]] PluginFactory file_system();

}  // namespace webshell::plugins
