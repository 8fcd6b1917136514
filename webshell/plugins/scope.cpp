#include "webshell/plugins/scope.hpp"

#include "win/handle.hpp"
#include "win/system_text.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <algorithm>
#include <array>

namespace webshell::plugins {
namespace {

// Names Win32 maps to devices in any folder ("C:\data\con.txt" is the
// console), so a path through one never names a file of the folder.
bool is_device_name(std::wstring_view component) {
    std::wstring base(component.substr(0, component.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - 32 : c; });
    static constexpr std::array<std::wstring_view, 6> plain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
        const wchar_t d = base[3];
        return (d >= L'0' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3';
    }
    return false;
}

// Case-insensitive as the file system compares names.
bool same_text(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

std::size_t component_count(std::wstring_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), L'\\')); }

std::wstring_view without_trailing_separator(std::wstring_view path) {
    return path.ends_with(L'\\') ? path.substr(0, path.size() - 1) : path;
}

// Errors of a name that is not there (or cannot be: a wildcard in it).
bool absent(std::uint32_t error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_DIRECTORY;
}

// Where the normalised drive path `path` leads: the final path of the path
// itself, or, for one still to be made, its nearest existing parent's with
// the missing names after it. Nothing when a part cannot be resolved: an
// error other than absence, or a name that is there but leads nowhere (a
// link to a missing target, through which a create would make that target).
struct Resolved {
    std::wstring path;
    bool exists;
};
std::optional<Resolved> resolve(const std::wstring& path, const FinalPaths& final_paths) {
    std::wstring head = path;
    std::wstring rest;  // the missing names, each after a separator
    for (;;) {
        const auto final = final_paths.of(head);
        if (final) return Resolved{std::wstring(without_trailing_separator(*final)) + rest, rest.empty()};
        if (!absent(final.error()) || final_paths.present(head)) return std::nullopt;
        const auto cut = head.find_last_of(L'\\');
        if (head.size() <= 3 || cut == std::wstring::npos) return std::nullopt;  // not even the drive is there
        rest.insert(0, head, cut);
        head.resize(cut == 2 ? 3 : cut);  // "C:\x" → "C:\"
    }
}

}  // namespace

FinalPaths system_final_paths() {
    FinalPaths paths;
    paths.of = [](const std::wstring& path) -> std::expected<std::wstring, std::uint32_t> {
        // No access asked: the handle is only for its name. Backup semantics
        // open folders too.
        win::unique_file file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file) return std::unexpected(static_cast<std::uint32_t>(::GetLastError()));
        auto final = win::sized_text([&](wchar_t* buffer, DWORD size) {
            return ::GetFinalPathNameByHandleW(file.get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        });
        if (!final) return std::unexpected(static_cast<std::uint32_t>(final.error()));
        return std::move(*final);
    };
    // GetFileAttributesW answers for a link itself, not for its target.
    paths.present = [](const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    return paths;
}

std::optional<std::wstring> normalise_drive_path(std::wstring_view path) {
    if (path.find(L'\0') != std::wstring_view::npos) return std::nullopt;
    std::wstring p(path);
    std::replace(p.begin(), p.end(), L'/', L'\\');
    // Only "X:\…": no UNC share, no device namespace (\\?\, \\.\, \??\), no
    // drive-relative "X:name", no path relative to the current folder.
    const bool drive = p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
                       p[1] == L':' && p[2] == L'\\';
    if (!drive) return std::nullopt;

    std::vector<std::wstring_view> parts;
    std::wstring_view rest = std::wstring_view(p).substr(3);
    while (!rest.empty()) {
        const auto sep = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, sep);
        rest = sep == std::wstring_view::npos ? std::wstring_view{} : rest.substr(sep + 1);
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        // Win32 trims trailing dots and blanks from names, and reads some
        // names as devices: such a name is not what it looks like, so it is
        // not taken at all.
        if (part.back() == L'.' || part.back() == L' ' || is_device_name(part)) return std::nullopt;
        // After the drive a colon only ever names a stream ("x.txt:s",
        // "x.txt::$DATA") or a device ("CON:", "COM1:"), never a file.
        if (part.find(L':') != std::wstring_view::npos) return std::nullopt;
        parts.push_back(part);
    }
    std::wstring out{static_cast<wchar_t>(p[0] >= L'a' ? p[0] - 32 : p[0]), L':'};
    for (const auto part : parts) {
        out += L'\\';
        out += part;
    }
    if (parts.empty()) out += L'\\';
    return out;
}

