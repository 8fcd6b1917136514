#include "engine/installers.hpp"
#include "engine/status.hpp"
#include "engine/sys_win.hpp"

#include "support.hpp"

#include <windows.h>

#include <algorithm>

namespace {

using namespace enginetest;

// 5 × 51 units: with the scratch folder in front, a folder past MAX_PATH.
fs::path deep_folder() {
    fs::path deep = kScratch / L"perfil";
    for (int i = 1; i <= 5; ++i) {
        deep /= L"Uma pasta de usu\x00E1rio com um nome bem comprido, parte " + std::to_wstring(i);
    }
    return deep;
}

// The tests' own reads and writes take the \\?\ form, so they do not rely on
// the limit being lifted for this process.
fs::path long_form(const fs::path& path) { return L"\\\\?\\" + path.native(); }

std::wstring forward(std::wstring path) {
    std::ranges::replace(path, L'\\', L'/');
    return path;
}

TEST(LongPaths, ExtendedFormFromTheLengthWhereLimitsBegin) {
    const std::wstring deep = deep_folder().native();
    const std::wstring below = deep.substr(2);  // without "C:"
    ASSERT_GT(deep.size(), 260u);
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\AEGP\\img_export", L"C:\\AEGP\\img_export"},
        {L"C:\\a\\..\\b/c", L"C:\\a\\..\\b/c"},  // short: left to the system
        {deep, L"\\\\?\\" + deep},
        // The prefix turns off the system's clean-up, so it is done first.
        {L"C:\\x\\..\\" + deep.substr(3) + L"/./js//lib", L"\\\\?\\" + deep + L"\\js\\lib"},
        {L"\\\\server\\share" + below, L"\\\\?\\UNC\\server\\share" + below},
        {L"\\\\?\\" + deep, L"\\\\?\\" + deep},
        // Already in device form: normalised, and left in that form.
        {L"//?/" + forward(deep), L"\\\\?\\" + deep},
        {L"//./" + forward(deep), L"\\\\.\\" + deep},
        {L"\\\\.\\" + deep, L"\\\\.\\" + deep},
        {L"\\\\.\\" + deep + L"\\x\\..\\y", L"\\\\.\\" + deep + L"\\y"},
        {L"\\\\?\\UNC\\server\\share" + below, L"\\\\?\\UNC\\server\\share" + below},
        // A UNC path with forward slashes is still a UNC path.
        {L"//server/share" + forward(below), L"\\\\?\\UNC\\server\\share" + below},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::sys::extended_path(c.path), c.expected) << fs::path(c.path).string();
}

// std::filesystem::remove_all never returns on a tree in the \\?\ form, and
// the plain path is past what it reaches on Windows.
void remove_long_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = dir + L"\\" + name;
            const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            if (folder) remove_long_tree(path);
            else if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(dir.c_str());
}

// A panel tree deep in a user profile, and a program installed deep too:
// sources and targets pass 300 units.
class DeepTree : public MachinePaths {
protected:
    void TearDown() override {
        remove_long_tree(long_form(deep_folder()));
        MachinePaths::TearDown();
    }
};

TEST_F(DeepTree, InstallersCopyAndCreateFoldersPastMaxPath) {
    const fs::path resources = deep_folder() / L"Programa";
    const fs::path appdata = deep_folder() / L"AppData" / L"Roaming";
    make_payload(long_form(resources), "deep");
    const fs::path panel = appdata / L"Adobe" / L"CEP" / L"extensions" / L"Mirovalde";
    ASSERT_GT((resources / L"resources" / L"Mirovalde" / L"js" / L"lib" / L"main.js").native().size(), 300u);
    ASSERT_GT((panel / L"js" / L"lib" / L"main.js").native().size(), 300u);
    ::SetEnvironmentVariableW(L"APPDATA", appdata.c_str());
    fs::create_directories(kAdobe / L"Adobe After Effects 2024" / L"Support Files" / L"Plug-ins");

    FixtureApp app(resources);
    EXPECT_EQ(engine::install_all(app, {"2024"}),
              (std::vector<std::string>{"✓ Templates instalados com sucesso em C:\\AEGP!",
                                        "✓ Extensão Corvindle instalada com sucesso!",
                                        "✓ Plugin instalado em After Effects 2024!"}));
    EXPECT_EQ(read_file(long_form(panel / L"js" / L"lib" / L"main.js")), "main deep");
    EXPECT_EQ(read_file(long_form(panel / L"CSXS" / L"manifest.xml")), "<manifest deep/>");
    EXPECT_TRUE(fs::is_directory(long_form(panel / L"empty")));
    EXPECT_EQ(read_file(kAegp / L"nested_group_template_1000.aepx"), "nested_group_template_1000.aepx deep");

    const auto status = engine::check_status();
    EXPECT_TRUE(status.extension_installed);
    EXPECT_TRUE(status.templates_installed);
    ASSERT_EQ(status.ae_versions.size(), 1u);
    EXPECT_TRUE(status.ae_versions[0].plugin_installed);
}

}  // namespace
