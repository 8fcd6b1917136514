/*
 * Tests the engine's installers and install_all against the scratch machine layout from
 * MachinePaths. The installers put templates in C:\AEGP, copy the panel into the CEP folder under
 * APPDATA and set the CSXS debug-mode values, and copy the plugin into a version's Plug-ins
 * folder. FixtureApp points resource_dir at a payload that make_payload builds, and NoResourceApp
 * makes that lookup fail. Results are matched by exact message, or by prefix and OS code through
 * expect_os_failure. Files held open without sharing make copies fail part way. A planted reg.exe
 * and a non-elevated helper child cover the registry step and the administrator rule for plugins.
 */
#include "engine/installers.hpp"
#include "engine/status.hpp"

#include "support.hpp"
#include "win/handle.hpp"
#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <windows.h>

namespace {

using namespace enginetest;

// OS error texts: the fixed part and the code; the system's words vary.
void expect_os_failure(const engine::CommandResult& result, const std::string& prefix, std::optional<int> code) {
    // An ASSERT inside this helper returns only from the helper, and the calling test goes on. On
    // an unexpected success it streams the success text so the failure shows it.
    ASSERT_FALSE(result.has_value()) << *result;
    const std::string& text = result.error();
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    if (code) {
        // With a known code the text must end with exactly that code. For example, 32 requires the
        // tail " (os error 32)".
        EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(*code) + ")")) << text;
    } else {
        // Without a code, only the marker and the closing parenthesis are required, for failures
        // whose code is not fixed.
        EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(")")) << text;
    }
    EXPECT_GT(text.size(), prefix.size() + 12) << "system message missing: " << text;
}

// Opened without sharing: a copy onto it fails with a sharing violation.
win::unique_file hold(const fs::path& path) {
    // Share mode 0 refuses every other open while the returned handle lives, read_file included.
    // The caller releases it with reset or by leaving scope before reading the file back.
    win::unique_file file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file.valid()) << path.string();
    return file;
}

// Checks one key on each side of the 8 to 18 range the installer writes, so any debug-mode value
// at all counts as reg.exe having run.
bool any_debug_mode_key() {
    for (int n = 7; n <= 19; ++n) {
        if (registry_text(L"Software\\Adobe\\CSXS." + std::to_wstring(n), L"PlayerDebugMode")) return true;
    }
    return false;
}

// Folder for version "2024" built under the Adobe folder. The text form is how messages and status
// print it.
const fs::path kPlugins2024 = kAdobe / L"Adobe After Effects 2024" / L"Support Files" / L"Plug-ins";
const std::string kPlugins2024Text = "C:\\Program Files\\Adobe\\Adobe After Effects 2024\\Support Files\\Plug-ins";
// Message that install_plugin returns in a process that is not elevated.
constexpr const char* kNeedsAdmin = "Precisa de permissão de administrador para instalar o plugin.";

class Templates : public MachinePaths {};

TEST_F(Templates, CopiesFiveFilesAndReplacesThemOnSecondRun) {
    make_payload(payload_root(), "v1");
    write_file(kAegp / L"mine.aepx", "the user's own");
    FixtureApp app(payload_root());
    // make_payload writes each template as its name plus the tag, so the contents show which run
    // copied the file.
    EXPECT_EQ(engine::install_templates(app), "Templates instalados com sucesso em C:\\AEGP!");
    for (const char* name : kTemplateNames) EXPECT_EQ(read_file(kAegp / name), std::string(name) + " v1");
    EXPECT_TRUE(fs::is_directory(kAegp / L"img_export"));
    EXPECT_TRUE(engine::check_status().templates_installed);

    // A second payload tagged v2 shows that existing templates are overwritten, while mine.aepx,
    // which is not a template, stays untouched.
    make_payload(payload_root(), "v2");
    EXPECT_EQ(engine::install_templates(app), "Templates instalados com sucesso em C:\\AEGP!");
    for (const char* name : kTemplateNames) EXPECT_EQ(read_file(kAegp / name), std::string(name) + " v2");
    EXPECT_EQ(read_file(kAegp / L"mine.aepx"), "the user's own");
}

