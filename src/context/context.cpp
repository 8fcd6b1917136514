/*
 * Builds the record the shell starts with: a fixed configuration with one main window, package
 * details, the main window's permissions, the embedded assets and three global scripts. The public
 * build_app_context hands the constant address and version texts to the detail overload, which
 * parses them, so other texts can be passed there to reach the fault path. Every failed step goes
 * through fault(), which runs an installed handler and then the default, so it never returns to
 * the builder.
 */
#include "context/context.hpp"

#include "context/parse.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/scripts.hpp"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace context {

namespace {

// The precision argument prints exactly reason.size() characters, so a string_view without a
// terminating NUL is written correctly. The flush puts the line out before the thread ends.
void default_fault(std::string_view reason) {
    std::fprintf(stderr, "application context: %.*s\n", static_cast<int>(reason.size()), reason.data());
    std::fflush(stderr);
    // The start-up thread ends here, as a panicking thread would: the waiting
    // thread finds no context and reports the failure.
    ::ExitThread(webshell::startup_failure_exit_code);
}

// Atomic, so a handler set from one thread is seen by the start-up thread. Null means only the
// default runs.
std::atomic<FaultHandler> fault_handler{nullptr};

// Authors and package name are the program's own choice.
constexpr std::string_view authors = "Corvindle developers";
constexpr std::string_view package_name = "corvindle";


webshell::WindowOptions main_window() {
    webshell::WindowOptions w;  // the shell's defaults, then what differs
    w.label = "main";
    w.page.kind = webshell::WindowPage::Kind::app;
    w.page.app_path = std::filesystem::path("index.html");
    w.title = "Corvindle Setup";
    w.width = 820;
    w.height = 560;
    w.center = true;
    w.resizable = false;
    w.transparent = true;
    w.decorations = false;
    return w;
}

}  // namespace

// Returns the previous handler so a caller can put it back.
FaultHandler set_fault_handler(FaultHandler handler) noexcept { return fault_handler.exchange(handler); }

void fault(std::string_view reason) {
    if (FaultHandler handler = fault_handler.load()) handler(reason);
    default_fault(reason);
    std::abort();  // not reached: ExitThread does not return
}

webshell::Assets embedded_assets() noexcept { return webshell::Assets(embedded_asset_table(), embedded_csp_hashes()); }

namespace detail {

webshell::AppContext build_app_context(webshell::Assets assets, const ParsedTexts& texts) {
    webshell::Config config;
    config.product_name = "Corvindle";
    config.version = std::string(version_text);
    config.identifier = "com.corvindle.installer";

    config.app.windows.push_back(main_window());
    config.app.with_global_object = true;
    config.app.security.csp = std::nullopt;
    config.app.security.dev_csp = std::nullopt;
    config.app.tray_icon = std::nullopt;

    // Each parse is checked before its value is used. fault() does not return, so the dereference
    // below is reached only on success. The constant text gives scheme http, host localhost, port
    // 1420 and path "/".
    auto dev_url = parse_url(texts.dev_server_address);
    if (!dev_url) fault("invalid development server address: " + dev_url.error());
    config.build.dev_url = std::move(*dev_url);
    config.build.frontend_dist = std::filesystem::path("../src");
    config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

    auto version = parse_semver(texts.version);
    if (!version) fault("invalid package version: " + version.error());
    webshell::PackageInfo package{
        .name = config.product_name,
        .version = std::move(*version),
        .description = "Mirovalde Installer",
        .authors = std::string(authors),
        .package_name = std::string(package_name),
    };

    auto permissions = webshell::main_window_permissions();
    if (!permissions) fault("invalid permission set: " + permissions.error());

    return webshell::AppContext{
        .config = std::move(config),
        .package_info = std::move(package),
        .app_icon = std::nullopt,
        .default_window_icon = default_window_icon(),
        .tray_icon = std::nullopt,
        .permissions = std::move(*permissions),
        .assets = std::move(assets),
        .global_scripts = {webshell::core_script(), webshell::fs_script(), webshell::opener_script()},
    };
}

}  // namespace detail

webshell::AppContext build_app_context(webshell::Assets assets) {
    return detail::build_app_context(std::move(assets), {dev_server_address, version_text});
}

webshell::AppContext call_build_app_context(webshell::Assets assets) { return build_app_context(std::move(assets)); }

}  // namespace context
