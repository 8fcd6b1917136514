#pragma once
// The window plug-in: the calling window's actions, and the queries of any
// of the shell's windows, over the windows as a small directory.
#include "webshell/bridge.hpp"
#include "webshell/window.hpp"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::plugins {

// The shell's windows by label.
class WindowDirectory {
public:
    virtual ~WindowDirectory() = default;
    [[nodiscard]] virtual std::vector<std::string> labels() const = 0;
    // The native window with that label, for the queries; or null.
    [[nodiscard]] virtual HWND find(std::string_view label) const = 0;
    // The window with that label, for its actions; or null.
    [[nodiscard]] virtual WindowControl* control(std::string_view label) const = 0;
};

// "window": the actions minimize, close (a close request, which the
// window-event hook may cancel), start_dragging, internal_toggle_maximize
// (the drag region's double click), hide, show and set_focus, each on the
// calling window through its WindowControl, so that the shell's hooks see
// them; and the queries below.
[[nodiscard]] Plugin window_plugin(std::shared_ptr<const WindowDirectory> windows);

// Each command acts on the window named by the optional argument `label`,
// else on the calling window; an unknown label is refused with
// "window not found: {label}". Positions are {x, y} and sizes {width,
// height} in physical pixels; a monitor is {name, position, size,
// work_area: {position, size}, scale_factor}.
//   get_all → [labels]; scale_factor; inner_position; outer_position;
//   inner_size; outer_size; is_fullscreen; is_minimized; is_maximized;
//   is_focused; is_decorated; is_resizable; is_maximizable; is_minimizable;
//   is_closable; is_visible; is_enabled; is_always_on_top; title;
//   theme → "light" | "dark"; current_monitor → monitor | null;
//   primary_monitor → monitor | null; monitor_from_point {x, y} → monitor |
//   null; available_monitors → [monitor]; cursor_position → {x, y};
//   hide, show, set_focus → null (on the native window itself; the plug-in
//   has the calling window's own in their place).
//   activity_name and scene_identifier exist on mobile systems only and are
//   refused with the shell's not-supported text.
[[nodiscard]] std::map<std::string, PluginCommand, std::less<>> window_query_commands(std::shared_ptr<const WindowDirectory> windows);

}  // namespace webshell::plugins
