#include "webshell/window.hpp"

#include "webshell/hresult.hpp"
#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <dwmapi.h>

namespace webshell {
namespace {

constexpr wchar_t plain_class_name[] = L"webshell_window_plain";

// Two classes: a window that asks for a shadow but has no frame of the
// system gets the class drop shadow; every other window the plain class.
bool register_classes() {
    static const bool registered = [] {
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = DefWindowProcW;  // replaced per window in create()
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // No class brush: a transparent window must not be painted over.
        wc.hbrBackground = nullptr;
        wc.lpszClassName = window_class_name;
        wc.style = CS_DROPSHADOW;
        const bool shadowed = ::RegisterClassExW(&wc) != 0;
        wc.lpszClassName = plain_class_name;
        wc.style = 0;
        return shadowed && ::RegisterClassExW(&wc) != 0;
    }();
    return registered;
}

DWORD style_of(const NativeWindowOptions& o) {
    DWORD style = WS_CLIPCHILDREN;
    if (o.decorations) {
        style |= WS_CAPTION | WS_SYSMENU;
        if (o.resizable) style |= WS_THICKFRAME;
    } else {
        // No frame of the system; the system menu keeps Alt+F4 and the
        // taskbar's close and minimise working.
        style |= WS_POPUP | WS_SYSMENU;
    }
    if (o.minimizable) style |= WS_MINIMIZEBOX;
    if (o.maximizable && o.resizable) style |= WS_MAXIMIZEBOX;
    return style;
}

DWORD ex_style_of(const NativeWindowOptions& o) {
    DWORD ex = o.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (o.always_on_top) ex |= WS_EX_TOPMOST;
    // No layered or colour-key style: both break the web view and its clicks.
    // Without a redirection bitmap only the web view's own surface is drawn,
    // so its transparent pixels show the desktop.
    if (o.transparent) ex |= WS_EX_NOREDIRECTIONBITMAP;
    return ex;
}

}  // namespace

std::expected<std::unique_ptr<Window>, std::string> Window::create(NativeWindowOptions options, HICON icon,
                                                                   WindowEventHook hook) {
    if (!register_classes()) return std::unexpected("failed to register the window class: " + win::last_error_text());
    std::unique_ptr<Window> window(new Window(std::move(options), std::move(hook)));
    const auto& o = window->options_;

    const DWORD style = style_of(o);
    const DWORD ex_style = ex_style_of(o);
    RECT frame{0, 0, o.width, o.height};
    ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const int outer_w = frame.right - frame.left;
    const int outer_h = frame.bottom - frame.top;
    int x = o.x.value_or(CW_USEDEFAULT);
    int y = o.y.value_or(CW_USEDEFAULT);
    if (o.center) {
        MONITORINFO mi{sizeof(mi)};
        if (::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) {
            x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - outer_w) / 2;
            y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - outer_h) / 2;
        }
    } else if (!o.x && !o.decorations) {
        x = y = 0;  // CW_USEDEFAULT is not valid for pop-up windows
    }

    const bool shadowed = o.shadow && !o.decorations;
    HWND hwnd = ::CreateWindowExW(ex_style, shadowed ? window_class_name : plain_class_name,
                                  win::to_utf16(o.title).c_str(), style, x, y, outer_w, outer_h, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return std::unexpected("failed to create the window: " + win::last_error_text());
    window->hwnd_.reset(hwnd);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::window_proc));
    if (o.drag_drop) {
        if (const HRESULT hr = take_drops(hwnd, window->drop_handler()); FAILED(hr))
            return std::unexpected("failed to take drops on the window: " + hresult_text(hr));
    }
    if (icon) {
        ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    if (shadowed) {
        // The frame extended one pixel into the client area lets the desktop
        // compositor draw its shadow around a window without a frame of its own.
        const MARGINS margins{1, 1, 1, 1};
        ::DwmExtendFrameIntoClientArea(hwnd, &margins);  // no compositor (older systems): the class shadow stays
    }
    return window;
}

