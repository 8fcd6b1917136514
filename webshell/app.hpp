#pragma once
// The web-view application: a builder that collects plug-ins and hooks, and
// the running application with its event loop, windows, tray and bridge.
#include "webshell/acl.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/bridge.hpp"
#include "webshell/config.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/icon.hpp"
#include "webshell/plugins.hpp"
#include "webshell/plugins/app.hpp"
#include "webshell/run_settings.hpp"
#include "webshell/tray.hpp"
#include "webshell/webview.hpp"
#include "webshell/window.hpp"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

namespace plugins {
class EventHub;
}

// The running application as the tray and window handlers see it: what a
// command may ask (CommandAppHandle) plus the windows by label.
class HandlerAppHandle : public CommandAppHandle {
public:
    // The window with that label, or null.
    [[nodiscard]] virtual WindowControl* window(std::string_view label) = 0;
};

class RunningApp;
using SetupHook = std::function<std::expected<void, std::string>(RunningApp&)>;

class Builder {
public:
    // Draws the per-run invoke key from the system's random source.
    Builder();

    // A plug-in made when the application is built, from its permission set.
    Builder& plugin(PluginFactory factory);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(CommandHandler handler);
    // Windows without a web view: for tests of the window, tray and start-up
    // behaviour on a machine without the WebView2 runtime.
    Builder& without_webview();
    // A stand-in for the installed WebView2 runtime: tests of the web view's
    // creation on a machine without one.
    Builder& webview_environment(EnvironmentStart start);

    // Builds on the calling thread, which becomes the UI thread.
    [[nodiscard]] std::expected<std::unique_ptr<RunningApp>, std::string> build(ShellRunSettings settings);

private:
    std::string key_;
    std::vector<PluginFactory> plugins_;
    SetupHook setup_;
    WindowEventHook window_event_;
    CommandHandler handler_;
    bool webview_ = true;
    EnvironmentStart environment_;
};

// The running application itself, made by the Builder: its event loop,
// windows, web views, tray icons and bridge, for the rest of the process.
class RunningApp final : public HandlerAppHandle {
public:
    ~RunningApp() override;

    [[nodiscard]] std::expected<std::filesystem::path, std::string> resource_dir() const override;
    void request_exit(int code) override;
    [[nodiscard]] WindowControl* window(std::string_view label) override;

    [[nodiscard]] Window* native_window(std::string_view label);
    [[nodiscard]] const Image& default_window_icon() const noexcept { return settings_.default_window_icon; }
    [[nodiscard]] EventLoop& loop() noexcept { return *loop_; }
    [[nodiscard]] Bridge& bridge() noexcept { return *bridge_; }

    // Adds a tray icon, kept for the rest of the run.
    std::expected<void, std::string> add_tray(TrayOptions options);

    // Runs the ready event (windows, then the setup hook) and the event loop;
    // returns the exit code asked for.
    int run();

private:
    friend class Builder;
    RunningApp() = default;
    std::expected<void, std::string> ready();
    std::expected<void, std::string> create_window(const WindowEntry& entry);
    void fail(const std::string& what);
    // Hands `text` to the page of the window `label`; false when not posted.
    bool post_to_page(std::string_view label, const std::string& text);

    ShellRunSettings settings_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<Bridge> bridge_;
    std::shared_ptr<plugins::EventHub> events_;
    std::shared_ptr<CommandAppHandle> handle_;
    SetupHook setup_;
    WindowEventHook window_event_;
    bool webview_ = true;
    EnvironmentStart environment_;
    win::unique_hicon icon_;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::map<std::string, std::unique_ptr<WebView>, std::less<>> webviews_;
    std::vector<std::unique_ptr<TrayIcon>> trays_;
};

}  // namespace webshell
