// The WebView2 host: environment, controller, settings, the global-object
// scripts, page files from the assets object, web messages and the recovery
// from failed processes of the runtime. All of it runs on the UI thread (an
// STA), driven by the runtime's completion callbacks and events.
#include "webshell/webview.hpp"

#include "webshell/bridge.hpp"
#include "webshell/com_object.hpp"
#include "webshell/hresult.hpp"
#include "webshell/stderr.hpp"
#include "webshell/web_protocol.hpp"
#include "webshell/webview2_abi.hpp"
#include "webshell/webview2_loader.hpp"
#include "win/os_error.hpp"
#include "win/system_text.hpp"
#include "win/utf.hpp"

#include <objbase.h>
#include <shlwapi.h>

#include <memory>
#include <optional>
#include <utility>

namespace webshell {
namespace {

using namespace wv2;

// Takes a string the runtime allocated.
std::string take_string(LPWSTR text) {
    if (!text) return {};
    std::string out = win::to_utf8(text);
    ::CoTaskMemFree(text);
    return out;
}

using Done = std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)>;

// A failed call of the creation, as its text.
std::expected<void, std::string> checked(HRESULT hr, const char* what) {
    if (FAILED(hr)) return std::unexpected(std::string(what) + ": " + hresult_text(hr));
    return {};
}

// One web view of the runtime. Its controller is closed when it goes.
struct Instance {
    com_ptr<ICoreWebView2Environment> env;
    com_ptr<ICoreWebView2Controller> controller;
    com_ptr<ICoreWebView2> view;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() {
        if (controller) controller->Close();
    }
};
using Made = std::function<void(std::expected<std::unique_ptr<Instance>, std::string>)>;

// What every web view of one window is made from, the first and any that
// replaces it: the runtime's entry point, the profile folder and the options.
struct Recipe {
    HWND parent = nullptr;
    EnvironmentStart start;
    std::wstring folder;
    WebViewOptions options;
};

class Core;

std::expected<void, std::string> apply_settings(ICoreWebView2* view, const WebViewOptions& options) {
    com_ptr<ICoreWebView2Settings> settings;
    if (auto got = checked(view->get_Settings(settings.put()), "failed to read the web view's settings"); !got) return got;
    if (!settings) return std::unexpected(std::string("the web view has no settings"));
    const char* failed = "failed to apply the web view's settings";
    const HRESULT base[] = {
        settings->put_IsStatusBarEnabled(FALSE),
        settings->put_AreDevToolsEnabled(options.devtools ? TRUE : FALSE),
        // Zoom by Ctrl +/- and Ctrl + wheel.
        settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE),
        settings->put_IsWebMessageEnabled(TRUE),
    };
    for (HRESULT hr : base)
        if (auto put = checked(hr, failed); !put) return put;
    // The later settings exist only on newer runtimes; where they exist, they must take.
    if (auto s4 = settings.query<ICoreWebView2Settings4>())
        if (auto put = checked(s4->put_IsGeneralAutofillEnabled(options.general_autofill ? TRUE : FALSE), failed); !put)
            return put;
    // Where the runtime has non-client regions, CSS app-region: drag moves
    // the window natively; elsewhere the core script asks the shell.
    if (auto s9 = settings.query<ICoreWebView2Settings9>())
        if (auto put = checked(s9->put_IsNonClientRegionSupportEnabled(TRUE), failed); !put) return put;
    return {};
}

std::expected<void, std::string> apply_controller_options(const com_ptr<ICoreWebView2Controller>& controller,
                                                          const WebViewOptions& options) {
    if (options.transparent)
        if (auto c2 = controller.query<ICoreWebView2Controller2>())
            if (auto put = checked(c2->put_DefaultBackgroundColor(Color{0, 0, 0, 0}), "failed to make the web view transparent");
                !put)
                return put;
    // A runtime older than the external-drop switch still never shows a
    // dropped file in place of the page: file: navigations are cancelled.
    if (options.window_takes_drops)
        if (auto c4 = controller.query<ICoreWebView2Controller4>())
            if (auto put = checked(c4->put_AllowExternalDrop(FALSE), "failed to turn off the web view's own drop"); !put)
                return put;
    return {};
}

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR keeps a transparent page from flashing
// white before its first paint, but every process started later would
// inherit it (reg.exe, the elevated copy, the update's installer): it is set
// only while the runtime starts the web view. A value the user set is left.
class CreationBackground {
public:
    explicit CreationBackground(bool transparent) {
        if (transparent && ::GetEnvironmentVariableW(name, nullptr, 0) == 0)
            set_ = ::SetEnvironmentVariableW(name, L"00000000") != FALSE;
    }
    CreationBackground(const CreationBackground&) = delete;
    CreationBackground& operator=(const CreationBackground&) = delete;
    ~CreationBackground() { end(); }
    void end() noexcept {
        if (set_) ::SetEnvironmentVariableW(name, nullptr);
        set_ = false;
    }

private:
    static constexpr wchar_t name[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
    bool set_ = false;
};

struct Creation {
    std::shared_ptr<const Recipe> recipe;
    std::weak_ptr<Core> core;  // where the new web view's process failures go
    Made made;
    com_ptr<ICoreWebView2Environment> env;
    std::optional<CreationBackground> background;
    bool finished = false;

