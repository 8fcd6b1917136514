// Start-up's own steps: the 8 MiB start-up thread, its faults, the data
// folder and the variable that points the web view at it.
#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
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

    ASSERT_TRUE(shell::set_webview_data_variable().has_value());
    wchar_t value[MAX_PATH]{};
    ASSERT_GT(::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, MAX_PATH), 0u);
    EXPECT_STREQ(value, L"C:\\ProgramData\\Corvindle_WebView2_Data");
}

}  // namespace