TEST_F(Templates, MissingPayloadFileStopsAfterTheEarlierOnes) {
    make_payload(payload_root());
    // With the fourth file of the set gone, the run must stop there and leave only what came
    // before it.
    fs::remove(payload_root() / L"resources" / L"AEGP" / L"nested_group_template.aepx");
    FixtureApp app(payload_root());
    EXPECT_EQ(engine::install_templates(app),
              std::unexpected(std::string("Arquivo não encontrado no bundle: nested_group_template.aepx")));
    // Kelvarion.aex, both dreb files and img_export exist, and no nested file was written, so the
    // copy ended at the missing source.
    EXPECT_EQ(names_in(kAegp), (std::vector<std::string>{"Kelvarion.aex", "dreb_batch_template.aepx",
                                                         "dreb_batch_template_1000.aepx", "img_export"}));
}

TEST_F(Templates, CopyFailureNamesTheFile) {
    make_payload(payload_root());
    write_file(kAegp / L"dreb_batch_template.aepx", "old");
    // Holding the first dreb target lets Kelvarion.aex through, then fails with the
    // sharing-violation code 32.
    auto held = hold(kAegp / L"dreb_batch_template.aepx");
    FixtureApp app(payload_root());
    expect_os_failure(engine::install_templates(app), "Erro ao copiar dreb_batch_template.aepx: ", 32);
    held.reset();
    EXPECT_EQ(read_file(kAegp / L"Kelvarion.aex"), "Kelvarion.aex v1");
    // The held file keeps "old", and the template after it is never written.
    EXPECT_EQ(read_file(kAegp / L"dreb_batch_template.aepx"), "old");
    EXPECT_FALSE(fs::exists(kAegp / L"dreb_batch_template_1000.aepx"));
}

TEST_F(Templates, FoldersAreMadeBeforeTheResourceFolderIsAsked) {
    // Both folders are made before resource_dir is called, so a folder failure wins even over an
    // app whose resource lookup fails.
    NoResourceApp no_resources;
    // C:\AEGP or img_export taken by a file: the folder cannot be made.
    write_file(kAegp, "file");
    // A file at C:\AEGP makes folder creation fail with ERROR_ALREADY_EXISTS, and the message
    // names the folder.
    expect_os_failure(engine::install_templates(no_resources), "Falha ao criar C:\\AEGP: ", ERROR_ALREADY_EXISTS);
    remove_tree(kAegp);
    write_file(kAegp / L"img_export", "file");
    expect_os_failure(engine::install_templates(no_resources), "Falha ao criar img_export: ", ERROR_ALREADY_EXISTS);
    remove_tree(kAegp);

    // With the paths clear the folders get made, and only then does the resource lookup fail.
    EXPECT_EQ(engine::install_templates(no_resources), std::unexpected(std::string("Resource dir error: unknown path")));
    EXPECT_TRUE(fs::is_directory(kAegp / L"img_export"));
}

class Extension : public MachinePaths {};

TEST_F(Extension, CopiesTreeKeepsForeignFilesAndSwitchesOnDebugMode) {
    make_payload(payload_root(), "new");
    const fs::path target = kCep / L"Mirovalde";
    write_file(target / L"index.html", "<html>old</html>");
    write_file(target / L"js" / L"user-settings.json", "{}");
    FixtureApp app(payload_root());

    EXPECT_EQ(engine::install_extension(app), "Extensão Corvindle instalada com sucesso!");
    EXPECT_EQ(read_file(target / L"CSXS" / L"manifest.xml"), "<manifest new/>");
    EXPECT_EQ(read_file(target / L"index.html"), "<html>new</html>");
    EXPECT_EQ(read_file(target / L"js" / L"lib" / L"main.js"), "main new");
    EXPECT_TRUE(fs::is_directory(target / L"empty"));
    // user-settings.json has no source in the payload, so the copy merges into the target folder
    // rather than replacing it.
    EXPECT_EQ(read_file(target / L"js" / L"user-settings.json"), "{}");
    EXPECT_TRUE(engine::check_status().extension_installed);

    // Exactly CSXS.8 through CSXS.18 get PlayerDebugMode "1". The keys on either side stay absent.
    for (int n = 8; n <= 18; ++n) {
        EXPECT_EQ(registry_text(L"Software\\Adobe\\CSXS." + std::to_wstring(n), L"PlayerDebugMode"), L"1") << n;
    }
    EXPECT_FALSE(registry_text(L"Software\\Adobe\\CSXS.7", L"PlayerDebugMode"));
    EXPECT_FALSE(registry_text(L"Software\\Adobe\\CSXS.19", L"PlayerDebugMode"));

    // A value already there is overwritten without a prompt.
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Adobe\\CSXS.12", L"PlayerDebugMode", REG_SZ, L"0", 4);
    EXPECT_EQ(engine::install_extension(app), "Extensão Corvindle instalada com sucesso!");
    EXPECT_EQ(registry_text(L"Software\\Adobe\\CSXS.12", L"PlayerDebugMode"), L"1");
}

