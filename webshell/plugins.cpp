/*
 * Builds the window, opener and fs plug-ins; each command is a callable that receives the call and
 * its caller and ends by resolving or rejecting that call.
 */
#include "webshell/plugins.hpp"

#include "webshell/app.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>

namespace webshell {
namespace {

using json = nlohmann::ordered_json;

// Adapts a no-argument WindowControl member into a command; the window is looked up by the
// caller's label on every call, so each command acts on the window whose page sent it and is
// rejected when no such window exists.
PluginCommand window_command(Application& app, std::expected<void, std::string> (WindowControl::*op)()) {
    return [&app, op](Call call, const Caller& caller) {
        WindowControl* window = app.window(caller.window_label);
        if (!window) {
            call.reject("window not found");
            return;
        }
        // The operation's own error text is passed to the page unchanged.
        if (auto done = (window->*op)(); !done) {
            call.reject(done.error());
            return;
        }
        call.resolve(nullptr);
    };
}

}  // namespace

Plugin window_plugin(Application& app) {
    Plugin plugin{"window", {}};
    plugin.commands.emplace("minimize", window_command(app, &WindowControl::minimize));
    plugin.commands.emplace("close", window_command(app, &WindowControl::request_close));
    plugin.commands.emplace("start_dragging", window_command(app, &WindowControl::start_dragging));
    plugin.commands.emplace("toggle_maximize", window_command(app, &WindowControl::toggle_maximize));
    plugin.commands.emplace("hide", window_command(app, &WindowControl::hide));
    plugin.commands.emplace("show", window_command(app, &WindowControl::show));
    plugin.commands.emplace("set_focus", window_command(app, &WindowControl::set_focus));
    return plugin;
}

bool opener_scheme_allowed(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme(url.substr(0, colon));
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
        c = static_cast<char>(std::tolower(u));
    }
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

Plugin opener_plugin() {
    Plugin plugin{"opener", {}};
    plugin.commands.emplace("open_url", [](Call call, const Caller&) {
        auto url = call.arg<std::string>("url");
        if (!url) {
            call.reject(url.error());
            return;
        }
        // Checked before ShellExecuteW, so a refused URL is never handed to the shell.
        if (!opener_scheme_allowed(*url)) {
            call.reject("Not allowed to open url " + *url);
            return;
        }
        // ShellExecuteW answers a value above 32 on success.
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", win::to_utf16(*url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) {
            call.reject("Failed to open url " + *url + " (error " + std::to_string(result) + ")");
            return;
        }
        call.resolve(nullptr);
    });
    return plugin;
}

Plugin fs_plugin() {
    // Registered so its script's module has a plug-in to call; its commands
    // come with the file-system work.
    return Plugin{"fs", {}};
}

}  // namespace webshell
