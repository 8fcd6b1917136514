/*
 * Answers the page's path commands. resolve_directory maps a folder name to a system or
 * per-application folder, and the other commands compute with std::filesystem on paths given as
 * UTF-8 text. Texts become paths through from_utf8 and go back through to_utf8, so a non-ASCII
 * name survives the trip through the wide Windows form; with_separators is applied only where a
 * command normalises or builds a path.
 */
#include "webshell/plugins/path.hpp"

#include "webshell/app_handle.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace webshell::plugins {
namespace {

using json = nlohmann::ordered_json;

// Building from a u8string tells std::filesystem the bytes are UTF-8, not text in the system code
// page.
std::filesystem::path from_utf8(std::string_view s) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string to_utf8(const std::filesystem::path& p) { return win::to_utf8(p.native()); }

// The returned string is freed whether or not the lookup succeeded; any failure answers "unknown
// path".
std::expected<std::filesystem::path, std::string> known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::expected<std::filesystem::path, std::string> out = std::unexpected(std::string("unknown path"));
    if (SUCCEEDED(hr) && raw) out = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);
    return out;
}

// On Windows make_preferred turns every '/' into '\'.
std::filesystem::path with_separators(std::filesystem::path p) { return p.make_preferred(); }

// Reads a list of path texts.
std::expected<std::vector<std::filesystem::path>, std::string> paths_arg(const Call& call) {
    // An argument that call.arg cannot read as a list of strings refuses the call with its error.
    const auto list = call.arg<std::vector<std::string>>("paths");
    if (!list) return std::unexpected(list.error());
    std::vector<std::filesystem::path> out;
    for (const auto& s : *list) out.push_back(from_utf8(s));
    return out;
}

}  // namespace

std::expected<std::filesystem::path, std::string> base_directory(std::string_view name, const std::filesystem::path& resource_dir,
                                                               std::string_view identifier) {
    // Per-application folders are a per-user base plus the identifier, such as
    // LocalAppData\identifier\logs for "applog".
    const auto app = [&](const KNOWNFOLDERID& id, const wchar_t* below = nullptr) -> std::expected<std::filesystem::path, std::string> {
        auto base = known_folder(id);
        if (!base) return base;
        auto p = *base / from_utf8(identifier);
        if (below) p /= below;
        return p;
    };
    if (name == "resource") return resource_dir;
    if (name == "exe") return executable_dir();
    if (name == "temp") {
        wchar_t buffer[MAX_PATH + 1];
        // n is the length without the terminator; more than MAX_PATH means the buffer was too
        // small. The answer ends in a separator, and parent_path drops it: "C:\Temp\" becomes
        // "C:\Temp".
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
        if (n == 0 || n > MAX_PATH) return std::unexpected(std::string("unknown path"));
        return std::filesystem::path(std::wstring(buffer, n)).parent_path();
    }
    if (name == "home") return known_folder(FOLDERID_Profile);
    // "config" and "data" name the same folder, as do "localdata" and "cache".
    if (name == "config" || name == "data") return known_folder(FOLDERID_RoamingAppData);
    if (name == "localdata" || name == "cache") return known_folder(FOLDERID_LocalAppData);
    if (name == "desktop") return known_folder(FOLDERID_Desktop);
    if (name == "document") return known_folder(FOLDERID_Documents);
    if (name == "download") return known_folder(FOLDERID_Downloads);
    if (name == "picture") return known_folder(FOLDERID_Pictures);
    if (name == "video") return known_folder(FOLDERID_Videos);
    if (name == "audio") return known_folder(FOLDERID_Music);
    if (name == "public") return known_folder(FOLDERID_Public);
    if (name == "template") return known_folder(FOLDERID_Templates);
    if (name == "font") return known_folder(FOLDERID_Fonts);
    if (name == "appconfig" || name == "appdata") return app(FOLDERID_RoamingAppData);
    if (name == "applocaldata" || name == "appcache") return app(FOLDERID_LocalAppData);
    if (name == "applog") return app(FOLDERID_LocalAppData, L"logs");
    return std::unexpected(std::string("unknown path"));
}