TEST_F(Extension, FailuresBeforeTheRegistryStep) {
    make_payload(payload_root());
    FixtureApp app(payload_root());
    const fs::path panel = payload_root() / L"resources" / L"Mirovalde";

    ::SetEnvironmentVariableW(L"APPDATA", nullptr);
    EXPECT_EQ(engine::install_extension(app), std::unexpected(std::string("Não foi possível encontrar AppData/Roaming")));
    ::SetEnvironmentVariableW(L"APPDATA", kAppData.c_str());

    NoResourceApp no_resources;
    // A resource lookup failure is passed through with its own text.
    EXPECT_EQ(engine::install_extension(no_resources), std::unexpected(std::string("Resource dir error: unknown path")));

    remove_tree(panel);
    // A payload without the Mirovalde folder is reported by name.
    EXPECT_EQ(engine::install_extension(app), std::unexpected(std::string("Pasta Mirovalde não encontrada no bundle.")));

    // A file in place of the folder passes the exists test; the copy makes
    // the target folder, then cannot list the source.
    write_file(panel, "not a folder");
    // No code is pinned for listing a file as a folder. The target folder was already made and is
    // left empty.
    expect_os_failure(engine::install_extension(app), "Erro ao instalar extensão: ", std::nullopt);
    EXPECT_TRUE(fs::is_directory(kCep / L"Mirovalde"));
    EXPECT_TRUE(names_in(kCep / L"Mirovalde").empty());

    // A failure deep in the tree ends the copy.
    remove_tree(panel);
    make_payload(payload_root());
    write_file(kCep / L"Mirovalde" / L"js" / L"lib" / L"main.js", "old");
    {
        auto held = hold(kCep / L"Mirovalde" / L"js" / L"lib" / L"main.js");
        // A held main.js two levels down fails the copy with 32 and ends it there.
        expect_os_failure(engine::install_extension(app), "Erro ao instalar extensão: ", 32);
    }
    // The registry step runs only after a complete copy, so none of these failures set a CSXS key.
    EXPECT_FALSE(any_debug_mode_key()) << "reg.exe ran after a failure";
}

// Scratch folder that InCurrentFolder makes the process's current folder.
const fs::path kCurrent = kScratch / L"cwd";

