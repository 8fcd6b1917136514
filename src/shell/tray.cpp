/*
 * Closing the "main" window only hides it, and the tray icon is the way back: its menu shows the
 * window or exits with code 0, and releasing the left button on the icon shows the window too. The
 * handlers are free functions over the app handle, so tests can call them without a real tray.
 */
#include "shell/tray.hpp"

namespace shell {
namespace {

// Shows window "main" and gives it the focus; the errors of both are
// ignored, and the focus is attempted even when showing failed.
void show_main_window(webshell::HandlerAppHandle& app) {
    webshell::WindowControl* window = app.window(main_window_label);
    // With no window labelled "main", showing does nothing.
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace

void hide_on_close(webshell::WindowControl& window, webshell::WindowEvent& event) {
    if (event.kind() != webshell::WindowEventKind::close_requested) return;
    (void)window.hide();
    // The close is cancelled even when hiding failed, so the window stays open rather than
    // closing.
    event.prevent_close();
}

std::expected<void, std::string> setup_tray(webshell::RunningApp& app) {
    const webshell::MenuItem quit{"quit", "Sair (Quit)", true};
    const webshell::MenuItem show{"show", "Abrir Corvindle", true};
    webshell::Menu menu{{show, quit}};

    auto icon = webshell::make_icon(app.default_window_icon());
    if (!icon) return std::unexpected(icon.error());

    webshell::TrayOptions options;
    options.icon = std::move(*icon);
    options.menu = std::move(menu);
    // Both handlers hold `app` by reference, so the running app must outlive the tray.
    options.on_menu_event = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
    options.on_tray_event = [&app](const webshell::TrayEvent& event) { handle_tray_icon_event(app, event); };
    options.menu_on_left_click = true;
    return app.add_tray(std::move(options));
}

void handle_tray_menu_event(webshell::HandlerAppHandle& app, const std::string& id) {
    // Any other id is ignored.
    if (id == "quit")
        app.request_exit(0);
    else if (id == "show")
        show_main_window(app);
}

void handle_tray_icon_event(webshell::HandlerAppHandle& app, const webshell::TrayEvent& event) {
    using webshell::TrayEvent;
    // Only the left button's release shows the window; the press and other buttons do nothing.
    if (event.kind == TrayEvent::Kind::click && event.button == webshell::MouseButton::left &&
        event.state == webshell::ButtonState::up)
        show_main_window(app);
}

}  // namespace shell
