#include "webshell/plugins/unsupported.hpp"

namespace webshell::plugins {

std::string not_supported_text(std::string_view plugin, std::string_view command) {
    return std::string(plugin) + "." + std::string(command) + " is not supported by this shell";
}

Plugin unsupported_plugin(std::string name, std::initializer_list<std::string_view> commands) {
    Plugin p{name, {}};
    for (const auto command : commands) {
        p.commands.emplace(std::string(command), [text = not_supported_text(name, command)](Call call, const Caller&) {
            call.reject(text);
        });
    }
    return p;
}

// The program's page builds no images, menus or tray icons of its own (the
// tray icon and its menu are the native side's), and shows one web view per
// window: these commands are granted by the shell's default sets only.
Plugin image_plugin() { return unsupported_plugin("image", {"new", "from_bytes", "from_path", "rgba", "size"}); }

Plugin menu_plugin() {
    return unsupported_plugin("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                                       "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                                       "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                                       "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                                       "set_text", "text"});
}

Plugin tray_plugin() {
    return unsupported_plugin("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                       "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
}

Plugin webview_plugin() {
    return unsupported_plugin("webview", {"get_all", "position", "size", "internal_toggle_devtools"});
}

}  // namespace webshell::plugins