    void fail(const std::string& what) {
        if (background) background->end();
        if (finished) return;
        finished = true;
        made(std::unexpected(what));
    }
};

// Adds the scripts in order, then opens the page and hands the web view
// over. Each pending completion holds the chain.
struct ScriptChain : std::enable_shared_from_this<ScriptChain> {
    std::shared_ptr<Creation> creation;
    std::unique_ptr<Instance> instance;

    void add(std::size_t index) {
        if (creation->finished) return;
        const WebViewOptions& options = creation->recipe->options;
        ICoreWebView2* view = instance->view.get();
        if (index == options.scripts.size()) {
            if (auto opened = checked(view->Navigate(win::to_utf16(options.start_url).c_str()), "failed to open the page");
                !opened) {
                creation->fail(opened.error());
                return;
            }
            creation->finished = true;
            creation->made(std::move(instance));
            return;
        }
        auto self = shared_from_this();
        const HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(
            win::to_utf16(options.scripts[index]).c_str(),
            callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                [self, index](HRESULT result, LPCWSTR) -> HRESULT {
                    if (FAILED(result))
                        self->creation->fail("failed to add the shell's script: " + hresult_text(result));
                    else
                        self->add(index + 1);
                    return S_OK;
                })
                .get());
        if (FAILED(hr)) creation->fail("failed to add the shell's script: " + hresult_text(hr));
    }
};

// The answer for a request the shell cannot serve. Made of constants, so
// nothing on this side can fail in making it.
void answer_server_error(ICoreWebView2Environment* env, ICoreWebView2WebResourceRequestedEventArgs* args) noexcept {
    com_ptr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(env->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"Content-Type: text/plain",
                                                 response.put())) &&
        response)
        args->put_Response(response.get());
}

// Answers one request with `file`; false when no answer could be set.
bool answer(ICoreWebView2Environment* env, ICoreWebView2WebResourceRequestedEventArgs* args, const WebResource& file) {
    // SHCreateMemStream copies the bytes: the buffer goes with this call.
    com_ptr<IStream> stream(::SHCreateMemStream(file.body.data(), static_cast<UINT>(file.body.size())));
    if (!stream) return false;
    com_ptr<ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = win::to_utf16(response_headers(file.content_type));
    if (FAILED(env->CreateWebResourceResponse(stream.get(), file.status, win::to_utf16(file.reason).c_str(), headers.c_str(),
                                              response.put())) ||
        !response)
        return false;
    return SUCCEEDED(args->put_Response(response.get()));
}

// The page file for one request, or nothing when the request cannot be read.
std::optional<WebResource> page_file(ICoreWebView2WebResourceRequestedEventArgs* args,
                                     const std::function<WebResource(const std::string&)>& serve) {
    com_ptr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return std::nullopt;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri)) || !uri) return std::nullopt;
    const std::string url = take_string(uri);
    return serve ? serve(url) : WebResource{404, "Not Found", "text/plain", {}};
}

// Page files: every request under the program's own origin is answered from
// the assets object, and fails closed. A request left without an answer
// would go on to the network, and Chromium sends every *.localhost name to
// 127.0.0.1, where any local program could answer as the page.
std::expected<void, std::string> serve_page_files(ICoreWebView2* view, const com_ptr<ICoreWebView2Environment>& env,
                                                  std::function<WebResource(const std::string&)> serve) {
    const std::wstring filter = win::to_utf16(std::string(local_origin) + "/*");
    if (auto added = checked(view->AddWebResourceRequestedFilter(filter.c_str(), web_resource_context_all),
                             "failed to register the page files' filter");
        !added)
        return added;
    EventRegistrationToken token{};
    return checked(
        view->add_WebResourceRequested(
            callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
                [env, serve](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                    bool answered = false;
                    try {
                        const auto file = page_file(args, serve);
                        answered = file && answer(env.get(), args, *file);
                    } catch (...) {
                    }
                    if (!answered) answer_server_error(env.get(), args);
                    return S_OK;
                })
                .get(),
            &token),
        "failed to register the page files' handler");
}

