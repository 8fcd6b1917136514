#pragma once
// The UI thread's Win32 message loop. Work from other threads reaches it only
// as a posted task; a task posted from the UI thread itself runs at once.
#include <windows.h>

#include <expected>
#include <functional>
#include <string>

namespace webshell {

class EventLoop {
public:
    // Made on the thread that will run the loop (the UI thread).
    [[nodiscard]] static std::expected<EventLoop*, std::string> create();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    [[nodiscard]] bool on_ui_thread() const noexcept;

    // Runs `task` on the UI thread: at once when called there, else posted.
    // Returns false when the loop is gone and the task was dropped.
    bool post(std::function<void()> task);

    // Ends the loop after the current event; run() then returns `code`. Safe
    // from any thread.
    void request_exit(int code);

    // Runs the loop until request_exit; returns the exit code.
    int run();

private:
    EventLoop() = default;
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

    DWORD thread_id_ = 0;
    HWND window_ = nullptr;  // message-only: posted tasks survive modal loops
};

}  // namespace webshell