Window::~Window() {
    if (!hwnd_) return;
    // The drop target refers to this object.
    if (options_.drag_drop) revoke_drops(hwnd_.get());
    ::SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
}

void Window::show_initial() {
    if (!options_.visible) return;
    ::ShowWindow(hwnd_.get(), options_.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (options_.focus) ::SetForegroundWindow(hwnd_.get());
}

RECT Window::client_rect() const noexcept {
    RECT rect{};
    ::GetClientRect(hwnd_.get(), &rect);
    return rect;
}

std::expected<void, std::string> Window::show() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    ::ShowWindow(hwnd_.get(), SW_SHOW);  // its result is the previous visibility, not an error
    return {};
}

std::expected<void, std::string> Window::hide() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    ::ShowWindow(hwnd_.get(), SW_HIDE);
    return {};
}

std::expected<void, std::string> Window::set_focus() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    if (!::SetForegroundWindow(hwnd_.get())) return std::unexpected(std::string("the window could not take the focus"));
    ::SetFocus(hwnd_.get());
    return {};
}

std::expected<void, std::string> Window::minimize() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    ::ShowWindow(hwnd_.get(), SW_MINIMIZE);
    return {};
}

std::expected<void, std::string> Window::request_close() {
    // Posted, so a close asked for from inside a web-view callback runs
    // after it, as a close from the system would.
    if (!hwnd_ || !::PostMessageW(hwnd_.get(), WM_CLOSE, 0, 0)) return std::unexpected(win::last_error_text());
    return {};
}

std::expected<void, std::string> Window::start_dragging() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ReleaseCapture();
    // Posted, not sent: the system's move loop runs until the button is
    // released, and a sent message would hold the caller that long.
    if (!::PostMessageW(hwnd_.get(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y)))
        return std::unexpected(win::last_error_text());
    return {};
}

std::expected<void, std::string> Window::toggle_maximize() {
    if (!hwnd_) return std::unexpected(std::string("the window is gone"));
    // A window that the user cannot resize keeps its size: the toggle then
    // does nothing, as a double click on its title bar would.
    if (!options_.resizable || !options_.maximizable) return {};
    ::ShowWindow(hwnd_.get(), ::IsZoomed(hwnd_.get()) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}

void Window::emit(WindowEventKind kind, DragDrop drag) {
    if (!hook_) return;
    WindowEvent event(kind, std::move(drag));
    hook_(*this, event);
}

DropHandler Window::drop_handler() {
    return [this](DropPhase phase, const DragDrop& drag) {
        constexpr WindowEventKind kinds[] = {WindowEventKind::drag_entered, WindowEventKind::drag_over,
                                             WindowEventKind::dropped, WindowEventKind::drag_left};
        emit(kinds[static_cast<int>(phase)], drag);
    };
}

void Window::take_drops_over_children() {
    if (hwnd_ && options_.drag_drop) webshell::take_drops_over_children(hwnd_.get(), drop_handler());
}

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

LRESULT Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = hwnd_.get();
    switch (msg) {
    case WM_CLOSE: {
        WindowEvent event(WindowEventKind::close_requested);
        if (hook_) hook_(*this, event);
        if (!event.close_prevented()) ::DestroyWindow(hwnd);
        return 0;
    }
    case WM_DESTROY:
        if (options_.drag_drop) revoke_drops(hwnd);
        emit(WindowEventKind::destroyed);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        (void)hwnd_.release();  // the system destroys it; do not destroy it twice
        return 0;
    case WM_SETFOCUS:
        emit(WindowEventKind::focused);
        if (on_focus_) on_focus_();
        break;
    case WM_KILLFOCUS:
        emit(WindowEventKind::unfocused);
        break;
    case WM_MOVE:
        if (on_move_) on_move_();
        emit(WindowEventKind::moved);
        break;
    case WM_SIZE:
        if (on_resize_) on_resize_(client_rect());
        emit(WindowEventKind::resized);
        break;
    case WM_ERASEBKGND:
        if (options_.transparent) return 1;  // nothing of ours under the web view
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace webshell
