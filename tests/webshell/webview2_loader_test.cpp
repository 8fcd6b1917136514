// Finding the WebView2 runtime: channel order, HLKM before HKCU, entries
// without their DLL; once against a fake registry, once against the prefix's
// real one.
#include "webshell/webview2_loader.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

const std::wstring stable = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring beta = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring canary = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

struct FakeSystem {
    std::map<std::pair<HKEY, std::wstring>, std::wstring> values;  // (root, subkey) → EBWebView
    std::set<std::wstring> files;

    std::optional<webshell::RuntimeLocation> find() const {
        return webshell::find_runtime(
            [this](HKEY root, const std::wstring& subkey, const std::wstring& value) -> std::optional<std::wstring> {
                if (value != L"EBWebView") return std::nullopt;
                const auto it = values.find({root, subkey});
                if (it == values.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::wstring& path) { return files.count(path) > 0; });
    }
};

std::wstring dll_in(const std::wstring& folder) { return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"; }

TEST(FindRuntime, ChannelsInOrderMachineBeforeUserAndOnlyWhereTheDllExists) {
    const std::wstring a = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
    const std::wstring b = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.0";
    const std::wstring c = L"C:\\Canary\\Application\\125.0.0.0\\";
    {
        FakeSystem none;
        EXPECT_FALSE(none.find());
    }
    {
        FakeSystem s{{{{HKEY_CURRENT_USER, stable}, b}}, {dll_in(b)}};
        auto found = s.find();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->folder, b);
        EXPECT_EQ(found->version, L"121.0.1.0");
    }
    {
        FakeSystem s{{{{HKEY_LOCAL_MACHINE, stable}, a}, {{HKEY_CURRENT_USER, stable}, b}}, {dll_in(a), dll_in(b)}};
        EXPECT_EQ(s.find()->folder, a);  // the machine's install first
    }
    {
        // Stable is registered but its files are gone: Beta is next.
        FakeSystem s{{{{HKEY_LOCAL_MACHINE, stable}, a}, {{HKEY_CURRENT_USER, beta}, b}}, {dll_in(b)}};
        EXPECT_EQ(s.find()->folder, b);
    }
    {
        // A trailing backslash: the version is still the last component.
        FakeSystem s{{{{HKEY_LOCAL_MACHINE, canary}, c}, {{HKEY_LOCAL_MACHINE, beta}, L""}},
                     {L"C:\\Canary\\Application\\125.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"}};
        auto found = s.find();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->version, L"125.0.0.0");
    }
}

TEST(FindRuntime, ReadsTheRealRegistryInItsThirtyTwoBitView) {
    namespace fs = std::filesystem;
    ASSERT_FALSE(webshell::find_installed_runtime()) << "this prefix has a WebView2 runtime";

    const fs::path folder = fs::temp_directory_path() / "webshell-fake-runtime" / "130.0.1.2";
    fs::create_directories(folder / "EBWebView" / "x64");
    { std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a real DLL"; }

    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, stable.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.wstring();
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);

    const auto found = webshell::find_installed_runtime();
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, stable.c_str(), KEY_WOW64_32KEY, 0);
    std::error_code ec;
    fs::remove_all(folder.parent_path(), ec);

    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, value);
    EXPECT_EQ(found->version, L"130.0.1.2");
    EXPECT_FALSE(webshell::find_installed_runtime());
}

TEST(UserDataFolder, TheVariableWinsElseTheProgramsOwnFolder) {
    EXPECT_EQ(webshell::user_data_folder(std::wstring(L"C:\\ProgramData\\Corvindle_WebView2_Data"), L"C:\\x\\Corvindle.exe"),
              L"C:\\ProgramData\\Corvindle_WebView2_Data");
    EXPECT_EQ(webshell::user_data_folder(std::nullopt, L"C:\\x\\Corvindle.exe"), L"C:\\x\\Corvindle.WebView2");
    EXPECT_EQ(webshell::user_data_folder(std::wstring(), L"C:\\a.b\\setup"), L"C:\\a.b\\setup.WebView2");
}

}  // namespace