// The test's current folder is kCurrent while it lives.
class InCurrentFolder {
public:
    InCurrentFolder() : previous_(fs::current_path()) {
        // Created first because switching to a missing folder throws.
        fs::create_directories(kCurrent);
        fs::current_path(kCurrent);
    }
    // Restores the saved folder so later tests do not run from kCurrent.
    ~InCurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// Copies of a program that only records that it ran, named reg.exe, beside
// this executable and in the current folder: the two places a search by
// name looks before the system folder.
class PlantedRegExe {
public:
    PlantedRegExe() {
        // engine_test_planted.exe is built beside the helper. Each copy overwrites any left from
        // an earlier run.
        const fs::path planted = helper_exe().parent_path() / L"engine_test_planted.exe";
        for (const auto& copy : copies()) fs::copy_file(planted, copy, fs::copy_options::overwrite_existing);
    }
    ~PlantedRegExe() {
        for (const auto& copy : copies()) {
            // Errors are ignored so a missing file cannot throw from a destructor.
            std::error_code ignored;
            fs::remove(copy, ignored);
            fs::remove(ran_marker(copy), ignored);
        }
    }
    static std::vector<fs::path> copies() { return {helper_exe().parent_path() / L"reg.exe", kCurrent / L"reg.exe"}; }
    // Same suffix the planted program appends to its own path when it runs.
    static fs::path ran_marker(const fs::path& copy) { return copy.native() + L".ran"; }

private:
    // Members are built before the constructor body and destroyed after the destructor body. So
    // kCurrent is made current before the copies are placed, and the old folder comes back only
    // after they are removed.
    InCurrentFolder in_current_;
};

TEST_F(Extension, RunsTheSystemsRegExeOnly) {
    make_payload(payload_root());
    FixtureApp app(payload_root());
    PlantedRegExe planted;
    // The copies do record a run when they are started.
    for (const auto& copy : PlantedRegExe::copies()) {
        // Running each copy directly proves it leaves a marker, so a missing marker later means it
        // was never started.
        EXPECT_EQ(run_child(copy, {"add"}).exit_code, 0u);
        EXPECT_TRUE(fs::exists(PlantedRegExe::ran_marker(copy))) << copy.string();
        fs::remove(PlantedRegExe::ran_marker(copy));
    }

    EXPECT_EQ(engine::install_extension(app), "Extensão Corvindle instalada com sucesso!");
    for (const auto& copy : PlantedRegExe::copies()) {
        // After a successful install, neither copy was started, yet the values below were set.
        EXPECT_FALSE(fs::exists(PlantedRegExe::ran_marker(copy))) << "a planted reg.exe ran: " << copy.string();
    }
    for (int n = 8; n <= 18; ++n) {
        EXPECT_EQ(registry_text(L"Software\\Adobe\\CSXS." + std::to_wstring(n), L"PlayerDebugMode"), L"1") << n;
    }
}

// Resolved against the current folder or drive, each of these values would
// find a panel there and install one there.
TEST_F(Extension, AppDataThatIsNotAnAbsolutePathCountsAsUnset) {
    make_payload(payload_root());
    FixtureApp app(payload_root());
    // kCurrent stays current for the whole test, so the relative cases resolve inside scratch.
    InCurrentFolder in_current;
    struct Case {
        const wchar_t* appdata;
        fs::path resolves_to;
    };
    // "C:Roaming" resolves against drive C's current folder, which is kCurrent. The rooted value
    // is expected at kScratch / Roaming.
    const Case cases[] = {
        {L"", kCurrent},
        {L"Roaming", kCurrent / L"Roaming"},
        {L"C:Roaming", kCurrent / L"Roaming"},
        {L"\\corvindle-test\\Roaming", kScratch / L"Roaming"},
    };
    for (const auto& c : cases) {
        const fs::path panel = c.resolves_to / L"Adobe" / L"CEP" / L"extensions" / L"Mirovalde";
        // A manifest at each resolved place means a wrongly resolved value would report the
        // extension as installed.
        write_file(panel / L"CSXS" / L"manifest.xml", "<m/>");
        ::SetEnvironmentVariableW(L"APPDATA", c.appdata);
        const std::string what = win::to_utf8(c.appdata);
        // Status and installer both treat the value as unset.
        EXPECT_FALSE(engine::check_status().extension_installed) << what;
        EXPECT_EQ(engine::install_extension(app),
                  std::unexpected(std::string("Não foi possível encontrar AppData/Roaming")))
            << what;
        // Only CSXS remains, so nothing was copied into the panel found there.
        EXPECT_EQ(names_in(panel), std::vector<std::string>{"CSXS"}) << what;
        // Removed for each case so one case's panel cannot satisfy the next.
        remove_tree(c.resolves_to / L"Adobe");
    }
    EXPECT_FALSE(any_debug_mode_key()) << "reg.exe ran";
}

class Plugin : public MachinePaths {};

TEST_F(Plugin, CopiesIntoTheVersionsPluginFolder) {
    make_payload(payload_root(), "new");
    write_file(kPlugins2024 / L"Kelvarion.aex", "old");
    write_file(kPlugins2024 / L"Other.aex", "other");
    FixtureApp app(payload_root());
    EXPECT_EQ(engine::install_plugin(app, "2024"), "Plugin instalado em After Effects 2024!");
    EXPECT_EQ(read_file(kPlugins2024 / L"Kelvarion.aex"), "Kelvarion.aex new");
    // Only Kelvarion.aex is replaced; other plugins in the folder stay.
    EXPECT_EQ(read_file(kPlugins2024 / L"Other.aex"), "other");
    // The single After Effects entry is 2024, and it now reads as installed.
    EXPECT_TRUE(engine::check_status().ae_versions.at(0).plugin_installed);
}

TEST_F(Plugin, MissingPluginFolderIsReportedWithItsPath) {
    make_payload(payload_root());
    fs::create_directories(kAdobe / L"Adobe After Effects 2024" / L"Support Files");
    FixtureApp app(payload_root());
    // The installer does not create Plug-ins, and Support Files stays empty.
    EXPECT_EQ(engine::install_plugin(app, "2024"),
              std::unexpected("Pasta de plugins não encontrada: " + kPlugins2024Text));
    EXPECT_TRUE(names_in(kAdobe / L"Adobe After Effects 2024" / L"Support Files").empty());

    // A version text that is not the folder's name part, as status reports
    // for "Adobe After EffectsX": the installer looks for another folder.
    fs::create_directories(kAdobe / L"Adobe After EffectsX" / L"Support Files" / L"Plug-ins");
    // The version is appended after "Adobe After Effects " even when it is a whole folder name, so
    // the built path names a folder that does not exist.
    EXPECT_EQ(engine::install_plugin(app, "Adobe After EffectsX"),
              std::unexpected(std::string("Pasta de plugins não encontrada: C:\\Program Files\\Adobe\\Adobe After "
                                          "Effects Adobe After EffectsX\\Support Files\\Plug-ins")));
}

TEST_F(Plugin, VersionThatLeavesItsFolderIsRefused) {
    make_payload(payload_root());
    FixtureApp app(payload_root());
    struct Case {
        std::string version;
        fs::path lands_in;  // where Windows would resolve the built path
    };
    // Each lands_in is created, so the resolved folder really exists. The installer must still
    // refuse rather than copy there.
    const Case cases[] = {
        {"..\\..\\Windows", kAdobe / L"Windows\\Support Files\\Plug-ins"},
        {"2024\\..\\..\\x", L"C:\\Program Files\\x\\Support Files\\Plug-ins"},
        {"2024/../../x", L"C:\\Program Files\\x\\Support Files\\Plug-ins"},
        // Windows drops trailing dots: "Adobe After Effects .." is "Adobe After Effects".
        {"..", kAdobe / L"Adobe After Effects\\Support Files\\Plug-ins"},
        {".", kAdobe / L"Adobe After Effects\\Support Files\\Plug-ins"},
        {"2024:stream", kPlugins2024},
        {std::string("2024\0\\..\\..\\x", 13), kPlugins2024},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.lands_in);
        // The message shows the built path as text, before any resolution by the system.
        const std::string built = "C:\\Program Files\\Adobe\\Adobe After Effects " + c.version + "\\Support Files\\Plug-ins";
        EXPECT_EQ(engine::install_plugin(app, c.version), std::unexpected("Pasta de plugins não encontrada: " + built));
        EXPECT_TRUE(names_in(c.lands_in).empty()) << c.version;
    }
    // The traversal is real: the first built path reaches its folder.
    EXPECT_TRUE(engine::path_exists(L"C:\\Program Files\\Adobe\\Adobe After Effects ..\\..\\Windows\\Support Files\\Plug-ins"));
}

