#pragma once
// Top-level windows of the shell: one Win32 window each, found by label.
#include "webshell/drop_target.hpp"
#include "webshell/icon.hpp"
#include "win/handle.hpp"

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace webshell {

// What the handlers (tray, window events, window plug-in) ask of a window.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    [[nodiscard]] virtual const std::string& label() const noexcept = 0;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> hide() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
    virtual std::expected<void, std::string> minimize() = 0;
    // Asks to close: the window-event hook may cancel it.
    virtual std::expected<void, std::string> request_close() = 0;
    virtual std::expected<void, std::string> start_dragging() = 0;
    virtual std::expected<void, std::string> toggle_maximize() = 0;
};

enum class WindowEventKind {
    close_requested,
    destroyed,
    focused,
    unfocused,
    moved,
    resized,
    // Files dragged onto the window (the shell's own drop handling).
    drag_entered,
    drag_over,
    dropped,
    drag_left,
};

// One event of a window. A close request can be cancelled by the hook; the
// drag events carry the files and the pointer's position.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind, DragDrop drag = {}) : kind_(kind), drag_(std::move(drag)) {}
    [[nodiscard]] WindowEventKind kind() const noexcept { return kind_; }
    void prevent_close() noexcept { close_prevented_ = true; }
    [[nodiscard]] bool close_prevented() const noexcept { return close_prevented_; }
    [[nodiscard]] const DragDrop& drag_drop() const noexcept { return drag_; }

private:
    WindowEventKind kind_;
    DragDrop drag_;
    bool close_prevented_ = false;
};

using WindowEventHook = std::function<void(WindowControl&, WindowEvent&)>;

// The Win32 side of a window's options.
struct NativeWindowOptions {
    std::string label;
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> x, y;
    bool center = false;
    bool resizable = true;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool maximizable = true;
    bool minimizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // The window takes files dropped on it and reports them as its events.
    bool drag_drop = true;
};

class Window final : public WindowControl {
public:
    // Creates the window on the calling (UI) thread; shown only when
    // `show_initial()` is called, so the web view can be attached first.
    static std::expected<std::unique_ptr<Window>, std::string> create(NativeWindowOptions options, HICON icon,
                                                                      WindowEventHook hook);
    ~Window() override;

    [[nodiscard]] const std::string& label() const noexcept override { return options_.label; }
    [[nodiscard]] HWND hwnd() const noexcept { return hwnd_.get(); }
    [[nodiscard]] bool visible() const noexcept { return ::IsWindowVisible(hwnd_.get()) != FALSE; }

    // Shows the window as the options ask (visible, focus).
    void show_initial();

    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> set_focus() override;
    std::expected<void, std::string> minimize() override;
    std::expected<void, std::string> request_close() override;
    std::expected<void, std::string> start_dragging() override;
    std::expected<void, std::string> toggle_maximize() override;

    // Called with the client size whenever it changes (the web view follows).
    void on_resize(std::function<void(RECT)> callback) { on_resize_ = std::move(callback); }
    // Called when the window takes the keyboard focus (the web view takes it over).
    void on_focus(std::function<void()> callback) { on_focus_ = std::move(callback); }
    // Called whenever the window moves on the screen (the web view is told).
    void on_move(std::function<void()> callback) { on_move_ = std::move(callback); }
    [[nodiscard]] RECT client_rect() const noexcept;
    // Drops over the windows inside this one (its web view's) come to it too.
    void take_drops_over_children();

private:
    Window(NativeWindowOptions options, WindowEventHook hook) : options_(std::move(options)), hook_(std::move(hook)) {}
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT, WPARAM, LPARAM);
    void emit(WindowEventKind kind, DragDrop drag = {});
    DropHandler drop_handler();

    NativeWindowOptions options_;
    WindowEventHook hook_;
    std::function<void(RECT)> on_resize_;
    std::function<void()> on_focus_;
    std::function<void()> on_move_;
    win::unique_hwnd hwnd_;
};

// The class name of the shell's top-level windows (tests find them by it).
inline constexpr wchar_t window_class_name[] = L"webshell_window";

}  // namespace webshell
