// The WebView2 host: environment, controller, settings, the global-object
// scripts, page files from the assets object and web messages. All of it runs
// on the UI thread (an STA), driven by the runtime's completion callbacks.
#include "webshell/webview.hpp"

#include "webshell/bridge.hpp"
#include "webshell/web_protocol.hpp"
#include "webshell/webview2_abi.hpp"
#include "webshell/webview2_loader.hpp"
#include "win/utf.hpp"

#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <utility>

namespace webshell {
namespace {

using namespace wv2;

// Owns one COM reference.
template <typename T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    // Adopts the caller's reference without AddRef, so it must only receive pointers whose
    // reference is being handed over.
    explicit com_ptr(T* p) noexcept : p_(p) {}  // takes over a reference
    com_ptr(const com_ptr& o) noexcept : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    // Takes the argument by value and swaps, so the old pointer is released when the parameter
    // dies. There is no move constructor, so std::move copies with AddRef and the moved-from
    // object releases its own reference.
    com_ptr& operator=(com_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~com_ptr() {
        if (p_) p_->Release();
    }
    // For pointers the caller does not own, such as arguments passed into a callback: it adds the
    // reference that this object will later release.
    static com_ptr borrow(T* p) noexcept {
        if (p) p->AddRef();
        return com_ptr(p);
    }
    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Releases any held pointer before handing out its address for an out-parameter, so filling
    // the slot again does not leak.
    T** put() noexcept {
        *this = com_ptr();
        return &p_;
    }
    template <typename U>
    [[nodiscard]] com_ptr<U> query() const noexcept {
        U* out = nullptr;
        // The QueryInterface reference is adopted; a null pointer or a failed query gives an empty
        // pointer.
        if (p_ && SUCCEEDED(p_->QueryInterface(U::iid, reinterpret_cast<void**>(&out)))) return com_ptr<U>(out);
        return {};
    }

private:
    T* p_ = nullptr;
};

// A handler object of ours: IUnknown plus Invoke, forwarding to a function.
template <typename Interface, typename... Args>
class Callback final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Only IUnknown and the one handler interface are answered; the pointer is cast to
        // Interface so both answers give the same address.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The object deletes itself when the count falls to zero, so it must be created with new,
    // which the callback helper does.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // Nothing throws across the COM boundary.
        try {
            // Any exception from the body becomes E_FAIL.
            return body_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    // Starts at one for the reference that the com_ptr in callback() adopts.
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT(Args...)> body_;
};

// Args are given explicitly and F is deduced. The returned pointer drops its reference at the end
// of the expression that passes get(), so by COM convention the callee adds its own reference if
// it keeps the handler.
template <typename Interface, typename... Args, typename F>
com_ptr<Interface> callback(F&& body) {
    return com_ptr<Interface>(new Callback<Interface, Args...>(std::function<HRESULT(Args...)>(std::forward<F>(body))));
}

std::string hresult_text(HRESULT hr) {
    char text[16];
    // Always eight hex digits; E_FAIL gives "0x80004005", and ten characters plus the terminator
    // fit in sixteen.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Takes a string the runtime allocated.
std::string take_string(LPWSTR text) {
    // A null pointer gives an empty string and nothing is freed; otherwise the text is converted
    // first and freed after.
    if (!text) return {};
    std::string out = win::to_utf8(text);
    ::CoTaskMemFree(text);
    return out;
}

using Done = std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)>;

// Holds the environment, controller and view for as long as the caller keeps the returned object.
class Host final : public WebView {
public:
    Host(com_ptr<ICoreWebView2Environment> env, com_ptr<ICoreWebView2Controller> controller, com_ptr<ICoreWebView2> view)
        : env_(std::move(env)), controller_(std::move(controller)), view_(std::move(view)) {}
    ~Host() override {
        // Closing the controller tears down the web view before the references are released.
        if (controller_) controller_->Close();
    }