PathScope::PathScope(const Scope& scope, const std::filesystem::path& resource_dir, FinalPaths final_paths)
    : final_paths_(std::move(final_paths)) {
    const auto resource = normalise_drive_path(resource_dir.wstring());
    auto patterns = [&](const std::vector<nlohmann::ordered_json>& entries) {
        std::vector<Pattern> out;
        for (const auto& e : entries) {
            if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
            std::string_view text = e["path"].get_ref<const std::string&>();
            static constexpr std::string_view variable = "$RESOURCE";
            if (!resource || !text.starts_with(variable)) continue;
            text.remove_prefix(variable.size());
            Pattern::Depth depth = Pattern::Depth::self;
            if (text.ends_with("/**")) {
                depth = Pattern::Depth::all;
                text.remove_suffix(3);
            } else if (text.ends_with("/*")) {
                depth = Pattern::Depth::children;
                text.remove_suffix(2);
            }
            if (!text.empty() && text.front() != '/') continue;  // "$RESOURCEX" is another name
            if (text.find_first_of("*?[") != std::string_view::npos) continue;
            const auto base = normalise_drive_path(*resource + win::to_utf16(text));
            if (base) out.push_back({base->ends_with(L'\\') ? base->substr(0, base->size() - 1) : *base, depth});
        }
        return out;
    };
    allow_ = patterns(scope.allow);
    deny_ = patterns(scope.deny);
}

bool PathScope::admits(std::wstring_view candidate, const std::vector<Pattern>& allow, const std::vector<Pattern>& deny) {
    const auto admits = [&](const Pattern& p) {
        if (same_text(candidate, p.base)) return true;
        if (candidate.size() <= p.base.size() || candidate[p.base.size()] != L'\\' ||
            !same_text(candidate.substr(0, p.base.size()), p.base))
            return false;
        switch (p.depth) {
            case Pattern::Depth::self: return false;
            case Pattern::Depth::children: return component_count(candidate.substr(p.base.size())) == 1;
            case Pattern::Depth::all: return true;
        }
        return false;
    };
    return std::none_of(deny.begin(), deny.end(), admits) && std::any_of(allow.begin(), allow.end(), admits);
}

std::optional<std::vector<PathScope::Pattern>> PathScope::resolved(const std::vector<Pattern>& patterns) const {
    std::vector<Pattern> out;
    for (const Pattern& p : patterns) {
        // A base is a drive path without its trailing separator; a drive
        // itself ("C:") is asked for as "C:\".
        const auto base = resolve(p.base.size() == 2 ? p.base + L'\\' : p.base, final_paths_);
        if (!base) return std::nullopt;
        out.push_back({std::wstring(without_trailing_separator(base->path)), p.depth});
    }
    return out;
}

std::expected<ScopedPath, std::string> PathScope::check(std::string_view path) const {
    const auto forbidden = [&] { return std::unexpected("forbidden path: " + std::string(path)); };
    auto normal = normalise_drive_path(win::to_utf16(path));
    if (!normal || !admits(without_trailing_separator(*normal), allow_, deny_)) return forbidden();
    // The commands follow links and junctions, so where the path leads must
    // be admitted too, against where the patterns themselves lead: the
    // resource folder may sit under a link of its own.
    const auto target = resolve(*normal, final_paths_);
    const auto allow = resolved(allow_);
    const auto deny = resolved(deny_);
    if (!target || !allow || !deny || !admits(without_trailing_separator(target->path), *allow, *deny)) return forbidden();
    return ScopedPath{std::filesystem::path(std::move(*normal)), target->exists};
}

bool url_allowed(std::string_view url, std::span<const std::string> patterns) {
    // The scheme is case-insensitive; everything after it compares as written.
    std::string text(url);
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
        if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c + 32);
    }
    const auto matches = [&text](std::string_view pattern) {
        // `*` is the only wildcard of a URL pattern.
        std::size_t t = 0, p = 0, star = std::string::npos, mark = 0;
        while (t < text.size()) {
            if (p < pattern.size() && pattern[p] == '*') {
                star = p++;
                mark = t;
            } else if (p < pattern.size() && pattern[p] == text[t]) {
                ++p;
                ++t;
            } else if (star != std::string::npos) {
                p = star + 1;
                t = ++mark;
            } else {
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == '*') ++p;
        return p == pattern.size();
    };
    return std::any_of(patterns.begin(), patterns.end(), matches);
}

namespace {
std::vector<std::string> url_entries(const std::vector<nlohmann::ordered_json>& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        if (e.is_object() && e.contains("url") && e["url"].is_string()) out.push_back(e["url"].get<std::string>());
    return out;
}
}  // namespace

std::vector<std::string> url_patterns(const Scope& scope) { return url_entries(scope.allow); }

bool url_allowed(std::string_view url, const Scope& scope) {
    return url_allowed(url, url_entries(scope.allow)) && !url_allowed(url, url_entries(scope.deny));
}

}  // namespace webshell::plugins
