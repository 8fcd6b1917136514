#pragma once
// Window close and tray: closing window "main" hides it; the tray icon brings
// it back or ends the program.
#include "webshell/app.hpp"
#include "webshell/tray.hpp"
#include "webshell/window.hpp"

#include <expected>
#include <string>

namespace shell {

inline constexpr char main_window_label[] = "main";

// The window-event hook: a close request hides the window and is cancelled.
void hide_on_close(webshell::WindowControl& window, webshell::WindowEvent& event);

// The setup hook: the tray icon with its menu "Abrir Corvindle", "Sair (Quit)".
[[nodiscard]] std::expected<void, std::string> setup_tray(webshell::RunningApp& app);

// The menu: "quit" ends the program with 0, "show" shows window "main".
void handle_tray_menu_event(webshell::HandlerAppHandle& app, const std::string& id);

// The icon: the release of the left button shows window "main".
void handle_tray_icon_event(webshell::HandlerAppHandle& app, const webshell::TrayEvent& event);

}  // namespace shell
