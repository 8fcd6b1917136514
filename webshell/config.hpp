#pragma once
// The shell's representation of an application: its configuration, the
// options of its windows, the package information, images, and the context
// record the application is started with.
//
// Every member's default is the shell's own default, so a configuration that
// sets only what differs describes the application completely.
#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/icon.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// An absolute URL as the configuration holds it: scheme and host in lower
// case, the port only when the address names one.
struct Url {
    std::string scheme;                // "http"
    std::string host;                  // "localhost"
    std::optional<std::uint16_t> port; // 1420
    std::string path = "/";            // always begins with "/"
    std::string text;                  // the address as it was written
};

// A semantic version: major.minor.patch[-pre][+build].
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty: no pre-release part
    std::string build;  // empty: no build metadata
};


struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class Theme { light, dark };

// What the web view does with a window that is hidden or in the background.
enum class BackgroundThrottling { disabled, suspend, throttle };

// Title bar style on macOS (read there only).
enum class TitleBarStyle { visible, transparent, overlay };

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

// Keeps a window from growing past the screen's work area, less a margin.
struct PreventOverflow {
    std::uint32_t margin_width = 0;
    std::uint32_t margin_height = 0;
};

// The page a window opens: a file of the application's own assets (a
// relative path) or an outside address.
struct WindowPage {
    enum class Kind { app, external };
    Kind kind = Kind::app;
    std::filesystem::path app_path = "index.html";  // for Kind::app
    std::optional<Url> external;                     // for Kind::external
};

struct WindowOptions {
    std::string label = "main";
    WindowPage page;
    std::string title = "Webshell App";

    double width = 800;
    double height = 600;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;

    bool resizable = true;
    bool transparent = false;
    bool decorations = true;

    bool create = true;   // the shell creates the window at start-up
    bool visible = true;
    bool focus = true;     // takes the focus when created
    bool focusable = true;
    bool closable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;

    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool general_autofill_enabled = true;
    std::optional<bool> devtools;  // not set: on in debug builds, off in release

    std::optional<std::string> user_agent;
    std::optional<Url> proxy_url;
    std::optional<std::string> additional_browser_args;
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    std::optional<Color> background_color;
    std::optional<Theme> theme;
    std::optional<WindowEffects> window_effects;
    std::optional<BackgroundThrottling> background_throttling;
    std::optional<std::string> parent;
    std::optional<std::string> window_classname;
    std::optional<std::string> tabbing_identifier;
    std::optional<PreventOverflow> prevent_overflow;

    // Read only on other operating systems.
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::array<double, 2>> traffic_light_position;
};

struct SecurityConfig {
    std::optional<std::string> csp;      // none: no policy is applied
    std::optional<std::string> dev_csp;  // none: no policy while developing
};

struct TrayIconConfig {
    std::optional<std::string> id;
    std::filesystem::path icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
};

struct AppConfig {
    std::vector<WindowOptions> windows;
    bool with_global_object = false;  // expose the global script object to pages
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
};

struct BuildConfig {
    std::optional<Url> dev_url;                        // page server while developing
    std::optional<std::filesystem::path> frontend_dist; // the page's source folder
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
};

struct FileAssociation {
    std::vector<std::string> ext;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> mime_type;
};

struct WindowsBundleConfig {
    std::optional<std::string> certificate_thumbprint;
    std::optional<std::string> digest_algorithm;
    std::optional<std::string> timestamp_url;
    bool tsp = false;
    bool allow_downgrades = true;
};

struct LinuxBundleConfig {
    std::vector<std::string> depends;
};

struct MacOsBundleConfig {
    std::optional<std::string> minimum_system_version = "10.13";
    std::optional<std::string> signing_identity;
};

struct BundleConfig {
    bool active = false;
    std::vector<std::string> icon;
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    std::vector<std::string> resources;
    std::vector<std::string> external_bin;
    std::vector<FileAssociation> file_associations;
    WindowsBundleConfig windows;
    LinuxBundleConfig linux;
    MacOsBundleConfig macos;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();  // per plug-in settings

    // The window entry with this label, or null.
    [[nodiscard]] const WindowOptions* window(std::string_view label) const noexcept {
        for (const auto& w : app.windows)
            if (w.label == label) return &w;
        return nullptr;
    }
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
    std::string authors;
    std::string package_name;
};

// The record the application is started with; the shell owns it for the
// whole run.
struct AppContext {
    Config config;
    PackageInfo package_info;
    std::optional<Image> app_icon;
    std::optional<Image> default_window_icon;
    std::optional<Image> tray_icon;
    PermissionSet permissions;
    Assets assets;
    // Injected into every page before its own scripts, in this order: the
    // core script (defines the global object), the file-system plug-in's
    // script, the opener plug-in's script.
    std::array<std::string_view, 3> global_scripts;
};

}  // namespace webshell