    // The text is sent as JSON, and the returned HRESULT is not looked at.
    void post_json(const std::string& json) override { view_->PostWebMessageAsJson(win::to_utf16(json).c_str()); }
    void set_bounds(RECT bounds) override { controller_->put_Bounds(bounds); }
    void focus() override { controller_->MoveFocus(move_focus_reason_programmatic); }

private:
    com_ptr<ICoreWebView2Environment> env_;
    com_ptr<ICoreWebView2Controller> controller_;
    com_ptr<ICoreWebView2> view_;
};

void apply_settings(ICoreWebView2* view, const WebViewOptions& options) {
    com_ptr<ICoreWebView2Settings> settings;
    // If the settings cannot be read, the runtime's defaults stay in force.
    if (FAILED(view->get_Settings(settings.put())) || !settings) return;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(options.devtools ? TRUE : FALSE);
    // Zoom by Ctrl +/- and Ctrl + wheel.
    settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    // The Settings4 and Settings9 options are set only when the runtime offers those interfaces,
    // and skipped without error otherwise.
    if (auto s4 = settings.query<ICoreWebView2Settings4>()) s4->put_IsGeneralAutofillEnabled(options.general_autofill ? TRUE : FALSE);
    // Where the runtime has non-client regions, CSS app-region: drag moves
    // the window natively; elsewhere the core script asks the shell.
    if (auto s9 = settings.query<ICoreWebView2Settings9>()) s9->put_IsNonClientRegionSupportEnabled(TRUE);
}

// Shared by every completion handler of one creation. fail reports only while finished is false,
// and ScriptChain sets finished before handing the host over, so done is not called again after
// success.
struct Creation {
    HWND parent = nullptr;
    WebViewOptions options;
    Done done;
    com_ptr<ICoreWebView2Environment> env;
    bool finished = false;

    void fail(const std::string& what) {
        if (finished) return;
        finished = true;
        done(std::unexpected(what));
    }
};

// Adds the scripts in order, then opens the page and hands the host over.
// Each pending completion holds the chain.
struct ScriptChain : std::enable_shared_from_this<ScriptChain> {
    std::shared_ptr<Creation> creation;
    com_ptr<ICoreWebView2> view;
    std::unique_ptr<WebView> host;
    std::vector<std::string> scripts;

    // Each completion calls add with the next index, so the scripts are registered one at a time.
    // An empty list navigates and hands over at once. The captured self keeps the chain alive
    // while a completion is pending.
    void add(std::size_t index) {
        if (index == scripts.size()) {
            view->Navigate(win::to_utf16(creation->options.start_url).c_str());
            creation->finished = true;
            // The host moves to the caller, so the chain no longer owns it.
            creation->done(std::move(host));
            return;
        }
        auto self = shared_from_this();
        const HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(
            win::to_utf16(scripts[index]).c_str(),
            callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                [self, index](HRESULT result, LPCWSTR) -> HRESULT {
                    if (FAILED(result))
                        self->creation->fail("failed to add the shell's script: " + hresult_text(result));
                    else
                        self->add(index + 1);
                    return S_OK;
                })
                .get());
        // A failure reported by the call itself ends the chain here, because its handler will not
        // run.
        if (FAILED(hr)) creation->fail("failed to add the shell's script: " + hresult_text(hr));
    }
};

void on_controller(const std::shared_ptr<Creation>& c, ICoreWebView2Controller* raw_controller) {
    // The runtime keeps its own reference to the argument, so this one is added.
    auto controller = com_ptr<ICoreWebView2Controller>::borrow(raw_controller);
    com_ptr<ICoreWebView2> view;
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
        c->fail("the WebView2 controller has no web view");
        return;
    }
    apply_settings(view.get(), c->options);
    if (c->options.transparent)
        if (auto c2 = controller.query<ICoreWebView2Controller2>()) c2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});

    // Page files: every request under the program's own origin is answered
    // from the assets object, never from the network.
    const std::wstring filter = win::to_utf16(std::string(local_origin) + "/*");
    // The filter covers every resource context under local_origin, so scripts, images and fetches
    // are matched as well as documents.
    view->AddWebResourceRequestedFilter(filter.c_str(), web_resource_context_all);
    EventRegistrationToken token{};
    // Copied out of the Creation so that the event handler holds its own references for as long as
    // the view keeps it.
    auto env = c->env;
    auto serve = c->options.serve;
    view->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [env, serve](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                com_ptr<ICoreWebView2WebResourceRequest> request;
                if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
                LPWSTR uri = nullptr;
                request->get_Uri(&uri);
                const std::string url = take_string(uri);
                // Without a serve function every request gets an empty 404.
                const WebResource file = serve ? serve(url) : WebResource{404, "Not Found", "text/plain", {}};
                // SHCreateMemStream copies the bytes: the buffer goes with this call.
                com_ptr<IStream> stream(::SHCreateMemStream(file.body.data(), static_cast<UINT>(file.body.size())));
                com_ptr<ICoreWebView2WebResourceResponse> response;
                const std::wstring headers = win::to_utf16(response_headers(file.content_type));
                // The response is set only if it could be created; otherwise this handler leaves
                // the request without one.
                if (SUCCEEDED(env->CreateWebResourceResponse(stream.get(), file.status, win::to_utf16(file.reason).c_str(),
                                                             headers.c_str(), response.put())))
                    args->put_Response(response.get());
                return S_OK;
            })
            .get(),
        &token);

    auto on_message = c->options.on_message;
    view->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [on_message](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                LPWSTR source = nullptr;
                LPWSTR json = nullptr;
                args->get_Source(&source);
                args->get_WebMessageAsJson(&json);
                const std::string source_uri = take_string(source);
                const std::string message = take_string(json);
                // An empty message is dropped; the source URI goes to the handler with the
                // message.
                if (on_message && !message.empty()) on_message(message, source_uri);
                return S_OK;
            })
            .get(),
        &token);

    // The scripts are registered one after the other and the page is opened
    // only when the last is in place, so they run before the page's own.
    auto chain = std::make_shared<ScriptChain>();
    chain->creation = c;
    chain->view = view;
    // The host is built before the scripts so that it can be handed over when the last completion
    // arrives.
    chain->host = std::make_unique<Host>(c->env, controller, view);
    chain->scripts = c->options.scripts;
    controller->put_IsVisible(TRUE);
    // Makes the view visible, then starts the script chain at index 0.
    chain->add(0);
}

}  // namespace