TEST_F(Plugin, CopyFailures) {
    fs::create_directories(kPlugins2024);
    make_payload(payload_root());
    FixtureApp app(payload_root());

    NoResourceApp no_resources;
    // The resource lookup error is passed through with its text.
    EXPECT_EQ(engine::install_plugin(no_resources, "2024"), std::unexpected(std::string("Resource dir error: unknown path")));

    write_file(kPlugins2024 / L"Kelvarion.aex", "old");
    {
        auto held = hold(kPlugins2024 / L"Kelvarion.aex");
        // The failed copy leaves the held target with its old contents.
        expect_os_failure(engine::install_plugin(app, "2024"), "Erro ao instalar plugin AE 2024: ", 32);
    }
    EXPECT_EQ(read_file(kPlugins2024 / L"Kelvarion.aex"), "old");

    // The source is not tested first: its absence is the copy's own error.
    fs::remove(payload_root() / L"resources" / L"AEGP" / L"Kelvarion.aex");
    // ERROR_FILE_NOT_FOUND comes from copying the missing payload file.
    expect_os_failure(engine::install_plugin(app, "2024"), "Erro ao instalar plugin AE 2024: ", ERROR_FILE_NOT_FOUND);
}

class InstallAll : public MachinePaths {};

TEST_F(InstallAll, OneLinePerStepWhateverTheEarlierOnesGave) {
    make_payload(payload_root());
    fs::create_directories(kPlugins2024);
    // A file at C:\AEGP makes only the templates step fail.
    write_file(kAegp, "a file where the folder goes");
    FixtureApp app(payload_root());

    // Order is templates, then extension, then one line per version in the order given. The
    // repeated 2024 runs twice, and the unknown 2099 fails on its own line.
    const auto lines = engine::install_all(app, {"2024", "2099", "2024"});
    ASSERT_EQ(lines.size(), 5u);
    // Success lines are "✓ " plus the message. Failures are "✗ ", the step name, ": " and the
    // error.
    EXPECT_TRUE(lines[0].starts_with("✗ Templates: Falha ao criar C:\\AEGP: ")) << lines[0];
    EXPECT_EQ(lines[1], "✓ Extensão Corvindle instalada com sucesso!");
    EXPECT_EQ(lines[2], "✓ Plugin instalado em After Effects 2024!");
    EXPECT_EQ(lines[3], "✗ Plugin AE 2099: Pasta de plugins não encontrada: C:\\Program Files\\Adobe\\Adobe After "
                        "Effects 2099\\Support Files\\Plug-ins");
    EXPECT_EQ(lines[4], "✓ Plugin instalado em After Effects 2024!");

    remove_tree(kAegp);
    // An empty version list gives just the two fixed steps.
    EXPECT_EQ(engine::install_all(app, {}),
              (std::vector<std::string>{"✓ Templates instalados com sucesso em C:\\AEGP!",
                                        "✓ Extensão Corvindle instalada com sucesso!"}));

    NoResourceApp no_resources;
    // Each step looks up resources on its own, so each gets the lookup error.
    EXPECT_EQ(engine::install_all(no_resources, {"2024"}),
              (std::vector<std::string>{"✗ Templates: Resource dir error: unknown path",
                                        "✗ Extensão: Resource dir error: unknown path",
                                        "✗ Plugin AE 2024: Resource dir error: unknown path"}));
}

