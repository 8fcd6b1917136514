/*
 * Tests the install status record and its JSON text against a scratch machine layout. The cases
 * cover which entries under the Adobe folder count as After Effects versions and in what order,
 * and when templates, the extension and a plugin count as installed. They also cover how APPDATA
 * becomes the CEP extensions folder and what path_exists reports. Each case builds files, then
 * reads check_status, cep_extensions_dir or path_exists.
 */
#include "engine/status.hpp"

#include "support.hpp"
#include "win/utf.hpp"

#include <windows.h>

namespace {

using namespace enginetest;

class Status : public MachinePaths {};

// Runs a fresh status check on each call, so the text reflects the files at that moment.
std::string status_text() { return engine::write_install_status(engine::check_status()); }

TEST_F(Status, ListsAfterEffectsEntriesInCodePointOrder) {
    for (const wchar_t* name : {L"Adobe After Effects 2025", L"Adobe After Effects 2024 (Beta)", L"Adobe After Effects 2024",
                                L"Adobe After Effects (Beta)", L"Adobe After Effects", L"Adobe After EffectsX",
                                L"Adobe After Effects Adobe After Effects 2024", L"Adobe Illustrator 2024",
                                L"Adobe Photoshop 2024",
                                // U+FF21 and U+1F600: UTF-16 unit order would put the second first.
                                L"Adobe After Effects \xFF21", L"Adobe After Effects \xD83D\xDE00"}) {
        fs::create_directories(kAdobe / name);
    }
    // A file counts too: it appears as an entry whose version is notes.txt.
    write_file(kAdobe / L"Adobe After Effects notes.txt", "not a folder");
    // Kelvarion.aex in the 2025 Plug-ins folder marks that entry installed.
    write_file(kAdobe / L"Adobe After Effects 2025" / L"Support Files" / L"Plug-ins" / L"Kelvarion.aex", "x");
    fs::create_directories(kAdobe / L"Adobe After Effects 2024" / L"Support Files" / L"Plug-ins");
    // A plugin one folder too high does not count, so 2024 stays false.
    write_file(kAdobe / L"Adobe After Effects 2024" / L"Support Files" / L"Kelvarion.aex", "in the wrong folder");

    const std::string P = R"(C:\\Program Files\\Adobe\\)";
    const std::string S = R"(\\Support Files\\Plug-ins)";
    // In the expected records, every "Adobe After Effects " is removed from the name to give the
    // version, so the doubled name gives 2024. Names without that text followed by a space keep
    // the whole name.
    auto ae = [&](const std::string& name, const std::string& version, bool installed) {
        return R"({"name":")" + name + R"(","version":")" + version + R"(","plugins_path":")" + P + name + S +
               R"(","plugin_installed":)" + (installed ? "true" : "false") + "}";
    };
    // Code point order puts the bare name first, "(" before digits, "2024" before "2024 (Beta)",
    // and "X" after every space-led name. The two names given by their UTF-8 bytes follow that
    // same order.
    const std::string expected =
        R"({"aegp_folder":false,"templates_installed":false,"extension_installed":false,"ae_versions":[)" +
        ae("Adobe After Effects", "Adobe After Effects", false) + "," +
        ae("Adobe After Effects (Beta)", "(Beta)", false) + "," +
        ae("Adobe After Effects 2024", "2024", false) + "," +
        ae("Adobe After Effects 2024 (Beta)", "2024 (Beta)", false) + "," +
        ae("Adobe After Effects 2025", "2025", true) + "," +
        ae("Adobe After Effects Adobe After Effects 2024", "2024", false) + "," +
        ae("Adobe After Effects notes.txt", "notes.txt", false) + "," +
        ae("Adobe After Effects \xEF\xBC\xA1", "\xEF\xBC\xA1", false) + "," +
        ae("Adobe After Effects \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false) + "," +
        ae("Adobe After EffectsX", "Adobe After EffectsX", false) + R"(],"is_admin":true})";
    EXPECT_EQ(status_text(), expected);
}

TEST_F(Status, NoAfterEffectsFound) {
    const std::string none =
        R"({"aegp_folder":false,"templates_installed":false,"extension_installed":false,"ae_versions":[],"is_admin":true})";
    EXPECT_EQ(status_text(), none) << "no Adobe folder";

    // The filter is case-sensitive; the file system is not, so this name
    // gets a run of its own.
    for (const wchar_t* name : {L"ADOBE AFTER EFFECTS 2024", L"Adobe Illustrator 2024", L"Adobe Photoshop 2024", L"Adobe After Effect"}) {
        fs::create_directories(kAdobe / name);
    }
    // Upper case, other products and the singular "Effect" are all skipped.
    EXPECT_EQ(status_text(), none) << "no entry taken";

    remove_tree(kAdobe);
    // An Adobe path that is a file gives an empty list, not an error.
    write_file(kAdobe, "a file, not a folder");
    EXPECT_EQ(status_text(), none) << "Adobe is a file";
}

