/*
 * Tests what build_app_context produces from the embedded assets: the single main window's
 * options, the configuration, package information, icons, permissions and global scripts, and
 * whether the page script carries the same version text. Each test builds its own context through
 * built(). The fault tests change the process-wide fault handler with set_fault_handler, which
 * returns the handler it replaces. AFailedParseIsAFault puts the old handler back when it
 * finishes, and TheDefaultFaultEndsTheThreadWithCode101 needs no handler to be installed when it
 * runs. Parse failures are driven through detail::build_app_context, which takes the address and
 * version texts as arguments.
 */
#include "context/context.hpp"
#include "web_files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

namespace {

using webshell::AppContext;

// Builds a new context on every call, so a test that calls it twice compares two separate builds.
AppContext built() { return context::build_app_context(context::embedded_assets()); }

TEST(AppContext, WindowMainHasEveryOptionOfItsTable) {
    const AppContext ctx = built();
    // ASSERT rather than EXPECT, because the windows[0] below would read past an empty list.
    ASSERT_EQ(ctx.config.app.windows.size(), 1u);
    const webshell::WindowOptions& w = ctx.config.app.windows[0];
    // window("main") returns a pointer, and its equality with the element's address shows that the
    // label look-up lands on the stored element itself.
    EXPECT_EQ(ctx.config.window("main"), &w);

    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page.kind, webshell::WindowPage::Kind::app);
    // The page path stays relative as written and is not resolved against any folder.
    EXPECT_EQ(w.page.app_path, std::filesystem::path("index.html"));
    EXPECT_TRUE(w.page.app_path.is_relative());
    EXPECT_FALSE(w.page.external.has_value());
    EXPECT_EQ(w.title, "Corvindle Setup");
    EXPECT_EQ(w.width, 820);
    EXPECT_EQ(w.height, 560);
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.x.has_value());
    EXPECT_FALSE(w.y.has_value());
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.decorations);

    EXPECT_TRUE(w.create);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focus);
    EXPECT_TRUE(w.focusable);
    EXPECT_TRUE(w.closable);
    EXPECT_TRUE(w.minimizable);
    EXPECT_TRUE(w.maximizable);
    EXPECT_TRUE(w.shadow);
    EXPECT_FALSE(w.fullscreen);
    EXPECT_FALSE(w.maximized);
    EXPECT_FALSE(w.always_on_top);
    EXPECT_FALSE(w.always_on_bottom);
    EXPECT_FALSE(w.visible_on_all_workspaces);
    EXPECT_FALSE(w.content_protected);
    EXPECT_FALSE(w.skip_taskbar);
    EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);

    EXPECT_TRUE(w.drag_drop_enabled);
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_FALSE(w.incognito);
    EXPECT_FALSE(w.browser_extensions_enabled);
    EXPECT_FALSE(w.use_https_scheme);
    EXPECT_FALSE(w.javascript_disabled);
    EXPECT_TRUE(w.general_autofill_enabled);
    EXPECT_FALSE(w.devtools.has_value());

    // Each member converts to bool, so the chain is false only when every one of them is unset,
    // but a failure does not say which member was set.
    EXPECT_FALSE(w.user_agent || w.proxy_url || w.additional_browser_args || w.data_directory ||
                 w.data_store_identifier || w.background_color || w.theme || w.window_effects ||
                 w.background_throttling || w.parent || w.window_classname || w.tabbing_identifier ||
                 w.prevent_overflow);

    EXPECT_EQ(w.title_bar_style, webshell::TitleBarStyle::visible);
    EXPECT_FALSE(w.hidden_title);
    EXPECT_FALSE(w.accept_first_mouse);
    EXPECT_FALSE(w.traffic_light_position.has_value());
}

