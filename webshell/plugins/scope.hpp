#pragma once
// The scope checks of the file-system and opener plug-ins: which paths and
// URLs a granted call may touch.
#include "webshell/acl.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::plugins {

// What the scope asks of the file system; the system's own by default, a
// table in tests of what Wine cannot show.
struct FinalPaths {
    // The final path (links, junctions and short names resolved, in the
    // system's "\\?\" form) of an existing file or folder, or the OS error.
    std::function<std::expected<std::wstring, std::uint32_t>(const std::wstring&)> of;
    // Whether the name itself is there, its last link not followed.
    std::function<bool(const std::wstring&)> present;
};
[[nodiscard]] FinalPaths system_final_paths();

// A path the scope admits: its normalised form, and whether it exists
// (through its links) when it is checked.
struct ScopedPath {
    std::filesystem::path path;
    bool exists = false;
};

// The paths a file-system scope admits. Patterns are the scope's "path"
// entries with $RESOURCE replaced by the resource folder: a pattern admits
// the path itself, `/*` its direct children and `/**` everything beneath.
// Entries naming another folder variable admit nothing here.
class PathScope {
public:
    PathScope(const Scope& scope, const std::filesystem::path& resource_dir, FinalPaths final_paths = system_final_paths());

    // The path for `path` when the scope admits it, else "forbidden path:
    // {path}". Only absolute drive paths are taken ("C:\…", "C:/…"); `..`,
    // `.` and mixed separators are normalised first, and UNC and device paths
    // (`\\server\share`, `\\?\…`, `\\.\…`) are refused. The path must be
    // admitted as written and where it leads: its final path (or, for a path
    // still to be made, its nearest existing parent's, with the rest added)
    // against the patterns' own final paths. A name that is there but does
    // not resolve (a link to nothing) is refused.
    [[nodiscard]] std::expected<ScopedPath, std::string> check(std::string_view path) const;

private:
    struct Pattern {
        std::wstring base;  // normalised, no trailing separator
        enum class Depth { self, children, all } depth;
    };
    [[nodiscard]] static bool admits(std::wstring_view candidate, const std::vector<Pattern>& allow,
                                     const std::vector<Pattern>& deny);
    // The patterns with their bases' final paths, or none when one cannot be resolved.
    [[nodiscard]] std::optional<std::vector<Pattern>> resolved(const std::vector<Pattern>& patterns) const;

    std::vector<Pattern> allow_;
    std::vector<Pattern> deny_;
    FinalPaths final_paths_;
};

// The normalised form of an absolute drive path, or nothing for any other
// kind of path. Pure text work: the file system is not asked.
[[nodiscard]] std::optional<std::wstring> normalise_drive_path(std::wstring_view path);

// Whether `url` matches one of the opener's URL patterns ("https://*",
// "mailto:*", …): `*` stands for any run of characters; the scheme compares
// without regard to case.
[[nodiscard]] bool url_allowed(std::string_view url, std::span<const std::string> patterns);

// The "url" entries of a scope's allow list, for url_allowed.
[[nodiscard]] std::vector<std::string> url_patterns(const Scope& scope);

// Whether the opener's scope admits `url`: an allow pattern matches and no
// deny pattern does.
[[nodiscard]] bool url_allowed(std::string_view url, const Scope& scope);

}  // namespace webshell::plugins
