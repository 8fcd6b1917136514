#pragma once
// What is installed on this PC: the status record the page draws, and the
// presence tests the installers share with it.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct AeVersion {
    std::string name;
    std::string version;
    std::string plugins_path;
    bool plugin_installed = false;
};

struct InstallStatus {
    bool aegp_folder = false;
    bool templates_installed = false;
    bool extension_installed = false;
    std::vector<AeVersion> ae_versions;
    bool is_admin = false;
};

// Keys in the record's fixed order.
[[nodiscard]] nlohmann::ordered_json install_status_json(const InstallStatus& status);
[[nodiscard]] nlohmann::ordered_json ae_version_json(const AeVersion& version);
// Compact JSON text.
[[nodiscard]] std::string write_install_status(const InstallStatus& status);

// Looks at the file system, the environment and the token afresh. Never fails.
[[nodiscard]] InstallStatus check_status();

// <APPDATA>\Adobe\CEP\extensions; none when APPDATA is unset, not valid
// UTF-16 or not an absolute path (empty included). The folder need not exist.
[[nodiscard]] std::optional<std::filesystem::path> cep_extensions_dir();

// The exists test: the system can read the path's attributes, links
// followed. Any failure counts as absent; files and folders alike.
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

// The After Effects entries of C:\Program Files\Adobe, sorted by name.
[[nodiscard]] std::vector<AeVersion> detect_ae_versions();

// One entry of a listing, with its name as text (lossy).
struct NamedEntry {
    std::filesystem::path path;
    std::string name;
};

// Byte order of the UTF-8 names (= code point order), case-sensitive.
[[nodiscard]] bool compare_entries_by_name(const NamedEntry& a, const NamedEntry& b);
// Stable sort with compare_entries_by_name.
void sort_entries_by_file_name(std::vector<NamedEntry>& entries);

// `name` with every "Adobe After Effects " cut out, left to right.
[[nodiscard]] std::string version_from_name(std::string_view name);

}  // namespace engine