TEST(AppContext, ConfigurationHoldsTheProgramsSettings) {
    // Copies the config out of a temporary context, which ends at the semicolon.
    const webshell::Config c = built().config;
    EXPECT_EQ(c.product_name, "Corvindle");
    EXPECT_EQ(c.version, "1.0.9");
    EXPECT_EQ(c.identifier, "com.corvindle.installer");
    EXPECT_TRUE(c.app.with_global_object);
    EXPECT_FALSE(c.app.security.csp.has_value());
    EXPECT_FALSE(c.app.security.dev_csp.has_value());
    EXPECT_FALSE(c.app.tray_icon.has_value());

    ASSERT_TRUE(c.build.dev_url.has_value());
    EXPECT_EQ(c.build.dev_url->scheme, "http");
    EXPECT_EQ(c.build.dev_url->host, "localhost");
    // The port is optional, and 1420 here comes from the address text shown in the text check
    // below.
    EXPECT_EQ(c.build.dev_url->port, std::optional<std::uint16_t>(1420));
    EXPECT_EQ(c.build.dev_url->text, "http://localhost:1420");
    EXPECT_EQ(c.build.frontend_dist, std::optional<std::filesystem::path>("../src"));
    EXPECT_FALSE(c.build.before_dev_command || c.build.before_build_command || c.build.before_bundle_command);

    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                            "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(c.bundle.icon, icons);
    EXPECT_FALSE(c.bundle.publisher || c.bundle.copyright || c.bundle.category || c.bundle.short_description ||
                 c.bundle.long_description);
    EXPECT_TRUE(c.bundle.resources.empty());
    EXPECT_TRUE(c.bundle.external_bin.empty());
    EXPECT_TRUE(c.bundle.file_associations.empty());
    // is_object rules out a null value, which would also count as empty.
    EXPECT_TRUE(c.plugins.is_object() && c.plugins.empty());
}

TEST(AppContext, PackageInformation) {
    const webshell::PackageInfo p = built().package_info;
    EXPECT_EQ(p.name, "Corvindle");
    EXPECT_EQ(p.version.major, 1u);
    EXPECT_EQ(p.version.minor, 0u);
    EXPECT_EQ(p.version.patch, 9u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.description, "Mirovalde Installer");
    // Only non-emptiness is checked; the exact texts are not fixed here.
    EXPECT_FALSE(p.authors.empty());
    EXPECT_FALSE(p.package_name.empty());
}

TEST(AppContext, IconsAndScripts) {
    const AppContext ctx = built();
    EXPECT_FALSE(ctx.app_icon.has_value());
    EXPECT_FALSE(ctx.tray_icon.has_value());
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    const webshell::Image& icon = *ctx.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 4096 is 32 × 32 pixels × 4 RGBA bytes.
    EXPECT_EQ(icon.size, 4096u);
    // In place: every context refers to the one constant, and it lies in the
    // program's read-only data, not on the heap.
    EXPECT_EQ(icon.rgba, context::default_window_icon().rgba);
    // A second, separate build gives the same pointer, so the pixels are shared and not rebuilt
    // for each context.
    EXPECT_EQ(built().default_window_icon->rgba, icon.rgba);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(::VirtualQuery(icon.rgba, &info, sizeof info), 0u);
    // MEM_IMAGE means the page belongs to a mapped executable image. Masking with 0xff drops
    // modifier flags such as PAGE_GUARD, which lie above the low byte, and leaves the base
    // protection.
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
    EXPECT_EQ(info.Protect & 0xff, static_cast<DWORD>(PAGE_READONLY));

    EXPECT_EQ(ctx.global_scripts.size(), 3u);
}

TEST(AppContext, CarriesThePermissionSetOfWindowMain) {
    const AppContext ctx = built();
    EXPECT_EQ(ctx.permissions.granted.size(), 113u);
    EXPECT_EQ(ctx.permissions.grant_count(), 117u);
    EXPECT_EQ(ctx.permissions.plugin_scopes.size(), 2u);
    EXPECT_FALSE(ctx.permissions.app_defines_permissions);
}

TEST(AppContext, DefaultWindowIconIsThePurpleBoltOnTransparency) {
    const webshell::Image icon = context::default_window_icon();
    // Returns the 4 RGBA bytes at column x, row y. For example, (31, 0) starts at byte 124 and (0,
    // 31) at byte 3968.
    auto pixel = [&](int x, int y) { return icon.rgba + (y * 32 + x) * 4; };
    // Alpha 0 in all four corners means the background is transparent.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
    int purple = 0, opaque = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        const std::uint8_t* p = icon.rgba + i * 4;
        if (p[3] == 255) ++opaque;
        // Counts pixels that are fully opaque and exactly this colour, so anti-aliased edges do
        // not count.
        if (p[3] == 255 && p[0] == 0x8c && p[1] == 0x52 && p[2] == 0xff) ++purple;
    }
    EXPECT_GT(purple, 100) << "the bolt's face";
    // Fewer than 512 of the 1024 pixels may be opaque.
    EXPECT_LT(opaque, 32 * 32 / 2) << "a bolt, not a filled square";
}