TEST_F(Status, TemplatesNeedBothCountingFiles) {
    struct Case {
        const char* what;
        std::vector<const wchar_t*> files;  // in C:\AEGP
        bool aegp_file;
        bool aegp, templates;
    };
    // templates_installed needs both dreb_batch_template.aepx and nested_group_template.aepx; the
    // _1000 file and Kelvarion.aex do not count. aegp_folder is true even when C:\AEGP is a file.
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"empty folder", {L"img_export\\keep"}, false, true, false},
        {"dreb only", {L"dreb_batch_template.aepx", L"dreb_batch_template_1000.aepx"}, false, true, false},
        {"nested only", {L"nested_group_template.aepx", L"Kelvarion.aex"}, false, true, false},
        {"both", {L"dreb_batch_template.aepx", L"nested_group_template.aepx"}, false, true, true},
        {"C:\\AEGP is a file", {}, true, true, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case because cases only add files.
        remove_tree(kAegp);
        if (c.aegp_file) write_file(kAegp, "file");
        for (const wchar_t* file : c.files) write_file(kAegp / file, "t");
        const auto status = engine::check_status();
        EXPECT_EQ(status.aegp_folder, c.aegp) << c.what;
        EXPECT_EQ(status.templates_installed, c.templates) << c.what;
    }
}

TEST_F(Status, ExtensionNeedsManifestUnderAppData) {
    EXPECT_FALSE(engine::check_status().extension_installed);
    fs::create_directories(kCep / L"Mirovalde" / L"CSXS");
    EXPECT_FALSE(engine::check_status().extension_installed) << "folder without manifest";
    write_file(kCep / L"Mirovalde" / L"CSXS" / L"manifest.xml", "<m/>");
    EXPECT_TRUE(engine::check_status().extension_installed);

    // The rest of the record does not depend on APPDATA.
    fs::create_directories(kAdobe / L"Adobe After Effects 2024");
    write_file(kAegp / L"dreb_batch_template.aepx", "t");
    write_file(kAegp / L"nested_group_template.aepx", "t");
    ::SetEnvironmentVariableW(L"APPDATA", nullptr);
    const auto status = engine::check_status();
    EXPECT_FALSE(status.extension_installed);
    EXPECT_TRUE(status.aegp_folder);
    EXPECT_TRUE(status.templates_installed);
    ASSERT_EQ(status.ae_versions.size(), 1u);
    EXPECT_EQ(status.ae_versions[0].version, "2024");
}

TEST_F(Status, CepExtensionsDir) {
    struct Case {
        const wchar_t* appdata;  // nullptr: unset
        std::optional<std::wstring> expected;
    };
    // A trailing backslash is not doubled, and a UNC root counts as absolute. Unset,
    // invalid-Unicode or relative values give no folder.
    const Case cases[] = {
        {L"C:\\users\\me\\AppData\\Roaming", L"C:\\users\\me\\AppData\\Roaming\\Adobe\\CEP\\extensions"},
        {L"C:\\users\\me\\AppData\\Roaming\\", L"C:\\users\\me\\AppData\\Roaming\\Adobe\\CEP\\extensions"},
        {L"C:\\Instala\x00E7\x00E3o", L"C:\\Instala\x00E7\x00E3o\\Adobe\\CEP\\extensions"},
        {L"\\\\server\\share\\Roaming", L"\\\\server\\share\\Roaming\\Adobe\\CEP\\extensions"},
        {nullptr, std::nullopt},
        {L"C:\\bad\xD800name", std::nullopt},  // an unpaired surrogate is not valid Unicode
        // Not absolute: each would be resolved against the current folder or drive.
        {L"", std::nullopt},
        {L"AppData\\Roaming", std::nullopt},
        {L"C:AppData\\Roaming", std::nullopt},
        {L"\\AppData\\Roaming", std::nullopt},
    };
    for (const auto& c : cases) {
        ::SetEnvironmentVariableW(L"APPDATA", c.appdata);
        const auto dir = engine::cep_extensions_dir();
        // Stops the case before the expected value is dereferenced when presence differs.
        ASSERT_EQ(dir.has_value(), c.expected.has_value()) << (c.appdata ? win::to_utf8(c.appdata) : "unset");
        if (dir) {
            EXPECT_EQ(dir->native(), *c.expected);
        }
    }
}

TEST_F(Status, ExistsTestCountsFilesAndFoldersAlike) {
    write_file(kScratch / L"file.txt", "x");
    fs::create_directories(kScratch / L"folder");
    EXPECT_TRUE(engine::path_exists(kScratch / L"file.txt"));
    EXPECT_TRUE(engine::path_exists(kScratch / L"folder"));
    EXPECT_FALSE(engine::path_exists(kScratch / L"missing"));
    // A path below a file is false rather than an error, as is a name with disallowed characters.
    EXPECT_FALSE(engine::path_exists(kScratch / L"file.txt" / L"below"));
    EXPECT_FALSE(engine::path_exists(L"C:\\bad<name>?"));
    // Held open without sharing: the attributes can still be read.
    HANDLE held = ::CreateFileW((kScratch / L"file.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Held without sharing, the file still reads as present.
    EXPECT_TRUE(engine::path_exists(kScratch / L"file.txt"));
    ::CloseHandle(held);
}

}  // namespace
