#pragma once
// Plug-ins whose commands the permission set grants but this shell does not
// carry out: each call is rejected with the shell's text, never answered as
// if it had worked.
#include "webshell/bridge.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace webshell::plugins {

// "{plugin}.{command} is not supported by this shell"
[[nodiscard]] std::string not_supported_text(std::string_view plugin, std::string_view command);

[[nodiscard]] Plugin unsupported_plugin(std::string name, std::initializer_list<std::string_view> commands);

// The granted commands of the image, menu, tray and web-view plug-ins.
[[nodiscard]] Plugin image_plugin();
[[nodiscard]] Plugin menu_plugin();
[[nodiscard]] Plugin tray_plugin();
[[nodiscard]] Plugin webview_plugin();

}  // namespace webshell::plugins