// An empty exe path gives ".WebView2", because there is no slash and no dot to strip.
std::wstring user_data_folder(const std::optional<std::wstring>& variable, const std::wstring& exe_path) {
    if (variable && !variable->empty()) return *variable;
    // The runtime's own default: "<program>.WebView2" beside the program.
    std::wstring folder = exe_path;
    const auto slash = folder.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
    return folder + name + L".WebView2";
}

// Control passes from environment creation to controller creation, then to on_controller, and last
// to the script chain, each step run from the previous step's completion. Every failure goes
// through Creation::fail, so done receives exactly one result.
void create_webview(HWND parent, const RuntimeLocation& runtime, WebViewOptions options, Done done) {
    auto c = std::make_shared<Creation>();
    c->parent = parent;
    c->options = std::move(options);
    c->done = std::move(done);

    // No white flash before the first paint of a transparent page.
    if (c->options.transparent && ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0) == 0)
        ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"00000000");

    // The runtime stays loaded for the rest of the run.
    HMODULE dll = ::LoadLibraryW(runtime_dll_path(runtime).c_str());
    if (!dll) {
        c->fail("failed to load the WebView2 runtime");
        return;
    }
    auto create = reinterpret_cast<CreateEnvironmentInternal>(
        reinterpret_cast<void*>(::GetProcAddress(dll, create_environment_export)));
    if (!create) {
        c->fail("the WebView2 runtime has no environment entry point");
        return;
    }

    // Microsoft's loader reads WEBVIEW2_USER_DATA_FOLDER itself; this one
    // hands it to the runtime.
    std::optional<std::wstring> variable;
    // The first call returns the size with its terminator, and the second returns the length
    // without it, which the resize keeps.
    if (const DWORD size = ::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0); size > 0) {
        std::wstring value(size, L'\0');
        value.resize(::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value.data(), size));
        variable = value;
    }
    // Zero-filled, so if the name cannot be read the folder becomes ".WebView2" relative to the
    // working directory.
    wchar_t exe[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring folder = user_data_folder(variable, exe);

    auto handler = callback<ICoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
        [c](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
            if (FAILED(result) || !env) {
                c->fail("failed to create the WebView2 environment: " + hresult_text(result));
                return S_OK;
            }
            // Kept in the Creation so that on_controller can give the environment to the Host and
            // to the resource handler.
            c->env = com_ptr<ICoreWebView2Environment>::borrow(env);
            const HRESULT hr = env->CreateCoreWebView2Controller(
                c->parent, callback<ICoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                               [c](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                   if (FAILED(result) || !controller) {
                                       c->fail("failed to create the WebView2 controller: " + hresult_text(result));
                                       return S_OK;
                                   }
                                   on_controller(c, controller);
                                   return S_OK;
                               })
                               .get());
            // A failure reported by the call itself means the controller handler will not run, so
            // it is reported here.
            if (FAILED(hr)) c->fail("failed to create the WebView2 controller: " + hresult_text(hr));
            return S_OK;
        });
    const HRESULT hr = create(true, 0, folder.c_str(), nullptr, handler.get());
    // A failure here means the environment handler will not run, so done is called from this line
    // instead.
    if (FAILED(hr)) c->fail("failed to create the WebView2 environment: " + hresult_text(hr));
}

// An empty title falls back to a fixed one, and both strings are converted to UTF-16 for the box.
void show_runtime_missing_dialog(HWND owner, const std::string& title) {
    const std::string text = std::string(
                                 "The WebView2 Runtime is not installed on this computer, and this program needs it "
                                 "to show its window.\n\nDownload and install it from ") +
                             runtime_download_url + ", then start the program again.";
    ::MessageBoxW(owner, win::to_utf16(text).c_str(), win::to_utf16(title.empty() ? "WebView2 Runtime missing" : title).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace webshell
