#include "webshell/event_loop.hpp"

#include "webshell/app_handle.hpp"

#include <memory>

namespace webshell {
namespace {

constexpr UINT run_task_message = WM_APP + 1;
constexpr UINT exit_message = WM_APP + 2;
constexpr wchar_t window_class[] = L"webshell.event_loop";

}  // namespace

std::expected<EventLoop*, std::string> EventLoop::create() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = &EventLoop::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = window_class;
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected(std::string("cannot register the event loop's window class"));
    }
    auto loop = std::unique_ptr<EventLoop>(new EventLoop());
    loop->thread_id_ = ::GetCurrentThreadId();
    // A message-only window rather than thread messages: modal loops (menus,
    // message boxes, the window move loop) drop thread messages but still
    // dispatch a window's.
    loop->window_ = ::CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (loop->window_ == nullptr) return std::unexpected(std::string("cannot create the event loop's window"));
    ::SetWindowLongPtrW(loop->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
    return loop.release();
}

EventLoop::~EventLoop() {
    if (window_ != nullptr) ::DestroyWindow(window_);
}

bool EventLoop::on_ui_thread() const noexcept { return ::GetCurrentThreadId() == thread_id_; }

bool EventLoop::post(std::function<void()> task) {
    if (on_ui_thread()) {
        task();
        return true;
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    if (!::PostMessageW(window_, run_task_message, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
    owned.release();  // the window procedure takes it over
    return true;
}

void EventLoop::request_exit(int code) {
    // Posted even on the UI thread, so the current event finishes first. If
    // the message cannot be delivered the process still ends, with that code.
    if (!::PostMessageW(window_, exit_message, static_cast<WPARAM>(code), 0)) end_process(code);
}

int EventLoop::run() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK EventLoop::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case run_task_message: {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    case exit_message:
        ::PostQuitMessage(static_cast<int>(wparam));
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace webshell
