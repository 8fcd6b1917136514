// The application's ready event on a real window (no web view): windows
// first, then the setup hook; its failure ends the loop with 101; an exit
// request ends it with its code; the window-event hook sees the close.
#include "one_window.hpp"

#include "webshell/app.hpp"
#include "webshell/plugins/fs.hpp"
#include "webshell/plugins/opener.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

webshell::ShellRunSettings test_context() { return shell_test_settings::one_window(); }

TEST(App, TheSetupHookRunsAfterWindowMainExistsAndItsExitCodeEndsTheLoop) {
    bool saw_window = false;
    auto app = webshell::Builder()
                   .without_webview()
                   .setup([&](webshell::RunningApp& a) -> std::expected<void, std::string> {
                       webshell::Window* main = a.native_window("main");
                       saw_window = main != nullptr && main->visible();
                       RECT client = main ? main->client_rect() : RECT{};
                       EXPECT_EQ(client.right, 320);
                       EXPECT_EQ(client.bottom, 200);
                       a.request_exit(7);
                       return {};
                   })
                   .build(test_context());
    ASSERT_TRUE(app.has_value()) << app.error();
    EXPECT_EQ((*app)->run(), 7);
    EXPECT_TRUE(saw_window);
}

TEST(App, AFailingSetupHookEndsTheLoopWith101) {
    auto app = webshell::Builder()
                   .without_webview()
                   .setup([](webshell::RunningApp&) -> std::expected<void, std::string> { return std::unexpected(std::string("no tray")); })
                   .build(test_context());
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ((*app)->run(), 101);
}

TEST(App, ACloseRequestReachesTheHookAndACancelledCloseKeepsTheWindow) {
    std::vector<webshell::WindowEventKind> seen;
    bool cancel = true;
    auto app = webshell::Builder()
                   .without_webview()
                   .on_window_event([&](webshell::WindowControl& w, webshell::WindowEvent& e) {
                       seen.push_back(e.kind());
                       if (e.kind() == webshell::WindowEventKind::close_requested && cancel) {
                           (void)w.hide();
                           e.prevent_close();
                       }
                   })
                   .setup([&](webshell::RunningApp& a) -> std::expected<void, std::string> {
                       webshell::Window* main = a.native_window("main");
                       ::SendMessageW(main->hwnd(), WM_CLOSE, 0, 0);
                       EXPECT_TRUE(::IsWindow(main->hwnd()));
                       EXPECT_FALSE(main->visible());
                       // The page's close goes the same way, posted.
                       EXPECT_TRUE(a.window("main")->show().has_value());
                       EXPECT_TRUE(a.window("main")->request_close().has_value());
                       a.request_exit(0);
                       return {};
                   })
                   .build(test_context());
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ((*app)->run(), 0);
    const auto closes = std::count(seen.begin(), seen.end(), webshell::WindowEventKind::close_requested);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE((*app)->native_window("main")->visible());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), webshell::WindowEventKind::destroyed), 0);
}

}  // namespace

namespace {

// The plug-ins as the program registers them, against the compiled record:
// a granted name that no plug-in carries answers "not found" to a call the
// set allows.
TEST(App, EveryGrantedPluginCommandIsCarried) {
    auto permissions = webshell::main_window_permissions();
    ASSERT_TRUE(permissions) << permissions.error();
    auto context = test_context();
    context.permissions = *permissions;
    auto app = webshell::Builder()
                   .without_webview()
                   .plugin(webshell::plugins::opener())
                   .plugin(webshell::plugins::file_system())
                   .build(std::move(context));
    ASSERT_TRUE(app.has_value()) << app.error();
    std::vector<std::string> missing;
    for (const auto& [key, grants] : permissions->granted) {
        const std::string name = key.plugin + "." + key.command;
        if (!(*app)->bridge().has_command(name)) missing.push_back(name);
    }
    // The two entries named after scope permissions are no commands.
    EXPECT_EQ(missing, (std::vector<std::string>{"fs.scope-app-index", "fs.scope-app-recursive"}));
}

}  // namespace
