#pragma once
// The scope checks of the file-system and opener plug-ins: which paths and
// URLs a granted call may touch.
#include "webshell/acl.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::plugins {

// The paths a file-system scope admits. Patterns are the scope's "path"
// entries with $RESOURCE replaced by the resource folder: a pattern admits
// the path itself, `/*` its direct children and `/**` everything beneath.
// Entries naming another folder variable admit nothing here.
class PathScope {
public:
    PathScope(const Scope& scope, const std::filesystem::path& resource_dir);

    // The normalised absolute path for `path` when the scope admits it, else
    // "forbidden path: {path}". Only absolute drive paths are taken ("C:\…",
    // "C:/…"); `..`, `.` and mixed separators are normalised first, and UNC
    // and device paths (`\\server\share`, `\\?\…`, `\\.\…`) are refused.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> check(std::string_view path) const;

private:
    struct Pattern {
        std::wstring base;  // normalised, no trailing separator
        enum class Depth { self, children, all } depth;
    };
    std::vector<Pattern> allow_;
    std::vector<Pattern> deny_;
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