// Wine's processes are elevated; the filtered token of this process makes a
// real non-elevated child.
TEST_F(InstallAll, NotElevatedChildGetsTheElevationFailureOnly) {
    make_payload(payload_root());
    fs::create_directories(kPlugins2024);
    const std::string resources = payload_root().string();

    const auto plugin = run_child(helper_exe(), {"plugin", resources, "2024"}, true);
    EXPECT_EQ(plugin.exit_code, 0u);
    // Zero resource_dir calls shows the admin check comes before the lookup, and nothing was
    // copied.
    EXPECT_EQ(plugin.out, std::string("err:") + kNeedsAdmin + "\nresource_dir calls: 0");
    EXPECT_TRUE(names_in(kPlugins2024).empty());

    const auto all = run_child(helper_exe(), {"all", resources, "2024", "2025"}, true);
    EXPECT_EQ(all.exit_code, 0u);
    // Templates and the extension still install without elevation. Each plugin step fails with the
    // admin message, and the two lookups belong to the two non-plugin steps.
    EXPECT_EQ(all.out, "✓ Templates instalados com sucesso em C:\\AEGP!\n"
                       "✓ Extensão Corvindle instalada com sucesso!\n"
                       "✗ Plugin AE 2024: " + std::string(kNeedsAdmin) + "\n"
                       "✗ Plugin AE 2025: " + std::string(kNeedsAdmin) + "\n"
                       "resource_dir calls: 2");
    EXPECT_TRUE(names_in(kPlugins2024).empty());
}

}  // namespace
