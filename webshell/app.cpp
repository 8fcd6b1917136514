/*
 * Builds and runs the web-view application. Builder collects plug-in factories and hooks, and
 * build initialises OLE, makes the event loop and moves everything into a RunningApp. It then
 * wires the bridge, the event hub and the page plug-ins, and makes the window icon. run creates
 * the configured windows and calls the setup hook before the loop takes messages. Each window asks
 * for a web view through a callback; the page's messages reach the bridge with the caller's origin
 * and window label, and answers and events come back through post_to_page. Forwarders, the event
 * hub and window callbacks hold raw pointers or references into RunningApp, so the RunningApp must
 * not move or die while the loop runs.
 */
#include "webshell/app.hpp"

#include "webshell/page_plugins.hpp"
#include "webshell/stderr.hpp"
#include "webshell/web_protocol.hpp"

#include <ole2.h>

namespace webshell {
namespace {

// The command handle the bridge hands on: forwards to the running
// application, which lives until the process ends, so that the bridge never
// owns the application it belongs to.
class CommandHandleForwarder final : public CommandAppHandle {
public:
    explicit CommandHandleForwarder(RunningApp& app) : app_(app) {}
    std::expected<std::filesystem::path, std::string> resource_dir() const override { return app_.resource_dir(); }
    void request_exit(int code) override { app_.request_exit(code); }

private:
    RunningApp& app_;
};

// The window queries' view of the application's windows.
class AppWindows final : public plugins::WindowDirectory {
public:
    // windows_ refers to RunningApp's own map rather than a copy, so labels() also sees windows
    // created after this directory was handed to the plug-ins.
    explicit AppWindows(RunningApp& app, const std::map<std::string, std::unique_ptr<Window>, std::less<>>& windows)
        : app_(app), windows_(windows) {}
    std::vector<std::string> labels() const override {
        std::vector<std::string> labels;
        // Labels come out in the map's sorted order.
        for (const auto& [label, window] : windows_) labels.push_back(label);
        return labels;
    }
    HWND find(std::string_view label) const override {
        const Window* window = app_.native_window(label);
        // Null when no window has that label.
        return window ? window->hwnd() : nullptr;
    }
    WindowControl* control(std::string_view label) const override { return app_.native_window(label); }

private:
    RunningApp& app_;
    const std::map<std::string, std::unique_ptr<Window>, std::less<>>& windows_;
};

}  // namespace

// The key is drawn once per Builder. build hands the same key to the bridge and injects it into
// the first page script.
Builder::Builder() : key_(make_invoke_key()) {}

// Factories accumulate in call order and are all handed to add_page_plugins in build. The hook
// setters below replace any earlier value instead.
Builder& Builder::plugin(PluginFactory factory) {
    plugins_.push_back(std::move(factory));
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
    window_event_ = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}
Builder& Builder::without_webview() {
    webview_ = false;
    return *this;
}
Builder& Builder::webview_environment(EnvironmentStart start) {
    environment_ = std::move(start);
    return *this;
}

std::expected<std::unique_ptr<RunningApp>, std::string> Builder::build(ShellRunSettings settings) {
    // COM for the web view, and OLE for the windows' drop targets: a
    // single-threaded apartment on the UI thread.
    const HRESULT com = ::OleInitialize(nullptr);
    // Nothing has been created yet, so a failure here returns with no partial application.
    if (FAILED(com)) return std::unexpected(std::string("failed to initialise OLE on the UI thread"));

    auto loop = EventLoop::create();
    if (!loop) return std::unexpected(loop.error());

    // Plain new, because RunningApp's constructor is private and only Builder, as a friend, can
    // reach it.
    std::unique_ptr<RunningApp> app(new RunningApp());
    app->loop_.reset(*loop);
    app->settings_ = std::move(settings);
    app->setup_ = std::move(setup_);
    app->window_event_ = std::move(window_event_);
    app->webview_ = webview_;
    app->environment_ = std::move(environment_);
    app->handle_ = std::make_shared<CommandHandleForwarder>(*app);
    // The handler is moved out of the Builder, so a second build on the same Builder gets an empty
    // handler.
    app->bridge_ = std::make_unique<Bridge>(key_, *app->loop_, app->handle_, std::move(handler_));
    // Events go to the web view of the window that listens.
    app->events_ = std::make_shared<plugins::EventHub>([raw = app.get()](const std::string& label, nlohmann::ordered_json message) {
        raw->post_to_page(label, message.dump());
    });
    // Plug-ins receive the permission record, the app info, the result of resource_dir, the window
    // directory and the event hub.
    add_page_plugins(*app->bridge_,
                     {app->settings_.permissions, app->settings_.app_info, app->resource_dir(),
                      std::make_shared<AppWindows>(*app, app->windows_), app->events_},
                     plugins_);
    // Only the first script gets the invoke key.
    if (!app->settings_.scripts.empty())
        app->settings_.scripts.front() = inject_invoke_key(app->settings_.scripts.front(), key_);

    auto icon = make_icon(app->settings_.default_window_icon);
    if (!icon) return std::unexpected("failed to make the window icon: " + icon.error());
    app->icon_ = std::move(*icon);
    return app;
}

RunningApp::~RunningApp() = default;

std::expected<std::filesystem::path, std::string> RunningApp::resource_dir() const { return executable_dir(); }

// Only asks the loop to exit; the exit code surfaces when loop_->run() returns.
void RunningApp::request_exit(int code) { loop_->request_exit(code); }

WindowControl* RunningApp::window(std::string_view label) { return native_window(label); }

Window* RunningApp::native_window(std::string_view label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::expected<void, std::string> RunningApp::add_tray(TrayOptions options) {
    auto tray = TrayIcon::create(std::move(options));
    if (!tray) return std::unexpected(tray.error());
    trays_.push_back(std::move(*tray));
    return {};
}

int RunningApp::run() {
    // The ready event: the first thing the loop does, before any message.
    if (auto ready_result = ready(); !ready_result) fail(ready_result.error());
    return loop_->run();
}

bool RunningApp::post_to_page(std::string_view label, const std::string& text) {
    const auto view = webviews_.find(label);
    // False while the window has no web view yet, and when post_json reports failure.
    return view != webviews_.end() && view->second->post_json(text);
}

void RunningApp::fail(const std::string& what) {
    write_stderr_line("failed to setup app: " + what);
    loop_->request_exit(startup_failure_exit_code);
}

std::expected<void, std::string> RunningApp::ready() {
    for (const WindowEntry& entry : settings_.windows) {
        // Entries with create off are skipped. The first failure stops the loop, and the setup
        // hook is then never called.
        if (!entry.create) continue;
        if (auto created = create_window(entry); !created) return created;
    }
    if (setup_) return setup_(*this);
    return {};
}

std::expected<void, std::string> RunningApp::create_window(const WindowEntry& entry) {
    std::optional<RuntimeLocation> runtime;
    // The installed runtime is needed only for a real web view that has no injected environment.
    if (webview_ && !environment_) {
        // Looked up before the window appears: without the runtime the user
        // sees the shell's dialog and no empty window.
        runtime = find_installed_runtime();
        if (!runtime) {
            show_runtime_missing_dialog(nullptr, entry.native.title);
            return std::unexpected(std::string("the WebView2 runtime is not installed"));
        }
    }

    const std::string label = entry.native.label;
    auto window = Window::create(entry.native, icon_.get(), [this](WindowControl& w, WindowEvent& e) {
        if (window_event_) window_event_(w, e);
    });
    if (!window) return std::unexpected(window.error());
    Window& created = **window;
    // A second window with the same label replaces the first in the map. `created` stays valid
    // because the Window object lives on the heap, not in the unique_ptr.
    windows_.insert_or_assign(label, std::move(*window));

    if (webview_) {
        EnvironmentStart start = environment_;
        if (!start) {
            auto loaded = load_runtime(*runtime);
            if (!loaded) return std::unexpected(loaded.error());
            start = std::move(*loaded);
        }
        WebViewOptions options;
        options.start_url = std::string(local_origin) + "/" + entry.page;
        options.scripts = settings_.scripts;
        options.transparent = entry.native.transparent;
        options.devtools = entry.devtools;
        options.zoom_hotkeys = entry.zoom_hotkeys;
        options.general_autofill = entry.general_autofill;
        options.window_takes_drops = entry.native.drag_drop;
        // URLs that local_request_path rejects, or a missing serve callback, answer 404.
        options.serve = [this](const std::string& url) {
            const auto path = local_request_path(url);
            if (!path || !settings_.serve) return WebResource{404, "Not Found", "text/plain", {}};
            return settings_.serve(*path);
        };
        // Answers go out by label, so they only reach a page once its web view is in webviews_.
        auto page = std::make_shared<PageChannel>([this, label](const std::string& answer) { return post_to_page(label, answer); });
        options.on_message = [this, label, page](const std::string& json, const std::string& source) {
            // Messages are ignored until the creation callback has stored the web view under this
            // label.
            if (!webviews_.contains(label)) return;
            bridge_->receive(json, Caller{caller_origin(source), label}, page);
        };
        // A page's listeners and the answers to its calls end with its document.
        options.on_document = [this, label, page] {
            page->begin_document();
            events_->forget_window(label);
        };
        // The callback captures `created` by reference, which holds while the window stays in
        // windows_. The resize, move and focus handlers capture the web view the same way.
        create_webview(created.hwnd(), start, std::move(options),
                       [this, label, &created](std::expected<std::unique_ptr<WebView>, std::string> result) {
                           if (!result) {
                               // A failed web view ends start-up through the same exit path as a
                               // failed ready event.
                               fail(result.error());
                               return;
                           }
                           WebView& view = **result;
                           view.set_bounds(created.client_rect());
                           created.on_resize([&view](RECT bounds) { view.set_bounds(bounds); });
                           created.on_move([&view] { view.parent_moved(); });
                           // Keys typed after the tray brought the window back reach the page.
                           created.on_focus([&view] { view.focus(); });
                           // Files dropped over the page come to the window too.
                           created.take_drops_over_children();
                           // The web view becomes reachable by label only after its bounds and
                           // window handlers are set.
                           webviews_.insert_or_assign(label, std::move(*result));
                       });
    }
    // The window is shown whether or not the web-view callback has run yet.
    created.show_initial();
    return {};
}

}  // namespace webshell
