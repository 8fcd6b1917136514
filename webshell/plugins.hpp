#pragma once
// The shell's own plug-ins that the page calls.
#include "webshell/bridge.hpp"

#include <string_view>

namespace webshell {

class Application;

// "window": minimize, close (a close request, which the window-event hook
// may cancel), start_dragging, toggle_maximize; each on the calling window.
[[nodiscard]] Plugin window_plugin(Application& app);

// "opener": open_url, with the system's default handler.
[[nodiscard]] Plugin opener_plugin();

// "fs": the file-system plug-in.
[[nodiscard]] Plugin fs_plugin();

// Whether the opener hands `url` to the system: an absolute URL of the
// schemes http, https, mailto or tel.
[[nodiscard]] bool opener_scheme_allowed(std::string_view url);

}  // namespace webshell
