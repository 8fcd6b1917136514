#pragma once
// The notification-area icon with its pop-up menu.
#include "webshell/icon.hpp"
#include "win/handle.hpp"

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webshell {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct Menu {
    std::vector<MenuItem> items;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// An event of the tray icon.
struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;  // clicks only
};

using MenuEventHandler = std::function<void(const std::string& id)>;
using TrayEventHandler = std::function<void(const TrayEvent&)>;

// Maps the tray's callback message (legacy form: the mouse message in the
// low word of lParam) to a tray event; false for messages that are none.
[[nodiscard]] bool tray_event_from_message(UINT mouse_message, TrayEvent& event) noexcept;

struct TrayOptions {
    win::unique_hicon icon;
    Menu menu;
    MenuEventHandler on_menu_event;
    TrayEventHandler on_tray_event;
    bool menu_on_left_click = true;   // the menu opens on the release of either button
};

class TrayIcon {
public:
    // Adds the icon to the notification area; the icon stays until the
    // object goes or remove_tray_icons() is called.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(TrayOptions options);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    [[nodiscard]] HWND hwnd() const noexcept { return hwnd_.get(); }

private:
    explicit TrayIcon(TrayOptions options) : options_(std::move(options)) {}
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(HWND, UINT, WPARAM, LPARAM);
    void open_menu();
    void menu_command(UINT command);
    bool add_icon();

    TrayOptions options_;
    win::unique_hwnd hwnd_;
    win::unique_hmenu menu_;
    UINT taskbar_created_ = 0;
};

// Takes every tray icon of the process out of the notification area, for the
// ends of the process that destroy no object. Safe from any thread.
void remove_tray_icons() noexcept;

// What tests need to drive a tray icon from outside the process.
inline constexpr wchar_t tray_window_class_name[] = L"webshell_tray";
inline constexpr UINT tray_icon_id = 1;  // with the tray window, the icon's identity
inline constexpr UINT tray_callback_message = WM_APP + 1;
inline constexpr UINT tray_first_command = 1000;  // menu item i has command tray_first_command + i

}  // namespace webshell