std::expected<void, std::string> receive_messages(ICoreWebView2* view,
                                                  std::function<void(const std::string&, const std::string&)> on_message) {
    EventRegistrationToken token{};
    return checked(
        view->add_WebMessageReceived(
            callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
                [on_message](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    LPWSTR source = nullptr;
                    LPWSTR json = nullptr;
                    args->get_Source(&source);
                    args->get_WebMessageAsJson(&json);
                    const std::string source_uri = take_string(source);
                    const std::string message = take_string(json);
                    if (on_message && !message.empty()) on_message(message, source_uri);
                    return S_OK;
                })
                .get(),
            &token),
        "failed to register the web message handler");
}

std::expected<void, std::string> watch_documents(ICoreWebView2* view, std::function<void()> on_document) {
    EventRegistrationToken token{};
    return checked(
        view->add_ContentLoading(
            callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
                [on_document](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                    if (on_document) on_document();
                    return S_OK;
                })
                .get(),
            &token),
        "failed to register the document handler");
}

// The main frame may follow a link anywhere: what keeps a page that the shell
// does not serve from the key and the commands is the origin rule. A file:
// address is never shown (a file dropped on a runtime without the drop
// switch would replace the page), and no request opens a new window.
std::expected<void, std::string> keep_files_out(ICoreWebView2* view) {
    EventRegistrationToken token{};
    if (auto added = checked(
            view->add_NavigationStarting(
                callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
                    [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                        LPWSTR uri = nullptr;
                        const bool read = SUCCEEDED(args->get_Uri(&uri));
                        // As the parser writes it: the scheme in lower case.
                        const auto href = read ? canonical_url(take_string(uri)) : std::nullopt;
                        if (!href || href->starts_with("file:")) args->put_Cancel(TRUE);
                        return S_OK;
                    })
                    .get(),
                &token),
            "failed to register the navigation handler");
        !added)
        return added;
    return checked(
        view->add_NewWindowRequested(
            callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .get(),
            &token),
        "failed to register the new-window handler");
}

// A window's web view as the application holds it. It lasts as long as the
// window: the runtime's instance beneath it is replaced when its browser
// process is lost.
class Core final : public std::enable_shared_from_this<Core> {
public:
    explicit Core(std::shared_ptr<const Recipe> recipe) : recipe_(std::move(recipe)) {}

    void start(Made made);
    void take(std::unique_ptr<Instance> instance) {
        current_ = std::move(instance);
        if (bounds_) current_->controller->put_Bounds(*bounds_);
    }
    void close() {
        closed_ = true;
        current_.reset();
    }

    bool post_json(const std::string& json) {
        if (!current_) return false;
        // Answers and events are the shell's page's own: a document that
        // the page navigated to gets none of them.
        LPWSTR source = nullptr;
        if (FAILED(current_->view->get_Source(&source)) || !is_local_document(take_string(source))) return false;
        return SUCCEEDED(current_->view->PostWebMessageAsJson(win::to_utf16(json).c_str()));
    }
    void set_bounds(RECT bounds) {
        bounds_ = bounds;
        if (current_) current_->controller->put_Bounds(bounds);
    }
    void focus() {
        if (current_) current_->controller->MoveFocus(move_focus_reason_programmatic);
    }
    void parent_moved() {
        if (current_) current_->controller->NotifyParentWindowPositionChanged();
    }

    void process_failed(ICoreWebView2* sender, ProcessFailedKind kind);

private:
    void replace();
    // The page shown is gone (crashed, reloaded or lost with its browser
    // process): what was meant for it must not reach the document that
    // follows.
    void document_gone() {
        if (recipe_->options.on_document) recipe_->options.on_document();
    }

    std::shared_ptr<const Recipe> recipe_;
    std::unique_ptr<Instance> current_;
    std::optional<RECT> bounds_;
    bool closed_ = false;
};

std::expected<void, std::string> watch_processes(ICoreWebView2* view, std::weak_ptr<Core> core) {
    EventRegistrationToken token{};
    return checked(
        view->add_ProcessFailed(
            callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                [core](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    ProcessFailedKind kind{};
                    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                    if (const auto alive = core.lock()) alive->process_failed(sender, kind);
                    return S_OK;
                })
                .get(),
            &token),
        "failed to register the process failure handler");
}

void Core::process_failed(ICoreWebView2* sender, ProcessFailedKind kind) {
    // A report of a web view already replaced is about nothing shown.
    if (closed_ || !current_ || current_->view.get() != sender) return;
    switch (kind) {
    case ProcessFailedKind::render_process_exited:
    case ProcessFailedKind::render_process_unresponsive: {
        // The runtime shows an error page for a crashed page and keeps a hung
        // one; loading it again brings the page back in a new process. A
        // crashed page is gone either way; a hung one only once its reload
        // was taken, for it may recover, and then its calls and listeners
        // are still its own.
        const HRESULT hr = current_->view->Reload();
        if (FAILED(hr)) write_stderr_line("webshell: failed to reload the page: " + hresult_text(hr));
        if (kind == ProcessFailedKind::render_process_exited || SUCCEEDED(hr)) document_gone();
        return;
    }
    case ProcessFailedKind::browser_process_exited:
        replace();
        return;
    default:
        return;  // the runtime starts the other processes again itself
    }
}

