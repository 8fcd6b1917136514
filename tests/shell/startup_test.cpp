// Start-up's own steps: the 8 MiB start-up thread, its faults, the data
// folder and the variable that points the web view at it.
#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

TEST(StartupThread, RunsTheBodyOnAThreadWithAnEightMebibyteStack) {
    ULONG_PTR low = 0, high = 0;
    DWORD body_thread = 0;
    auto result = shell::run_on_startup_thread([&] {
        ::GetCurrentThreadStackLimits(&low, &high);
        body_thread = ::GetCurrentThreadId();
        // Use a good part of it: more than the default 2 MiB would hold.
        volatile char big[3 * 1024 * 1024];
        big[0] = 1;
        big[sizeof big - 1] = big[0];
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(high - low, 8u * 1024 * 1024);
    EXPECT_NE(body_thread, ::GetCurrentThreadId());
}

TEST(StartupThread, AThrowingBodyOrAnEndedThreadIsAFault) {
    auto thrown = shell::run_on_startup_thread([] { throw std::runtime_error("no context"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().kind, shell::StartupThreadFailure::Kind::faulted);

    auto odd = shell::run_on_startup_thread([] { throw 42; });
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().kind, shell::StartupThreadFailure::Kind::faulted);

    auto ended = shell::run_on_startup_thread([] { ::ExitThread(101); });
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind, shell::StartupThreadFailure::Kind::faulted);
}

TEST(WebViewDataFolder, IsCreatedAndTheVariableHoldsExactlyItsPath) {
    namespace fs = std::filesystem;
    const fs::path folder(shell::webview_data_folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    shell::prepare_webview_data_folder();
    EXPECT_TRUE(fs::is_directory(folder));
    shell::prepare_webview_data_folder();  // present: unchanged, no error
    EXPECT_TRUE(fs::is_directory(folder));
    // A file in its place stays; start-up goes on.
    fs::remove_all(folder, ec);
    { std::ofstream(folder) << "a file"; }
    shell::prepare_webview_data_folder();
    EXPECT_TRUE(fs::is_regular_file(folder));
    fs::remove(folder, ec);

    ASSERT_TRUE(shell::set_webview_data_variable().has_value());
    wchar_t value[MAX_PATH]{};
    ASSERT_GT(::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, MAX_PATH), 0u);
    EXPECT_STREQ(value, L"C:\\ProgramData\\Corvindle_WebView2_Data");
}

// Wine keeps no access lists (setting one answers success, reading it back
// shows Wine's own), so what the folder gets is checked as it is built:
// the process user's SID, Modify, inherited by files and folders, put
// before the entries the folder inherits, which stay as they were.
TEST(WebViewDataFolder, TheEntryLetsTheUserModifyEverythingInside) {
    const auto user = shell::current_user_sid();
    ASSERT_TRUE(user);
    const PSID user_sid = const_cast<std::byte*>(user->data());

    // An inherited entry as ProgramData hands one down: read for Everyone.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(DWORD) std::byte storage[256];
    auto* inherited = reinterpret_cast<PACL>(storage);
    ASSERT_TRUE(::InitializeAcl(inherited, sizeof(storage), ACL_REVISION));
    ASSERT_TRUE(::AddAccessAllowedAceEx(inherited, ACL_REVISION, INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                        FILE_GENERIC_READ, everyone));

    for (const ACL* base : {static_cast<const ACL*>(nullptr), static_cast<const ACL*>(inherited)}) {
        const auto acl = shell::with_user_modify_entry(base, user_sid);
        ASSERT_TRUE(acl) << acl.error();
        ACL_SIZE_INFORMATION size{};
        ASSERT_TRUE(::GetAclInformation(acl->get(), &size, sizeof(size), AclSizeInformation));
        ASSERT_EQ(size.AceCount, base ? 2u : 1u);

        void* first = nullptr;
        ASSERT_TRUE(::GetAce(acl->get(), 0, &first));
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(first);
        EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(entry->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        // icacls' "(M)": 0x1301bf.
        EXPECT_EQ(entry->Mask, 0x1301BFu);
        EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&entry->SidStart), user_sid));
        if (base) {
            void* second = nullptr;
            ASSERT_TRUE(::GetAce(acl->get(), 1, &second));
            const auto* kept = static_cast<const ACCESS_ALLOWED_ACE*>(second);
            EXPECT_EQ(kept->Header.AceFlags, INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
            EXPECT_EQ(kept->Mask, static_cast<DWORD>(FILE_GENERIC_READ));
            EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&kept->SidStart), everyone));
        }
    }
    ::FreeSid(everyone);
}

// The entry names the user, not the token's owner or a group: the SID is
// the same in the elevated token and in the same user's normal one (here
// the process's linked token).
TEST(WebViewDataFolder, TheUserIsTheSameInTheElevatedAndTheNormalToken) {
    const auto user = shell::current_user_sid();
    ASSERT_TRUE(user);
    HANDLE process_token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &process_token));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const BOOL has_linked =
        ::GetTokenInformation(process_token, TokenLinkedToken, &linked, sizeof(linked), &size);
    ::CloseHandle(process_token);
    if (!has_linked) GTEST_SKIP() << "no linked token here";
    alignas(TOKEN_USER) std::byte buffer[256];
    ASSERT_TRUE(::GetTokenInformation(linked.LinkedToken, TokenUser, buffer, sizeof(buffer), &size));
    ::CloseHandle(linked.LinkedToken);
    const PSID normal = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    EXPECT_TRUE(::EqualSid(const_cast<std::byte*>(user->data()), normal));
}

}  // namespace
