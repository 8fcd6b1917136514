#include "engine/installers.hpp"

#include "engine/elevation.hpp"
#include "engine/status.hpp"
#include "engine/sys_win.hpp"
#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <array>

namespace engine {
namespace {

const std::filesystem::path kAegpFolder = L"C:\\AEGP";

// Copied in this order; the status looks at two of them.
constexpr std::array<const wchar_t*, 5> kTemplateFiles = {
    L"Kelvarion.aex",
    L"dreb_batch_template.aepx",
    L"dreb_batch_template_1000.aepx",
    L"nested_group_template.aepx",
    L"nested_group_template_1000.aepx",
};

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// `aeVersion` goes into a path below C:\Program Files\Adobe, which the
// elevated process may write to: it has to stay one folder-name part, so
// nothing it holds can lead the copy to another folder. A NUL would cut the
// path short where Windows reads it.
bool plain_name_part(std::string_view text) {
    if (text == "." || text == "..") return false;
    return text.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

}  // namespace

std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto made = sys::create_dir_all(to); !made) return std::unexpected(win::os_error_text(made.error()));
    // The listing is read whole and closed before anything is copied, so a
    // deep tree holds one open listing at a time.
    auto listing = sys::list_dir(from);
    if (!listing) return std::unexpected(win::os_error_text(listing.error()));

    for (const auto& entry : listing->entries) {
        const std::filesystem::path source = from / entry.name;
        const std::filesystem::path target = to / entry.name;
        const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          IsReparseTagNameSurrogate(entry.reparse_tag);
        if (folder && !link) {
            if (auto copied = copy_dir_recursive(source, target); !copied) return copied;
        } else if (auto copied = sys::copy_file(source, target); !copied) {
            return std::unexpected(win::os_error_text(copied.error()));
        }
    }
    if (listing->read_error != 0) return std::unexpected(win::os_error_text(listing->read_error));
    return {};
}

CommandResult install_templates(const webshell::CommandAppHandle& app) {
    if (auto made = sys::create_dir_all(kAegpFolder); !made) {
        return fail("Falha ao criar C:\\AEGP: " + win::os_error_text(made.error()));
    }
    if (auto made = sys::create_dir_all(kAegpFolder / L"img_export"); !made) {
        return fail("Falha ao criar img_export: " + win::os_error_text(made.error()));
    }
    auto resources = app.resource_dir();
    if (!resources) return fail("Resource dir error: " + resources.error());

    const std::filesystem::path payload = *resources / L"resources" / L"AEGP";
    for (const wchar_t* name : kTemplateFiles) {
        const std::filesystem::path source = payload / name;
        if (!path_exists(source)) return fail("Arquivo não encontrado no bundle: " + win::to_utf8(name));
        if (auto copied = sys::copy_file(source, kAegpFolder / name); !copied) {
            return fail("Erro ao copiar " + win::to_utf8(name) + ": " + win::os_error_text(copied.error()));
        }
    }
    return "Templates instalados com sucesso em C:\\AEGP!";
}

CommandResult install_extension(const webshell::CommandAppHandle& app) {
    auto cep = cep_extensions_dir();
    if (!cep) return fail("Não foi possível encontrar AppData/Roaming");
    const std::filesystem::path target = *cep / L"Mirovalde";

    auto resources = app.resource_dir();
    if (!resources) return fail("Resource dir error: " + resources.error());
    const std::filesystem::path source = *resources / L"resources" / L"Mirovalde";
    if (!path_exists(source)) return fail("Pasta Mirovalde não encontrada no bundle.");
    if (auto copied = copy_dir_recursive(source, target); !copied) {
        return fail("Erro ao instalar extensão: " + copied.error());
    }

    // CEP loads unsigned panels only in debug mode, one key per CEP version.
    // reg.exe's outcome is not looked at: a version it could not switch on
    // only means the panel stays hidden there. /f keeps it from prompting.
    const auto reg = sys::system_program(L"reg.exe");
    for (int n = 8; reg && n <= 18; ++n) {
        sys::run_discarding_output(*reg, {L"add", L"HKCU\\Software\\Adobe\\CSXS." + std::to_wstring(n), L"/v",
                                          L"PlayerDebugMode", L"/t", L"REG_SZ", L"/d", L"1", L"/f"});
    }
    return "Extensão Corvindle instalada com sucesso!";
}

CommandResult install_plugin(const webshell::CommandAppHandle& app, std::string_view ae_version) {
    if (!is_running_as_admin()) return fail("Precisa de permissão de administrador para instalar o plugin.");

    const std::string version(ae_version);
    const std::string path_text =
        "C:\\Program Files\\Adobe\\Adobe After Effects " + version + "\\Support Files\\Plug-ins";
    const std::filesystem::path target = win::to_utf16(path_text);
    if (!plain_name_part(ae_version) || !path_exists(target)) {
        return fail("Pasta de plugins não encontrada: " + path_text);
    }

    auto resources = app.resource_dir();
    if (!resources) return fail("Resource dir error: " + resources.error());
    // The source is not tested first: a missing one is a copy failure.
    const std::filesystem::path source = *resources / L"resources" / L"AEGP" / L"Kelvarion.aex";
    if (auto copied = sys::copy_file(source, target / L"Kelvarion.aex"); !copied) {
        return fail("Erro ao instalar plugin AE " + version + ": " + win::os_error_text(copied.error()));
    }
    return "Plugin instalado em After Effects " + version + "!";
}

std::vector<std::string> install_all(const webshell::CommandAppHandle& app, const std::vector<std::string>& ae_versions) {
    std::vector<std::string> lines;
    lines.reserve(ae_versions.size() + 2);
    auto line = [](const CommandResult& result, const std::string& failure_label) {
        return result ? "✓ " + *result : "✗ " + failure_label + ": " + result.error();
    };
    lines.push_back(line(install_templates(app), "Templates"));
    lines.push_back(line(install_extension(app), "Extensão"));
    for (const auto& version : ae_versions) {
        lines.push_back(line(install_plugin(app, version), "Plugin AE " + version));
    }
    return lines;
}

}  // namespace engine
