/*
 * Answers the page's window queries and actions from Win32 state. The query commands read a
 * window's position, size, styles, title, theme and monitors into JSON. window_plugin lays actions
 * over them that go through the calling window's WindowControl. A query targets the window named
 * by an optional "label" argument, or else the caller's own, looked up in the shared
 * WindowDirectory. Monitor entries come from GetMonitorInfoW and carry a scale taken from the
 * screen's system DPI. The mobile-only commands are refused with the shell's unsupported text.
 */
#include "webshell/plugins/window.hpp"

#include "webshell/plugins/unsupported.hpp"
#include "win/utf.hpp"

namespace webshell::plugins {
namespace {

using json = nlohmann::ordered_json;

json position(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }
// Negative extents are clamped, so a rectangle whose right edge lies left of its left edge reports
// width 0.
json size(LONG w, LONG h) { return {{"width", std::max<LONG>(w, 0)}, {"height", std::max<LONG>(h, 0)}}; }

double monitor_scale(HMONITOR monitor) {
    // Per-monitor DPI needs shcore's GetDpiForMonitor; the system DPI of the
    // screen is what a process that is not per-monitor aware sees anyway.
    (void)monitor;
    // The scale is DPI over 96: 144 DPI gives 1.5. Without a screen DC the fallback of 96 gives
    // 1.0.
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi / 96.0;
}

json monitor_json(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A null monitor or a failed lookup yields JSON null. For example, current_monitor and
    // monitor_from_point pass null for a point or window on no monitor.
    if (!monitor || !::GetMonitorInfoW(monitor, &info)) return nullptr;
    const RECT& r = info.rcMonitor;
    const RECT& w = info.rcWork;
    return {{"name", win::to_utf8(info.szDevice)},
            {"position", position(r.left, r.top)},
            {"size", size(r.right - r.left, r.bottom - r.top)},
            {"work_area", {{"position", position(w.left, w.top)}, {"size", size(w.right - w.left, w.bottom - w.top)}}},
            {"scale_factor", monitor_scale(monitor)}};
}

// The EnumDisplayMonitors callback receives the JSON array through its LPARAM. Returning TRUE
// keeps enumeration going over every monitor.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    reinterpret_cast<json*>(out)->push_back(monitor_json(monitor));
    return TRUE;
}

LONG_PTR style(HWND h) { return ::GetWindowLongPtrW(h, GWL_STYLE); }
LONG_PTR ex_style(HWND h) { return ::GetWindowLongPtrW(h, GWL_EXSTYLE); }

// A window counts as fullscreen only without a full caption and with its rectangle equal to the
// whole nearest monitor, not its work area.
bool is_fullscreen(HWND h) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT r{};
    if ((style(h) & WS_CAPTION) == WS_CAPTION || !::GetWindowRect(h, &r) ||
        !::GetMonitorInfoW(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info))
        return false;
    return ::EqualRect(&r, &info.rcMonitor) != FALSE;
}

bool is_closable(HWND h) {
    const HMENU menu = ::GetSystemMenu(h, FALSE);
    if (!menu) return false;
    // GetMenuState returns -1 when the menu has no Close item, so a missing item counts as not
    // closable, just as a grayed or disabled one does.
    const UINT state = ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

std::string theme() {
    // `light` starts at 1, so a missing value or a failed read reports "light". Only a stored 0
    // gives "dark".
    DWORD light = 1, bytes = sizeof light;
    const LSTATUS r = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes);
    return r == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

using Query = json (*)(HWND);

json inner_position(HWND h) {
    // The client area's origin (0, 0) converted to screen coordinates is where the inner area
    // starts.
    POINT p{0, 0};
    ::ClientToScreen(h, &p);
    return position(p.x, p.y);
}
json outer_position(HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return position(r.left, r.top);
}
json inner_size(HWND h) {
    RECT r{};
    ::GetClientRect(h, &r);
    return size(r.right - r.left, r.bottom - r.top);
}
json outer_size(HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return size(r.right - r.left, r.bottom - r.top);
}
json title(HWND h) {
    // One extra character leaves room for the terminator. The resize then keeps only the
    // characters actually copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return win::to_utf8(text);
}

// One action on the calling window.
PluginCommand window_action(std::shared_ptr<const WindowDirectory> windows,
                            std::expected<void, std::string> (WindowControl::*op)()) {
    // The actions always take the caller's own window; no "label" argument is read. A missing
    // control or the operation's own error rejects the call, and success resolves null.
    return [windows = std::move(windows), op](Call call, const Caller& caller) {
        WindowControl* window = windows->control(caller.window_label);
        if (!window) {
            call.reject("window not found");
            return;
        }
        if (auto done = (window->*op)(); !done) {
            call.reject(done.error());
            return;
        }
        call.resolve(nullptr);
    };
}

}  // namespace

Plugin window_plugin(std::shared_ptr<const WindowDirectory> windows) {
    // insert_or_assign replaces the query-side hide, show and set_focus with the WindowControl
    // versions and adds the rest.
    Plugin plugin{"window", window_query_commands(windows)};
    // The calling window's own actions go through the window, so the shell's
    // close request and its hooks see them.
    plugin.commands.insert_or_assign("minimize", window_action(windows, &WindowControl::minimize));
    plugin.commands.insert_or_assign("close", window_action(windows, &WindowControl::request_close));
    plugin.commands.insert_or_assign("start_dragging", window_action(windows, &WindowControl::start_dragging));
    plugin.commands.insert_or_assign("internal_toggle_maximize", window_action(windows, &WindowControl::toggle_maximize));
    plugin.commands.insert_or_assign("hide", window_action(windows, &WindowControl::hide));
    plugin.commands.insert_or_assign("show", window_action(windows, &WindowControl::show));
    plugin.commands.insert_or_assign("set_focus", window_action(windows, &WindowControl::set_focus));
    return plugin;
}

