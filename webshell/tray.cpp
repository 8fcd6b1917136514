#include "webshell/tray.hpp"

#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <shellapi.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace webshell {
namespace {

// The windows of the icons in the notification area. The end of the process
// runs on whichever thread asks for it, so the list has a lock of its own.
struct ShownIcons {
    std::mutex lock;
    std::vector<HWND> windows;
};

ShownIcons& shown_icons() {
    static auto* icons = new ShownIcons();  // never destroyed: an end of the process on another thread may still use it
    return *icons;
}

void delete_icon(HWND window) noexcept {
    NOTIFYICONDATAW data{sizeof(data)};
    data.hWnd = window;
    data.uID = tray_icon_id;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace

void remove_tray_icons() noexcept {
    ShownIcons& icons = shown_icons();
    const std::lock_guard guard(icons.lock);
    for (HWND window : icons.windows) delete_icon(window);
    icons.windows.clear();
}

bool tray_event_from_message(UINT mouse_message, TrayEvent& event) noexcept {
    using K = TrayEvent::Kind;
    switch (mouse_message) {
    case WM_LBUTTONDOWN: event = {K::click, MouseButton::left, ButtonState::down}; return true;
    case WM_LBUTTONUP: event = {K::click, MouseButton::left, ButtonState::up}; return true;
    case WM_RBUTTONDOWN: event = {K::click, MouseButton::right, ButtonState::down}; return true;
    case WM_RBUTTONUP: event = {K::click, MouseButton::right, ButtonState::up}; return true;
    case WM_MBUTTONDOWN: event = {K::click, MouseButton::middle, ButtonState::down}; return true;
    case WM_MBUTTONUP: event = {K::click, MouseButton::middle, ButtonState::up}; return true;
    case WM_LBUTTONDBLCLK: event = {K::double_click, MouseButton::left, ButtonState::up}; return true;
    case WM_RBUTTONDBLCLK: event = {K::double_click, MouseButton::right, ButtonState::up}; return true;
    case WM_MBUTTONDBLCLK: event = {K::double_click, MouseButton::middle, ButtonState::up}; return true;
    case WM_MOUSEMOVE: event = {K::move, MouseButton::left, ButtonState::up}; return true;
    default: return false;
    }
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(TrayOptions options) {
    static const bool registered = [] {
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = &TrayIcon::window_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = tray_window_class_name;
        return ::RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return std::unexpected("failed to register the tray window class: " + win::last_error_text());

    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(options)));

    HMENU menu = ::CreatePopupMenu();
    if (!menu) return std::unexpected("failed to create the menu: " + win::last_error_text());
    tray->menu_.reset(menu);
    UINT command = tray_first_command;
    for (const MenuItem& item : tray->options_.menu.items) {
        const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
        if (!::AppendMenuW(menu, flags, command++, win::to_utf16(item.text).c_str()))
            return std::unexpected("failed to create the menu item " + item.id + ": " + win::last_error_text());
    }

    // A hidden top-level window (not message-only): it receives the icon's
    // callbacks and the "TaskbarCreated" broadcast, and can own the menu.
    HWND hwnd = ::CreateWindowExW(0, tray_window_class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), tray.get());
    if (!hwnd) return std::unexpected("failed to create the tray window: " + win::last_error_text());
    tray->hwnd_.reset(hwnd);
    tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated process gets no message from the desktop shell, which runs
    // at a lower integrity level, unless it lets that one in; without it the
    // icon would not come back after the shell restarts. A failure leaves
    // the icon working until then, so it is not one of creation.
    if (tray->taskbar_created_ != 0)
        ::ChangeWindowMessageFilterEx(hwnd, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
    if (!tray->add_icon()) return std::unexpected("failed to add the tray icon: " + win::last_error_text());
    ShownIcons& icons = shown_icons();
    const std::lock_guard guard(icons.lock);
    icons.windows.push_back(hwnd);
    return tray;
}

bool TrayIcon::add_icon() {
    NOTIFYICONDATAW data{sizeof(data)};
    data.hWnd = hwnd_.get();
    data.uID = tray_icon_id;
    data.uFlags = NIF_MESSAGE | NIF_ICON;  // no tooltip
    data.uCallbackMessage = tray_callback_message;
    data.hIcon = options_.icon.get();
    return ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

TrayIcon::~TrayIcon() {
    if (!hwnd_) return;
    {
        ShownIcons& icons = shown_icons();
        const std::lock_guard guard(icons.lock);
        std::erase(icons.windows, hwnd_.get());
    }
    delete_icon(hwnd_.get());
    ::SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK TrayIcon::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(hwnd, msg, wp, lp);
}

LRESULT TrayIcon::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == tray_callback_message) {
        const UINT mouse = LOWORD(lp);
        TrayEvent event;
        if (tray_event_from_message(mouse, event) && options_.on_tray_event) options_.on_tray_event(event);
        if (mouse == WM_RBUTTONUP || (mouse == WM_LBUTTONUP && options_.menu_on_left_click)) open_menu();
        return 0;
    }
    if (msg == WM_COMMAND && HIWORD(wp) == 0) {
        menu_command(LOWORD(wp));
        return 0;
    }
    if (taskbar_created_ != 0 && msg == taskbar_created_) {
        // The desktop shell restarted and lost its icons: this one comes back,
        // unless the process is ending and has taken it out already.
        ShownIcons& icons = shown_icons();
        const std::lock_guard guard(icons.lock);
        if (std::ranges::find(icons.windows, hwnd) != icons.windows.end()) add_icon();
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void TrayIcon::open_menu() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // The menu's owner must be the foreground window, or the menu does not
    // close when the user clicks elsewhere. When the tray event has just
    // brought one of our windows to the front, that window owns the menu, so
    // it keeps the focus it was given.
    HWND owner = hwnd_.get();
    HWND foreground = ::GetForegroundWindow();
    DWORD foreground_pid = 0;
    if (foreground) ::GetWindowThreadProcessId(foreground, &foreground_pid);
    if (foreground && foreground_pid == ::GetCurrentProcessId() && ::IsWindowVisible(foreground))
        owner = foreground;
    else
        ::SetForegroundWindow(owner);
    // The command comes back as the result, so the owner needs no handler.
    const UINT command = static_cast<UINT>(::TrackPopupMenu(menu_.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                            cursor.x, cursor.y, 0, owner, nullptr));
    ::PostMessageW(owner, WM_NULL, 0, 0);  // the documented way to let the menu close properly
    if (command != 0) menu_command(command);
}

void TrayIcon::menu_command(UINT command) {
    if (command < tray_first_command) return;
    const std::size_t index = command - tray_first_command;
    if (index >= options_.menu.items.size()) return;  // not one of ours
    const std::string id = options_.menu.items[index].id;  // the handler may change the menu
    if (options_.on_menu_event) options_.on_menu_event(id);
}

}  // namespace webshell
