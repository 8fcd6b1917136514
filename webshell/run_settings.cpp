/*
 * Turns the application context into the settings the running shell is built from. Each configured
 * window becomes a WindowEntry with its sizes rounded to whole pixels. The global scripts are kept
 * only when the global object is on. The context is then moved into a shared owner that the
 * serving function captures, so the assets last as long as that function.
 */
#include "webshell/run_settings.hpp"

#include <cmath>
#include <memory>

namespace webshell {
namespace {

// std::lround rounds halves away from zero: 799.5 becomes 800 and -0.5 becomes -1.
int pixels(double value) { return static_cast<int>(std::lround(value)); }

WindowEntry window_entry(const WindowOptions& w) {
    WindowEntry entry;
    NativeWindowOptions& n = entry.native;
    n.label = w.label;
    n.title = w.title;
    n.width = pixels(w.width);
    n.height = pixels(w.height);
    // A coordinate is copied only when the configuration gives one; otherwise n.x and n.y keep
    // what NativeWindowOptions starts with.
    if (w.x) n.x = pixels(*w.x);
    if (w.y) n.y = pixels(*w.y);
    n.center = w.center;
    n.resizable = w.resizable;
    n.transparent = w.transparent;
    n.decorations = w.decorations;
    n.shadow = w.shadow;
    n.visible = w.visible;
    n.focus = w.focus;
    n.maximizable = w.maximizable;
    n.minimizable = w.minimizable;
    n.always_on_top = w.always_on_top;
    n.skip_taskbar = w.skip_taskbar;
    n.drag_drop = w.drag_drop_enabled;
    entry.page = w.page.app_path.generic_string();
    entry.create = w.create;
#ifdef NDEBUG
    // In release builds, devtools are on only when the configuration asks for them.
    entry.devtools = w.devtools.value_or(false);
#else
    entry.devtools = w.devtools.value_or(true);  // the shell's default: on in debug builds
#endif
    entry.zoom_hotkeys = w.zoom_hotkeys_enabled;
    entry.general_autofill = w.general_autofill_enabled;
    return entry;
}

}  // namespace

ShellRunSettings shell_run_settings(AppContext context) {
    ShellRunSettings shell;
    // The entries keep the configuration's window order.
    for (const WindowOptions& w : context.config.app.windows) shell.windows.push_back(window_entry(w));
    if (context.default_window_icon) shell.default_window_icon = *context.default_window_icon;
    // Empty scripts are skipped, and with with_global_object off no script is added at all.
    if (context.config.app.with_global_object)
        for (std::string_view script : context.global_scripts)
            if (!script.empty()) shell.scripts.emplace_back(script);
    shell.permissions = context.permissions;
    shell.app_info = {context.config.product_name, context.config.version, context.config.identifier, std::nullopt};
    // The assets object stays with the context, which lives as long as the
    // application (the serving function holds both).
    auto owner = std::make_shared<AppContext>(std::move(context));
    shell.serve = [owner](const std::string& path) { return serve_asset(owner->assets, path); };
    return shell;
}

}  // namespace webshell