std::map<std::string, PluginCommand, std::less<>> window_query_commands(std::shared_ptr<const WindowDirectory> windows) {
    std::map<std::string, PluginCommand, std::less<>> out;
    // The target window: `label` when the call names one, else the caller's.
    const auto target = [windows](const Call& call, const Caller& caller) -> std::expected<HWND, std::string> {
        std::string label = caller.window_label;
        // A "label" that is present but not a string rejects the call with arg's error rather than
        // falling back to the caller.
        if (call.args().is_object() && call.args().contains("label")) {
            const auto named = call.arg<std::string>("label");
            if (!named) return std::unexpected(named.error());
            label = *named;
        }
        const HWND h = windows->find(label);
        if (!h) return std::unexpected("window not found: " + label);
        return h;
    };
    const auto query = [&](const char* name, Query q) {
        // Each command holds its own copy of `target`, and with it the shared directory. `out` is
        // captured by reference only while this function fills it.
        out.emplace(name, [target, q](Call call, const Caller& caller) {
            const auto h = target(call, caller);
            if (!h) return call.reject(h.error());
            call.resolve(q(*h));
        });
    };
    query("scale_factor", [](HWND h) { return json(monitor_scale(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST))); });
    query("inner_position", inner_position);
    query("outer_position", outer_position);
    query("inner_size", inner_size);
    query("outer_size", outer_size);
    query("is_fullscreen", [](HWND h) { return json(is_fullscreen(h)); });
    query("is_minimized", [](HWND h) { return json(::IsIconic(h) != FALSE); });
    query("is_maximized", [](HWND h) { return json(::IsZoomed(h) != FALSE); });
    query("is_focused", [](HWND h) { return json(::GetForegroundWindow() == h); });
    query("is_decorated", [](HWND h) { return json((style(h) & WS_CAPTION) == WS_CAPTION); });
    query("is_resizable", [](HWND h) { return json((style(h) & WS_THICKFRAME) != 0); });
    query("is_maximizable", [](HWND h) { return json((style(h) & WS_MAXIMIZEBOX) != 0); });
    query("is_minimizable", [](HWND h) { return json((style(h) & WS_MINIMIZEBOX) != 0); });
    query("is_closable", [](HWND h) { return json(is_closable(h)); });
    query("is_visible", [](HWND h) { return json(::IsWindowVisible(h) != FALSE); });
    query("is_enabled", [](HWND h) { return json(::IsWindowEnabled(h) != FALSE); });
    query("is_always_on_top", [](HWND h) { return json((ex_style(h) & WS_EX_TOPMOST) != 0); });
    query("title", title);
    query("theme", [](HWND) { return json(theme()); });
    query("current_monitor", [](HWND h) { return monitor_json(::MonitorFromWindow(h, MONITOR_DEFAULTTONULL)); });
    // Window operations: their system failures are not the page's to handle
    // (a refused focus change is the system's rule, not an error).
    query("hide", [](HWND h) { ::ShowWindow(h, SW_HIDE); return json(nullptr); });
    query("show", [](HWND h) { ::ShowWindow(h, SW_SHOW); return json(nullptr); });
    query("set_focus", [](HWND h) {
        // A minimized window is restored first, so bringing it forward also shows it.
        if (::IsIconic(h)) ::ShowWindow(h, SW_RESTORE);
        ::SetForegroundWindow(h);
        return json(nullptr);
    });

    out.emplace("get_all", [windows](Call call, const Caller&) { call.resolve(windows->labels()); });
    out.emplace("primary_monitor", [](Call call, const Caller&) {
        // The primary monitor is the one containing the origin (0, 0).
        call.resolve(monitor_json(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    });
    out.emplace("monitor_from_point", [](Call call, const Caller&) {
        const auto x = call.arg<double>("x");
        if (!x) return call.reject(x.error());
        const auto y = call.arg<double>("y");
        if (!y) return call.reject(y.error());
        // The casts truncate toward zero, so x = 10.7 is asked as 10.
        call.resolve(monitor_json(::MonitorFromPoint({static_cast<LONG>(*x), static_cast<LONG>(*y)}, MONITOR_DEFAULTTONULL)));
    });
    out.emplace("available_monitors", [](Call call, const Caller&) {
        json list = json::array();
        ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
        call.resolve(std::move(list));
    });
    out.emplace("cursor_position", [](Call call, const Caller&) {
        POINT p{};
        // A failed cursor read rejects the call instead of resolving a default position.
        if (!::GetCursorPos(&p)) return call.reject("cursor position unavailable");
        call.resolve(position(p.x, p.y));
    });
    // Each is refused with its own text, for example "window.activity_name is not supported by
    // this shell".
    for (const char* mobile : {"activity_name", "scene_identifier"}) {
        out.emplace(mobile, [text = not_supported_text("window", mobile)](Call call, const Caller&) { call.reject(text); });
    }
    return out;
}

}  // namespace webshell::plugins
