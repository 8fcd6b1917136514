#pragma once
// The shell's context for tests of the application itself: one window
// "main", 320 × 200, centred, fixed in size, transparent, without the
// system's frame, and a plain icon.
#include "webshell/app.hpp"

#include <cstdint>
#include <vector>

namespace shell_test_settings {

inline webshell::ShellRunSettings one_window() {
    static const std::vector<std::uint8_t> icon_pixels(32 * 32 * 4, 0x80);
    webshell::ShellRunSettings context;
    webshell::WindowEntry entry;
    entry.native.label = "main";
    entry.native.title = "Test window";
    entry.native.width = 320;
    entry.native.height = 200;
    entry.native.center = true;
    entry.native.resizable = false;
    entry.native.decorations = false;
    entry.native.transparent = true;
    context.windows.push_back(entry);
    context.default_window_icon = {icon_pixels.data(), icon_pixels.size(), 32, 32};
    return context;
}

}  // namespace shell_test_settings
