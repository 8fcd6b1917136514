#pragma once
// What the running shell is built from, made from the application context.
#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"
#include "webshell/icon.hpp"
#include "webshell/plugins/app.hpp"
#include "webshell/window.hpp"

#include <functional>
#include <string>
#include <vector>

namespace webshell {

// One window of the configuration, in the shell's terms.
struct WindowEntry {
    NativeWindowOptions native;
    std::string page = "index.html";  // below the program's own origin
    bool create = true;               // made by the shell on the ready event
    bool devtools = false;
    bool zoom_hotkeys = false;
    bool general_autofill = true;
};

// What the running shell is built from: its share of the application
// context (AppContext), in the shell's own terms.
struct ShellRunSettings {
    std::vector<WindowEntry> windows;
    Image default_window_icon;
    // The global-object scripts, in order; the first (the core script)
    // carries the invoke-key placeholder.
    std::vector<std::string> scripts;
    // Request path (percent-decoded, no query) → the page file's answer.
    std::function<WebResource(const std::string& path)> serve;
    // What the page may call of the shell's plug-ins, and their scopes.
    PermissionSet permissions;
    // For the application-information and paths plug-ins.
    plugins::AppInfo app_info;
};

// The shell's settings from the application context, which they then own.
[[nodiscard]] ShellRunSettings shell_run_settings(AppContext context);

}  // namespace webshell
