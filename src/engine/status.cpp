#include "engine/status.hpp"

#include "engine/elevation.hpp"
#include "engine/sys_win.hpp"
#include "win/system_text.hpp"
#include "win/utf.hpp"

#include <algorithm>

namespace engine {
namespace {

const std::filesystem::path kAegpFolder = L"C:\\AEGP";
const std::filesystem::path kAdobeFolder = L"C:\\Program Files\\Adobe";
constexpr std::string_view kNameFilter = "Adobe After Effects";
constexpr std::string_view kVersionCut = "Adobe After Effects ";

bool valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive with its root (C:\…) or a UNC path (\\server\share…). Anything
// else (empty, "Roaming", "C:Roaming", "\Roaming") would be resolved against
// the current folder or drive and put the panel wherever that happens to be.
// Not std::filesystem::path::is_absolute: libstdc++'s answers false for UNC.
bool absolute_path(std::wstring_view text) {
    if (text.size() < 3) return false;
    const bool drive = ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
                       text[1] == L':' && separator(text[2]);
    const bool unc = separator(text[0]) && separator(text[1]) && !separator(text[2]);
    return drive || unc;
}

std::string dump(const nlohmann::ordered_json& json) {
    // Texts come from lossy conversions and are valid UTF-8; replacing keeps
    // the writer from throwing all the same.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json ae_version_json(const AeVersion& version) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = version.name;
    json["version"] = version.version;
    json["plugins_path"] = version.plugins_path;
    json["plugin_installed"] = version.plugin_installed;
    return json;
}

nlohmann::ordered_json install_status_json(const InstallStatus& status) {
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const auto& version : status.ae_versions) versions.push_back(ae_version_json(version));
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["aegp_folder"] = status.aegp_folder;
    json["templates_installed"] = status.templates_installed;
    json["extension_installed"] = status.extension_installed;
    json["ae_versions"] = std::move(versions);
    json["is_admin"] = status.is_admin;
    return json;
}

std::string write_install_status(const InstallStatus& status) { return dump(install_status_json(status)); }

bool path_exists(const std::filesystem::path& path) { return sys::exists(path); }

std::optional<std::filesystem::path> cep_extensions_dir() {
    auto appdata = win::environment_variable(L"APPDATA");
    if (!appdata || !valid_utf16(*appdata)) return std::nullopt;
    if (!absolute_path(*appdata)) return std::nullopt;
    return std::filesystem::path(*appdata) / L"Adobe" / L"CEP" / L"extensions";
}

bool compare_entries_by_name(const NamedEntry& a, const NamedEntry& b) {
    // std::string compares as unsigned bytes: UTF-8 byte order, which is code
    // point order (UTF-16 unit order is not, above U+FFFF).
    return a.name < b.name;
}

void sort_entries_by_file_name(std::vector<NamedEntry>& entries) {
    if (entries.size() < 2) return;
    std::stable_sort(entries.begin(), entries.end(), compare_entries_by_name);
}

std::string version_from_name(std::string_view name) {
    std::string version;
    version.reserve(name.size());
    std::size_t from = 0;
    for (std::size_t at = name.find(kVersionCut); at != std::string_view::npos; at = name.find(kVersionCut, from)) {
        version.append(name.substr(from, at - from));
        from = at + kVersionCut.size();
    }
    version.append(name.substr(from));
    return version;
}

std::vector<AeVersion> detect_ae_versions() {
    auto listing = sys::list_dir(kAdobeFolder);
    if (!listing) return {};

    // An entry that cannot be read ends the listing early; what was read counts.
    std::vector<NamedEntry> entries;
    entries.reserve(listing->entries.size());
    for (const auto& entry : listing->entries) {
        entries.push_back({kAdobeFolder / entry.name, win::to_utf8(entry.name)});
    }
    sort_entries_by_file_name(entries);

    std::vector<AeVersion> versions;
    for (const auto& entry : entries) {
        // Files are taken too: only the name decides.
        if (!entry.name.starts_with(kNameFilter)) continue;
        const std::filesystem::path plugins = entry.path / L"Support Files" / L"Plug-ins";
        versions.push_back({entry.name, version_from_name(entry.name), win::to_utf8(plugins.native()),
                            path_exists(plugins / L"Kelvarion.aex")});
    }
    return versions;
}

InstallStatus check_status() {
    InstallStatus status;
    if (auto cep = cep_extensions_dir()) {
        status.extension_installed = path_exists(*cep / L"Mirovalde" / L"CSXS" / L"manifest.xml");
    }
    status.aegp_folder = path_exists(kAegpFolder);
    status.templates_installed = path_exists(kAegpFolder / L"dreb_batch_template.aepx") &&
                                 path_exists(kAegpFolder / L"nested_group_template.aepx");
    status.ae_versions = detect_ae_versions();
    status.is_admin = is_running_as_admin();
    return status;
}

}  // namespace engine
