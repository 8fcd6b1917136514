// Finding the WebView2 runtime: channel order, HKLM before HKCU, entries
// without their DLL, only HKLM for an elevated process; against a fake
// registry, and against the prefix's real one (where every process is
// elevated).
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

    std::optional<webshell::RuntimeLocation> find(bool elevated = false) const {
        return webshell::find_runtime(
            [this](HKEY root, const std::wstring& subkey, const std::wstring& value) -> std::optional<std::wstring> {
                if (value != L"EBWebView") return std::nullopt;
                const auto it = values.find({root, subkey});
                if (it == values.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::wstring& path) { return files.count(path) > 0; }, elevated);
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

TEST(FindRuntime, AnElevatedProcessTakesOnlyTheMachinesEntries) {
    const std::wstring machine = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
    const std::wstring user = L"C:\\Users\\u\\AppData\\Local\\Planted\\121.0.0.0";
    struct Case {
        const char* what;
        FakeSystem system;
        std::wstring normal;    // the folder found by a normal process ("" for none)
        std::wstring elevated;  // and by an elevated one
    };
    const Case cases[] = {
        {"a per-user runtime only", {{{{HKEY_CURRENT_USER, stable}, user}}, {dll_in(user)}}, user, L""},
        {"per-user Stable, per-machine Beta",
         {{{{HKEY_CURRENT_USER, stable}, user}, {{HKEY_LOCAL_MACHINE, beta}, machine}}, {dll_in(user), dll_in(machine)}},
         user,
         machine},
        {"both in Stable",
         {{{{HKEY_LOCAL_MACHINE, stable}, machine}, {{HKEY_CURRENT_USER, stable}, user}}, {dll_in(machine), dll_in(user)}},
         machine,
         machine},
        {"the machine's entry without its DLL",
         {{{{HKEY_LOCAL_MACHINE, stable}, machine}, {{HKEY_CURRENT_USER, canary}, user}}, {dll_in(user)}},
         user,
         L""},
        {"a per-machine Canary only", {{{{HKEY_LOCAL_MACHINE, canary}, machine}}, {dll_in(machine)}}, machine, machine},
        {"nothing", {}, L"", L""},
    };
    for (const Case& c : cases) {
        for (const bool elevated : {false, true}) {
            const auto found = c.system.find(elevated);
            const std::wstring& expected = elevated ? c.elevated : c.normal;
            EXPECT_EQ(found ? found->folder : L"", expected) << c.what << (elevated ? ", elevated" : ", normal");
        }
    }
}

// A runtime entry written into the prefix's registry in the 32-bit view, with
// a stand-in DLL file; removed again when the object goes.
class PlantedRuntime {
public:
    PlantedRuntime(HKEY root, const std::filesystem::path& folder) : root_(root), folder_(folder) {
        std::filesystem::create_directories(folder / "EBWebView" / "x64");
        { std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a real DLL"; }
        HKEY key = nullptr;
        written_ = ::RegCreateKeyExW(root, stable.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) ==
                   ERROR_SUCCESS;
        if (!written_) return;
        const std::wstring value = folder.wstring();
        written_ = ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    ~PlantedRuntime() {
        ::RegDeleteKeyExW(root_, stable.c_str(), KEY_WOW64_32KEY, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    [[nodiscard]] bool written() const { return written_; }

private:
    HKEY root_;
    std::filesystem::path folder_;
    bool written_ = false;
};

TEST(FindRuntime, ReadsTheRealRegistryInItsThirtyTwoBitViewAndAsElevatedOnlyTheMachinesPart) {
    namespace fs = std::filesystem;
    ASSERT_FALSE(webshell::find_installed_runtime()) << "this prefix has a WebView2 runtime";
    ASSERT_TRUE(webshell::process_is_elevated()) << "Wine's processes are elevated";
    const fs::path root = fs::temp_directory_path() / "webshell-fake-runtime";
    {
        PlantedRuntime per_user(HKEY_CURRENT_USER, root / "121.0.0.0");
        ASSERT_TRUE(per_user.written());
        EXPECT_FALSE(webshell::find_installed_runtime()) << "a per-user entry counted in an elevated process";
    }
    std::optional<webshell::RuntimeLocation> found;
    {
        PlantedRuntime per_machine(HKEY_LOCAL_MACHINE, root / "130.0.1.2");
        ASSERT_TRUE(per_machine.written());
        found = webshell::find_installed_runtime();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, (root / "130.0.1.2").wstring());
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