Plugin path_plugin(std::filesystem::path resource_dir, std::string identifier) {
    Plugin p{"path", {}};
    p.commands.emplace("resolve_directory", [resource_dir, identifier](Call call, const Caller&) {
        const auto name = call.arg<std::string>("directory");
        if (!name) return call.reject(name.error());
        auto dir = base_directory(*name, resource_dir, identifier);
        if (!dir) return call.reject(dir.error());
        // A missing or empty "path" answers the folder itself; by std::filesystem's /=, an
        // absolute rest replaces the folder instead of joining it.
        if (const auto rest = call.arg<std::string>("path"); rest && !rest->empty()) *dir /= from_utf8(*rest);
        call.resolve(to_utf8(with_separators(*dir)));
    });
    p.commands.emplace("resolve", [](Call call, const Caller&) {
        const auto paths = paths_arg(call);
        if (!paths) return call.reject(paths.error());
        std::error_code ec;
        // If the current folder cannot be read, out starts empty. A later absolute part replaces
        // what came before: ["a", "C:\b", "c"] gives "C:\b\c".
        std::filesystem::path out = std::filesystem::current_path(ec);
        for (const auto& part : *paths) out /= part;
        call.resolve(to_utf8(with_separators(out.lexically_normal())));
    });
    p.commands.emplace("normalize", [](Call call, const Caller&) {
        const auto path = call.arg<std::string>("path");
        if (!path) return call.reject(path.error());
        // Example: "C:/a/./b/../c" becomes "C:\a\c"; ".." is resolved on the text alone, not on
        // the disk.
        call.resolve(to_utf8(with_separators(from_utf8(*path)).lexically_normal()));
    });
    p.commands.emplace("join", [](Call call, const Caller&) {
        const auto paths = paths_arg(call);
        if (!paths) return call.reject(paths.error());
        // An empty list answers an empty string.
        std::filesystem::path out;
        for (const auto& part : *paths) out /= part;
        call.resolve(to_utf8(with_separators(out).lexically_normal()));
    });
    p.commands.emplace("dirname", [](Call call, const Caller&) {
        const auto path = call.arg<std::string>("path");
        if (!path) return call.reject(path.error());
        const auto p = from_utf8(*path);
        // Refuses a root alone such as "C:\", which has no relative part, and a bare name such as
        // "a.txt", which has no parent; "C:\a\b" gives "C:\a".
        if (!p.has_relative_path() || !p.has_parent_path()) return call.reject("path has no parent: " + *path);
        call.resolve(to_utf8(p.parent_path()));
    });
    p.commands.emplace("extname", [](Call call, const Caller&) {
        const auto path = call.arg<std::string>("path");
        if (!path) return call.reject(path.error());
        // The extension starts at the last '.', so "x.tar.gz" answers "gz"; a name such as
        // ".profile" has none and is refused.
        const auto ext = from_utf8(*path).extension();
        if (ext.empty()) return call.reject("path has no extension: " + *path);
        call.resolve(to_utf8(ext).substr(1));
    });
    p.commands.emplace("basename", [](Call call, const Caller&) {
        const auto path = call.arg<std::string>("path");
        if (!path) return call.reject(path.error());
        // A path ending in a separator has an empty file name and is refused.
        std::string name = to_utf8(from_utf8(*path).filename());
        if (name.empty()) return call.reject("path has no file name: " + *path);
        // The suffix is cut only when it is shorter than the name: "a.txt" with ".txt" gives "a",
        // but ".txt" with ".txt" stays whole.
        if (const auto ext = call.arg<std::string>("ext"); ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
            name.resize(name.size() - ext->size());
        call.resolve(name);
    });
    p.commands.emplace("is_absolute", [](Call call, const Caller&) {
        const auto path = call.arg<std::string>("path");
        if (!path) return call.reject(path.error());
        // On Windows a path is absolute only with both a drive and a root separator: "C:\a" is,
        // "\a" and "C:a" are not.
        call.resolve(from_utf8(*path).is_absolute());
    });
    return p;
}

}  // namespace webshell::plugins