TEST(AppContext, TakesOverTheAssetsObject) {
    static constexpr std::uint8_t stream[] = {0x3b};
    static constexpr webshell::AssetEntry table[] = {{"/only.txt", stream}};
    // Builds over a one-entry static table instead of the embedded one.
    const AppContext ctx = context::call_build_app_context(webshell::Assets(table, {}));
    // The context's entry span starts at the very static table passed in, so the Assets object is
    // taken over without its table being copied.
    EXPECT_EQ(ctx.assets.entries().data(), table);
    EXPECT_TRUE(ctx.assets.get("/only.txt").has_value());
    // The window title is the same as with the embedded assets, even though this table holds only
    // one text file.
    EXPECT_EQ(ctx.config.window("main")->title, "Corvindle Setup");
}

// A handler for the tests: a fault becomes an exception that the test catches.
struct Fault {
    std::string reason;
};
// The handler must not return, so it leaves by throwing a Fault that carries the reason.
[[noreturn]] void throwing_handler(std::string_view reason) { throw Fault{std::string(reason)}; }

TEST(AppContext, AFailedParseIsAFault) {
    const struct {
        context::detail::ParsedTexts texts;
        std::string_view reason;
    } cases[] = {
        {{"localhost:1420", "1.0.9"}, "invalid development server address"},
        {{"http://", "1.0.9"}, "invalid development server address"},
        {{"http://localhost:99999", "1.0.9"}, "invalid development server address"},
        {{"http://localhost:1420", "1.0"}, "invalid package version"},
        {{"http://localhost:1420", "v1.0.9"}, "invalid package version"},
    };
    // Keeps the handler it replaces so that it can be put back afterwards.
    const context::FaultHandler previous = context::set_fault_handler(throwing_handler);
    for (const auto& c : cases) {
        try {
            (void)context::detail::build_app_context(webshell::Assets(), c.texts);
            // Reached only when the build returned without calling the handler.
            ADD_FAILURE() << "no fault for " << c.texts.dev_server_address << " / " << c.texts.version;
        } catch (const Fault& fault) {
            // rfind(prefix, 0) == 0 holds only when the reason starts with the expected text.
            // Anything after that prefix is not checked.
            EXPECT_EQ(fault.reason.rfind(c.reason, 0), 0u) << fault.reason;
        }
    }
    // Putting the old handler back matters for the next test, which asserts that none is
    // installed.
    context::set_fault_handler(previous);
}

// The bad version text reaches the default fault, and the exit-code check below shows that the
// thread ends before this return.
DWORD WINAPI build_with_bad_version(void*) {
    (void)context::detail::build_app_context(webshell::Assets(), {"http://localhost:1420", "not a version"});
    return 0;
}

TEST(AppContext, TheDefaultFaultEndsTheThreadWithCode101) {
    // Passing nullptr selects the default handler and returns the one it replaces, which must be
    // none at this point.
    ASSERT_EQ(context::set_fault_handler(nullptr), nullptr);
    // Runs on its own thread because the default fault ends the calling thread. On the test thread
    // it would end the whole run. STACK_SIZE_PARAM_IS_A_RESERVATION makes the 8 MiB (8u << 20) a
    // reservation rather than a commit.
    HANDLE thread = ::CreateThread(nullptr, 8u << 20, build_with_bad_version, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waits up to 10 seconds, so a hung build fails the test instead of blocking it.
    ASSERT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeThread(thread, &code));
    ::CloseHandle(thread);
    EXPECT_EQ(code, static_cast<DWORD>(webshell::startup_failure_exit_code));
    EXPECT_EQ(code, 101u);
}

TEST(Version, ThePageCarriesTheSameVersionText) {
    // Reads the script from the source tree, not from the embedded copy.
    const auto script = test_web::read_file(test_web::web_dir() / "main.js");
    ASSERT_TRUE(script) << "web/main.js cannot be read from " << test_web::web_dir().string();
    const std::string text(script->begin(), script->end());
    std::smatch match;
    // Group 1 is the text between the single or double quotes that follow CURRENT_VERSION =.
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(CURRENT_VERSION\s*=\s*['"]([^'"]*)['"])")))
        << "web/main.js defines no CURRENT_VERSION";
    EXPECT_EQ(match[1].str(), std::string(context::version_text));
    // The built config must match as well, which ties the page, the constant and the config to one
    // text.
    EXPECT_EQ(built().config.version, match[1].str());
}

}  // namespace