// The lost web view is closed and a new one made as the first was: same
// runtime, profile folder, settings and scripts (with the same key), same
// page. The window and the tray stay as they are meanwhile.
void Core::replace() {
    current_.reset();
    document_gone();
    start([self = weak_from_this()](std::expected<std::unique_ptr<Instance>, std::string> made) {
        const auto core = self.lock();
        if (!core || core->closed_) return;
        if (!made) {
            write_stderr_line("webshell: failed to create the web view again: " + made.error());
            return;
        }
        core->take(std::move(*made));
    });
}

void on_controller(const std::shared_ptr<Creation>& c, ICoreWebView2Controller* raw_controller) {
    auto instance = std::make_unique<Instance>();
    instance->env = c->env;
    instance->controller = com_ptr<ICoreWebView2Controller>::borrow(raw_controller);
    if (FAILED(instance->controller->get_CoreWebView2(instance->view.put())) || !instance->view) {
        c->fail("the WebView2 controller has no web view");
        return;
    }
    // The instance closes the controller if any later step fails.
    const WebViewOptions& options = c->recipe->options;
    ICoreWebView2* view = instance->view.get();
    std::expected<void, std::string> step = apply_settings(view, options);
    if (step) step = apply_controller_options(instance->controller, options);
    if (step) step = serve_page_files(view, c->env, options.serve);
    if (step) step = receive_messages(view, options.on_message);
    if (step) step = watch_documents(view, options.on_document);
    if (step) step = watch_processes(view, c->core);
    if (step) step = keep_files_out(view);
    if (step) step = checked(instance->controller->put_IsVisible(TRUE), "failed to show the web view");
    if (!step) {
        c->fail(step.error());
        return;
    }
    // The scripts are registered one after the other and the page is opened
    // only when the last is in place, so they run before the page's own.
    auto chain = std::make_shared<ScriptChain>();
    chain->creation = c;
    chain->instance = std::move(instance);
    chain->add(0);
}

void Core::start(Made made) {
    auto c = std::make_shared<Creation>();
    c->recipe = recipe_;
    c->core = weak_from_this();
    c->made = std::move(made);
    c->background.emplace(recipe_->options.transparent);

    auto handler = callback<ICoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
        [c](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
            if (FAILED(result) || !env) {
                c->fail("failed to create the WebView2 environment: " + hresult_text(result));
                return S_OK;
            }
            c->env = com_ptr<ICoreWebView2Environment>::borrow(env);
            const HRESULT hr = env->CreateCoreWebView2Controller(
                c->recipe->parent, callback<ICoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                                       [c](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                           // The browser has its start-up colour by now.
                                           c->background->end();
                                           if (FAILED(result) || !controller) {
                                               c->fail("failed to create the WebView2 controller: " + hresult_text(result));
                                               return S_OK;
                                           }
                                           on_controller(c, controller);
                                           return S_OK;
                                       })
                                       .get());
            if (FAILED(hr)) c->fail("failed to create the WebView2 controller: " + hresult_text(hr));
            return S_OK;
        });
    const HRESULT hr = recipe_->start ? recipe_->start(recipe_->folder.c_str(), handler.get()) : E_POINTER;
    if (FAILED(hr)) c->fail("failed to create the WebView2 environment: " + hresult_text(hr));
}

class Host final : public WebView {
public:
    explicit Host(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~Host() override { core_->close(); }

    bool post_json(const std::string& json) override { return core_->post_json(json); }
    void set_bounds(RECT bounds) override { core_->set_bounds(bounds); }
    void focus() override { core_->focus(); }
    void parent_moved() override { core_->parent_moved(); }

private:
    std::shared_ptr<Core> core_;
};

}  // namespace

void create_webview(HWND parent, const EnvironmentStart& start, WebViewOptions options, Done done) {
    auto recipe = std::make_shared<Recipe>();
    recipe->parent = parent;
    recipe->start = start;
    // Microsoft's loader reads WEBVIEW2_USER_DATA_FOLDER itself; this one
    // hands it to the runtime.
    recipe->folder =
        user_data_folder(win::environment_variable(L"WEBVIEW2_USER_DATA_FOLDER"), win::module_path().value_or(L""));
    recipe->options = std::move(options);

    auto core = std::make_shared<Core>(std::move(recipe));
    core->start([core, done = std::move(done)](std::expected<std::unique_ptr<Instance>, std::string> made) {
        if (!made) {
            done(std::unexpected(made.error()));
            return;
        }
        core->take(std::move(*made));
        done(std::make_unique<Host>(core));
    });
}

}  // namespace webshell
