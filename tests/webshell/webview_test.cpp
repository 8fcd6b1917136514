// The web view against a runtime of the test's own (Wine has no WebView2):
// every call of the creation that fails fails it, the start-up's failure path
// follows, page files fail closed, the main frame shows no file, answers go
// only to the shell's own documents, a failed process of the runtime is
// recovered from, the start-up colour variable is gone once the web view
// exists; through the application on a real window: the web view hears of
// every move and a page's listeners end with its document.
#include "one_window.hpp"
#include "webview_fakes.hpp"
#include "tests/support/child_process.hpp"

#include "webshell/app.hpp"
#include "win/utf.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <new>
#include <optional>

namespace {

using namespace webview_fakes;
using Result = std::expected<std::unique_ptr<webshell::WebView>, std::string>;

// Options every test starts from unless it changes them: the start page that later checks expect
// as the navigated address, three scripts whose order the success test compares, and a transparent
// background, which goes with the put_DefaultBackgroundColor failure case expecting the "make the
// web view transparent" text.
webshell::WebViewOptions options() {
    webshell::WebViewOptions o;
    o.start_url = "http://corvindle.localhost/index.html";
    o.scripts = {"window.core = 1;", "window.fs = 1;", "window.opener = 1;"};
    o.transparent = true;
    return o;
}

// Creates a web view on the fake runtime and returns what `done` got.
std::optional<Result> create(Script& script, webshell::WebViewOptions o = options()) {
    // The environment lives only for this call, so anything holding its fakes must be dropped
    // before it is destroyed on return.
    Environment env(script);
    std::optional<Result> result;
    // The callers all assert that `result` is set, so they rely on the fake runtime calling `done`
    // before create_webview returns; if it never answered, the optional would stay empty and that
    // assertion would fail.
    webshell::create_webview(nullptr, env.start(), std::move(o), [&](Result r) {
        // Records whether the controller was already closed when the answer arrived; the success
        // test uses it to show the host is handed over with a live controller, and only the reset
        // below closes it.
        script.closed_at_answer = script.closed;
        result = std::move(r);
    });
    // The host must let go of the fakes before they go.
    if (result && *result) result->value().reset();
    // The order is fixed: the host is reset first, then the handlers the fake recorded are
    // released, then the environment goes out of scope.
    script.release_handlers();
    return result;
}

// With default options, the three scripts arrive in the given order, the page is opened last, the
// runtime's own external drop is switched off, and the controller is closed only by the host's
// end, not during creation.
TEST(WebViewCreation, SucceedsWithTheScriptsInOrderBeforeThePageAndTheWebViewsOwnDropOff) {
    Script script;
    const auto result = create(script);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->has_value()) << result->error();
    EXPECT_EQ(script.scripts, (std::vector<std::wstring>{L"window.core = 1;", L"window.fs = 1;", L"window.opener = 1;"}));
    EXPECT_EQ(script.navigated_to, L"http://corvindle.localhost/index.html");
    // Navigate being the last recorded call shows that every script and handler was in place
    // before the page was requested.
    EXPECT_EQ(script.calls.back(), "Navigate");
    EXPECT_EQ(script.allow_external_drop, FALSE);
    EXPECT_FALSE(script.closed_at_answer) << "closed before the host was handed over";
    EXPECT_TRUE(script.closed) << "the host's end closes the controller";
}

// Each case makes exactly one call or completion of the fake fail; every case must still answer
// `done` with the expected text and never navigate, and the controller is closed exactly when one
// existed.
TEST(WebViewCreation, AnyFailedCallFailsItClosesTheControllerAndNeverOpensThePage) {
    struct Case {
        const char* call;
        const char* text;  // the start of the failure text
    };
    // Entries name either a method of the runtime or a completion ("environment created",
    // "controller created", "script added"); a method and its completion share one failure text,
    // e.g. "start" and "environment created" both give the environment text.
    const Case cases[] = {
        {"start", "failed to create the WebView2 environment: 0x80004005"},
        {"environment created", "failed to create the WebView2 environment: 0x80004005"},
        {"CreateCoreWebView2Controller", "failed to create the WebView2 controller: 0x80004005"},
        {"controller created", "failed to create the WebView2 controller: 0x80004005"},
        {"get_Settings", "failed to read the web view's settings: 0x80004005"},
        {"put_IsWebMessageEnabled", "failed to apply the web view's settings: 0x80004005"},
        {"put_IsGeneralAutofillEnabled", "failed to apply the web view's settings: 0x80004005"},
        {"put_DefaultBackgroundColor", "failed to make the web view transparent: 0x80004005"},
        {"put_AllowExternalDrop", "failed to turn off the web view's own drop: 0x80004005"},
        {"AddWebResourceRequestedFilter", "failed to register the page files' filter: 0x80004005"},
        {"add_WebResourceRequested", "failed to register the page files' handler: 0x80004005"},
        {"add_WebMessageReceived", "failed to register the web message handler: 0x80004005"},
        {"add_ContentLoading", "failed to register the document handler: 0x80004005"},
        {"add_ProcessFailed", "failed to register the process failure handler: 0x80004005"},
        {"add_NavigationStarting", "failed to register the navigation handler: 0x80004005"},
        {"add_NewWindowRequested", "failed to register the new-window handler: 0x80004005"},
        {"put_IsVisible", "failed to show the web view: 0x80004005"},
        {"AddScriptToExecuteOnDocumentCreated", "failed to add the shell's script: 0x80004005"},
        {"script added", "failed to add the shell's script: 0x80004005"},
        {"Navigate", "failed to open the page: 0x80004005"},
    };
    for (const Case& c : cases) {
        Script script;
        script.failing = c.call;
        const auto result = create(script);
        ASSERT_TRUE(result) << c.call << ": no answer";
        ASSERT_FALSE(result->has_value()) << c.call << ": created anyway";
        EXPECT_EQ(result->error(), c.text) << c.call;
        EXPECT_TRUE(script.navigated_to.empty()) << c.call;
        // A recorded get_Settings call marks that creation had a controller in hand; `closed` must
        // match it exactly, so failures before the controller close nothing and failures after it
        // must close it.
        const bool had_controller = std::find(script.calls.begin(), script.calls.end(), "get_Settings") != script.calls.end();
        EXPECT_EQ(script.closed, had_controller) << c.call;
    }
}

// An older runtime without the Controller4 interface gets no put_AllowExternalDrop call and still
// succeeds; with window_takes_drops false, the runtime's own drop is left on (TRUE) instead of
// off.
TEST(WebViewCreation, ARuntimeWithoutTheDropSwitchOrWithTheWindowsDropOffStillCreates) {
    Script old_runtime;
    old_runtime.has_controller4 = false;
    auto result = create(old_runtime);
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(std::count(old_runtime.calls.begin(), old_runtime.calls.end(), "put_AllowExternalDrop"), 0);

    Script page_takes_drops;
    auto o = options();
    o.window_takes_drops = false;
    result = create(page_takes_drops, std::move(o));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(page_takes_drops.allow_external_drop, TRUE);
}

// --- the declarations ---------------------------------------------------------

TEST(Webview2Declarations, EveryInterfaceHasItsDocumentedIdentifier) {
    // One row per interface: the identifier the declarations carry and its text form.
    struct Row {
        GUID declared;
        const wchar_t* documented;
    };
    const Row rows[] = {
        {ICoreWebView2EnvironmentCompletedHandler::iid, L"{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}"},
        {ICoreWebView2ControllerCompletedHandler::iid, L"{6c4819f3-c9b7-4260-8127-c9f5bde7f68c}"},
        {ICoreWebView2WebMessageReceivedEventHandler::iid, L"{57213f19-00e6-49fa-8e07-898ea01ecbd2}"},
        {ICoreWebView2WebResourceRequestedEventHandler::iid, L"{ab00b74c-15f1-4646-80e8-e76341d25d71}"},
        {ICoreWebView2NavigationStartingEventHandler::iid, L"{9adbe429-f36d-432b-9ddc-f8881fbd76e3}"},
        {ICoreWebView2NewWindowRequestedEventHandler::iid, L"{d4c185fe-c81c-4989-97af-2d3fa7ab5651}"},
        {ICoreWebView2ContentLoadingEventHandler::iid, L"{364471e7-f2be-4910-bdba-d72077d51c4b}"},
        {ICoreWebView2ProcessFailedEventHandler::iid, L"{79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}"},
        {ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid, L"{b99369f3-9b11-47b5-bc6f-8e7895fcea17}"},
        {ICoreWebView2Environment::iid, L"{b96d755e-0319-4e92-a296-23436f46a1fc}"},
        {ICoreWebView2Controller::iid, L"{4d00c0d1-9434-4eb6-8078-8697a560334f}"},
        {ICoreWebView2Controller2::iid, L"{c979903e-d4ca-4228-92eb-47ee3fa96eab}"},
        {ICoreWebView2Controller3::iid, L"{f9614724-5d2b-41dc-aef7-73d62b51543b}"},
        {ICoreWebView2Controller4::iid, L"{97d418d5-a426-4e49-a151-e1a10f327d9e}"},
        {ICoreWebView2Settings::iid, L"{e562e4f0-d7fa-43ac-8d71-c05150499f00}"},
        {ICoreWebView2Settings2::iid, L"{ee9a0f68-f46c-4e32-ac23-ef8cac224d2a}"},
        {ICoreWebView2Settings3::iid, L"{fdb5ab74-af33-4854-84f0-0a631deb5eba}"},
        {ICoreWebView2Settings4::iid, L"{cb56846c-4168-4d53-b04f-03b6d6796ff2}"},
        {ICoreWebView2Settings5::iid, L"{183e7052-1d03-43a0-ab99-98e043b66b39}"},
        {ICoreWebView2Settings6::iid, L"{11cb3acd-9bc8-43b8-83bf-f40753714f87}"},
        {ICoreWebView2Settings7::iid, L"{488dc902-35ef-42d2-bc7d-94b65c4bc49c}"},
        {ICoreWebView2Settings8::iid, L"{9e6b0e8f-86ad-4e81-8147-a9b5edb68650}"},
        {ICoreWebView2Settings9::iid, L"{0528a73b-e92d-49f4-927a-e547dddaa37d}"},
        {ICoreWebView2::iid, L"{76eceacb-0462-4d94-ac83-423a6793775e}"},
        {ICoreWebView2WebMessageReceivedEventArgs::iid, L"{0f99a40c-e962-4207-9e92-e3d542eff849}"},
        {ICoreWebView2WebResourceRequest::iid, L"{97055cd4-512c-4264-8b5f-e3f446cea6a5}"},
        {ICoreWebView2WebResourceResponse::iid, L"{aafcc94f-fa27-48fd-97df-830ef75aaec9}"},
        {ICoreWebView2WebResourceRequestedEventArgs::iid, L"{453e667f-12c7-49d4-be6d-ddbe7956f57a}"},
        {ICoreWebView2NavigationStartingEventArgs::iid, L"{5b495469-e119-438a-9b18-7604f25f2e49}"},
        {ICoreWebView2NewWindowRequestedEventArgs::iid, L"{34acb11c-fc37-4418-9132-f9c21d1eafb9}"},
        {ICoreWebView2ContentLoadingEventArgs::iid, L"{0c8a1275-9b6b-4901-87ad-70df25bafa6e}"},
        {ICoreWebView2ProcessFailedEventArgs::iid, L"{8155a9a4-1474-4a86-8cae-151b0fa6b8ca}"},
    };
    // Each text is parsed with IIDFromString and compared with the declared identifier, so an
    // error in either one shows up as a failure naming that row's text.
    for (const Row& row : rows) {
        GUID documented{};
        // Asserting the parse first stops at unreadable text, because comparing against an
        // unparsed, zeroed GUID would prove nothing.
        ASSERT_EQ(::IIDFromString(const_cast<LPOLESTR>(row.documented), &documented), S_OK) << row.documented;
        EXPECT_TRUE(IsEqualGUID(row.declared, documented)) << row.documented;
    }
}

// --- the main frame -------------------------------------------------------

struct NavigationArgs final : Unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgs> {
    // Only the navigation-args interface is answered here; any other identifier gets null.
    void* find(REFIID riid) {
        return IsEqualIID(riid, ICoreWebView2NavigationStartingEventArgs::iid) ? this : nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return runtime_string(uri, out); }
    // The numbered slots fill vtable entries the navigation handler is not expected to call; each
    // answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE slot_4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE slot_9() override { return E_NOTIMPL; }
    // A null `uri` lets a case model a runtime that cannot report the address; `cancel` starts
    // FALSE, so a handler that leaves it alone means the navigation goes ahead.
    const wchar_t* uri = nullptr;
    BOOL cancel = FALSE;
};

struct NewWindowArgs final : Unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs> {
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2NewWindowRequestedEventArgs::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) override { return E_NOTIMPL; }
    // Records any call of this slot so the test can show that the handler supplies no new window;
    // the call itself still answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE slot_4() override {
        new_window_set = true;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE slot_5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        *out = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE slot_8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_10() override { return E_NOTIMPL; }
    // Starts FALSE, so the test's expectation of TRUE shows that the handler itself marked the
    // request as handled.
    BOOL handled = FALSE;
    bool new_window_set = false;
};

// The handlers are taken from what the fake recorded at their add_ calls, then invoked directly
// with hand-made args, the way the runtime would call them.
TEST(MainFrame, FollowsAnyAddressButAFileAndOpensNoNewWindow) {
    Script script;
    Environment env(script);
    std::optional<Result> result;
    webshell::create_webview(nullptr, env.start(), options(), [&](Result r) { result = std::move(r); });
    ASSERT_TRUE(result && result->has_value());
    auto* navigation = script.handler<ICoreWebView2NavigationStartingEventHandler>("add_NavigationStarting");
    auto* new_window = script.handler<ICoreWebView2NewWindowRequestedEventHandler>("add_NewWindowRequested");
    ASSERT_NE(navigation, nullptr);
    ASSERT_NE(new_window, nullptr);

    struct Case {
        const wchar_t* uri;  // null: the runtime cannot say where
        bool stays;
    };
    // In these cases, http, https and about addresses all stay, including another host or another
    // port, while every file address is cancelled whatever its letter case or host, and so is a
    // request with no address at all.
    const Case cases[] = {
        {L"http://corvindle.localhost/index.html", true},
        {L"http://corvindle.localhost/index.html?lang=en#about", true},
        // A link without a target opens inside the window; the origin rule
        // keeps the key and the commands from such a page.
        {L"https://example.com/", true},
        {L"http://corvindle.localhost:8080/index.html", true},
        {L"about:blank", true},
        {L"file:///C:/Users/u/Downloads/dropped.txt", false},  // a file dropped on an older runtime
        {L"FILE:///C:/Windows/win.ini", false},
        {L"file://server/share/x.html", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        NavigationArgs args;
        args.uri = c.uri;
        EXPECT_EQ(navigation->Invoke(&env.controller.view, &args), S_OK);
        // Invoke answers S_OK even when it cancels, so the verdict is read only from `cancel`.
        EXPECT_EQ(args.cancel, c.stays ? FALSE : TRUE) << (c.uri ? c.uri : L"(no address)");
    }

    NewWindowArgs window_args;
    new_window->Invoke(&env.controller.view, &window_args);
    EXPECT_EQ(window_args.handled, TRUE);
    EXPECT_FALSE(window_args.new_window_set);

    // Clean-up in the same order as create(): drop the host, then release the recorded handlers.
    result->value().reset();
    script.release_handlers();
}

// Answers and events are posted to the page only while the document shown is
// one the shell serves: after a navigation elsewhere they would reach a page
// of the network.
TEST(WebViewPosts, ReachOnlyADocumentTheShellServes) {
    // `source` is what the fake reports as the document now shown; `failing` set to "get_Source"
    // models a runtime that cannot report it.
    struct Case {
        const wchar_t* source;
        const char* failing;
        bool posted;
    };
    // Only the shell's own origin, with or without a fragment, receives posts; an address with
    // user info or another port is refused even though its host is the shell's, and an unreadable
    // source also means nothing is posted.
    const Case cases[] = {
        {L"http://corvindle.localhost/index.html", "", true},
        {L"http://corvindle.localhost/index.html#about", "", true},
        {L"https://example.com/", "", false},
        {L"http://user@corvindle.localhost/index.html", "", false},
        {L"http://corvindle.localhost:8080/index.html", "", false},
        {L"about:blank", "", false},
        {L"http://corvindle.localhost/index.html", "get_Source", false},
    };
    for (const Case& c : cases) {
        Script script;
        Environment env(script);
        std::optional<Result> result;
        webshell::create_webview(nullptr, env.start(), options(), [&](Result r) { result = std::move(r); });
        ASSERT_TRUE(result && result->has_value());
        // Both are set after creation, so creation runs with the defaults and only post_json sees
        // the changed source or failing call.
        script.source = c.source;
        script.failing = c.failing;
        // The content of the answer does not matter here; the test only counts whether it reached
        // `posted`.
        result->value()->post_json(R"({"id":1,"ok":true,"value":null})");
        EXPECT_EQ(script.posted.size(), c.posted ? 1u : 0u) << c.source << " " << c.failing;
        result->value().reset();
        script.release_handlers();
    }
}

// Standard error of this process, caught for the length of one test.
class CaughtStderr {
public:
    // Points the process's standard error handle at the write end of a new pipe with a buffer size
    // of 1 << 16 = 65536 bytes; output written through that handle lands in the pipe, and the
    // destructor restores the previous handle before closing both ends.
    CaughtStderr() : previous_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
        ::SetStdHandle(STD_ERROR_HANDLE, write_);
    }
    ~CaughtStderr() {
        ::SetStdHandle(STD_ERROR_HANDLE, previous_);
        ::CloseHandle(read_);
        ::CloseHandle(write_);
    }
    // What was written so far. Not read to the end: a process that Wine
    // starts for the first window (its desktop) may inherit the pipe.
    std::string text() {
        // PeekNamedPipe reports how many bytes are waiting, and the loop reads only those; it
        // stops once nothing is waiting, so it never blocks on a writer that may still hold the
        // pipe open.
        std::string out;
        DWORD available = 0;
        while (::PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!::ReadFile(read_, chunk.data(), available, &got, nullptr) || got == 0) break;
            // ReadFile may deliver fewer bytes than were reported, so only `got` bytes are
            // appended.
            out.append(chunk, 0, got);
        }
        return out;
    }

private:
    // The handle in force before construction, put back by the destructor.
    HANDLE previous_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

// --- page files fail closed -------------------------------------------------

struct Request final : Unknown<Request, ICoreWebView2WebResourceRequest> {
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2WebResourceRequest::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return runtime_string(uri, out); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_9() override { return E_NOTIMPL; }
    // Defaults to the start page, which is the address the success case expects `serve` to be
    // asked for.
    const wchar_t* uri = L"http://corvindle.localhost/index.html";
};

struct ResourceArgs final : Unknown<ResourceArgs, ICoreWebView2WebResourceRequestedEventArgs> {
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2WebResourceRequestedEventArgs::iid) ? this : nullptr; }
    // Three outcomes: the call fails, succeeds with no request, or hands out the embedded request
    // with an AddRef, so the handler's later Release keeps the count balanced.
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        if (request_fails) return E_FAIL;
        *out = no_request ? nullptr : &request;
        if (*out) request.AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
    // Refuses the first `refused_puts` calls with E_FAIL, then keeps the response it is given.
    // With refused_puts 1, the test still expects a 500 answer to be recorded, so after a refused
    // put the handler must try again with an error response.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (refused_puts > 0) {
            --refused_puts;
            return E_FAIL;
        }
        answer = static_cast<Response*>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE slot_6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_7() override { return E_NOTIMPL; }
    Request request;
    bool request_fails = false;
    bool no_request = false;
    int refused_puts = 0;
    // The last response accepted; null means the request got no answer at all.
    Response* answer = nullptr;
};

// Every case must end with a response set; none would leave the request to the network. Only the
// plain page file gets 200, and every other outcome gets 500 with "Internal Server Error".
TEST(PageFiles, EveryRequestIsAnsweredAndOneTheShellCannotServeGetsAnError) {
    struct Case {
        const char* what;
        const char* failing = "";                  // a call of the fake runtime that fails
        std::function<void(ResourceArgs&)> setup;  // how the request looks
        bool serve_throws = false;
        int status;  // of the answer set
    };
    // In "its answer cannot be made", only the 200 response fails to be created, so a 500 response
    // created afterwards is what must end up set.
    const Case cases[] = {
        {"a page file", "", nullptr, false, 200},
        {"the request cannot be read", "", [](ResourceArgs& a) { a.request_fails = true; }, false, 500},
        {"no request", "", [](ResourceArgs& a) { a.no_request = true; }, false, 500},
        {"no address", "", [](ResourceArgs& a) { a.request.uri = nullptr; }, false, 500},
        {"the page file throws", "", nullptr, true, 500},
        {"its answer cannot be made", "CreateWebResourceResponse 200", nullptr, false, 500},
        {"its answer is refused", "", [](ResourceArgs& a) { a.refused_puts = 1; }, false, 500},
    };
    for (const Case& c : cases) {
        Script script;
        Environment env(script);
        std::vector<std::string> asked;
        auto o = options();
        // Records each address asked for; when the case says so, it throws bad_alloc, which the
        // handler has to turn into a 500 answer instead of letting it escape.
        o.serve = [&](const std::string& url) {
            asked.push_back(url);
            if (c.serve_throws) throw std::bad_alloc();
            return webshell::WebResource{200, "OK", "text/html", {'<', 'p', '>'}};
        };
        std::optional<Result> result;
        webshell::create_webview(nullptr, env.start(), std::move(o), [&](Result r) { result = std::move(r); });
        ASSERT_TRUE(result && result->has_value());
        auto* handler = script.handler<ICoreWebView2WebResourceRequestedEventHandler>("add_WebResourceRequested");
        ASSERT_NE(handler, nullptr);
        // Set only after creation, so that only calls made while handling the request can fail.
        script.failing = c.failing;

        ResourceArgs args;
        if (c.setup) c.setup(args);
        EXPECT_EQ(handler->Invoke(&env.controller.view, &args), S_OK) << c.what;
        ASSERT_NE(args.answer, nullptr) << c.what << ": left to the network";
        EXPECT_EQ(args.answer->status, c.status) << c.what;
        if (c.status == 200) {
            // On success, `serve` was asked exactly once, with the request's full address.
            EXPECT_EQ(asked, std::vector<std::string>{"http://corvindle.localhost/index.html"});
            EXPECT_TRUE(args.answer->has_content);
        } else {
            EXPECT_EQ(args.answer->reason, L"Internal Server Error") << c.what;
        }
        result->value().reset();
        script.release_handlers();
    }
}

// --- a failed process of the runtime -------------------------------------------

struct ProcessFailedArgs final : Unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs> {
    explicit ProcessFailedArgs(ProcessFailedKind k) : kind(k) {}
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2ProcessFailedEventArgs::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* out) override {
        *out = kind;
        return S_OK;
    }
    ProcessFailedKind kind;
};

// A web view on the fake runtime, kept for the length of a test.
struct LiveWebView {
    // `on_document` counts each time the web view reports its document gone. Both callbacks refer
    // to this object's members, so a LiveWebView must stay where it was built. `env` is built from
    // `script`, which is declared first and so is ready by then.
    explicit LiveWebView(webshell::WebViewOptions o = options()) : env(script) {
        o.on_document = [this] { ++documents_ended; };
        webshell::create_webview(nullptr, env.start(), std::move(o), [&](Result r) { result = std::move(r); });
    }
    // The host is dropped before the recorded handlers are released, as in create().
    ~LiveWebView() {
        if (result && *result) result->value().reset();
        script.release_handlers();
    }
    [[nodiscard]] webshell::WebView& view() { return *result->value(); }
    // The sender defaults to this web view's own view; passing another view lets a test report a
    // failure that belongs to a different web view.
    void fail(ProcessFailedKind kind, ICoreWebView2* sender = nullptr) {
        ProcessFailedArgs args(kind);
        auto* handler = script.handler<ICoreWebView2ProcessFailedEventHandler>("add_ProcessFailed");
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->Invoke(sender ? sender : &env.controller.view, &args), S_OK);
    }

    Script script;
    Environment env;
    std::optional<Result> result;
    int documents_ended = 0;  // the times the web view said its page was gone
};

// In these cases only a crashed or unresponsive render process is reloaded, and each reload ends
// the document once; every other kind reloads nothing, starts no new environment (start stays at
// 1) and closes no controller.
TEST(ProcessFailed, ACrashedOrHungPageIsReloadedAndOtherProcessesAreTheRuntimesOwn) {
    using K = ProcessFailedKind;
    // A reloaded page's document is gone; the other processes leave it.
    struct Case {
        K kind;
        int reloads;
    };
    const Case cases[] = {
        {K::render_process_exited, 1},       {K::render_process_unresponsive, 1}, {K::frame_render_process_exited, 0},
        {K::utility_process_exited, 0},      {K::sandbox_helper_process_exited, 0}, {K::gpu_process_exited, 0},
        {K::ppapi_plugin_process_exited, 0}, {K::ppapi_broker_process_exited, 0}, {K::unknown_process_exited, 0},
    };
    for (const Case& c : cases) {
        LiveWebView live;
        ASSERT_TRUE(live.result && live.result->has_value());
        live.fail(c.kind);
        EXPECT_EQ(live.script.count("Reload"), c.reloads) << static_cast<int>(c.kind);
        EXPECT_EQ(live.documents_ended, c.reloads) << static_cast<int>(c.kind);
        EXPECT_EQ(live.script.count("start"), 1) << static_cast<int>(c.kind);
        EXPECT_EQ(live.script.closes, 0) << static_cast<int>(c.kind);
    }
}

// A lost browser closes the old controller once and runs the whole creation again: start,
// settings, handlers and Navigate each once more, the scripts again in order, the last bounds (320
// by 200) restored, and the colour variable set during start and gone afterwards.
TEST(ProcessFailed, ALostBrowserIsReplacedByAWebViewMadeTheSameWay) {
    LiveWebView live;
    ASSERT_TRUE(live.result && live.result->has_value());
    live.view().set_bounds(RECT{0, 0, 320, 200});
    const auto first_scripts = live.script.scripts;
    // The call log and bounds are cleared so the counts and bounds checked below belong only to
    // the replacement.
    live.script.calls.clear();
    live.script.bounds = {};

    live.fail(ProcessFailedKind::browser_process_exited);
    EXPECT_EQ(live.script.closes, 1) << "the lost controller is closed";
    EXPECT_EQ(live.script.count("start"), 1);
    EXPECT_EQ(live.script.count("put_IsWebMessageEnabled"), 1);
    EXPECT_EQ(live.script.count("add_ProcessFailed"), 1);
    EXPECT_EQ(live.script.count("Navigate"), 1);
    EXPECT_EQ(live.script.background_during_start, L"00000000");
    EXPECT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u);
    // The same scripts (the key among them) again, in order, before the page.
    ASSERT_EQ(live.script.scripts.size(), 2 * first_scripts.size());
    // Compares the second half with the first; with three scripts, six are recorded, and entries 3
    // to 5 must equal entries 0 to 2.
    EXPECT_TRUE(std::equal(first_scripts.begin(), first_scripts.end(), live.script.scripts.begin() + first_scripts.size()));
    EXPECT_EQ(live.script.navigated_to, L"http://corvindle.localhost/index.html");
    EXPECT_EQ(live.script.bounds.right, 320);
    EXPECT_EQ(live.script.bounds.bottom, 200);

    // The application's web view goes on as before, on the new one.
    live.view().post_json("{}");
    // The same WebView object now forwards to the replacement: one post and one move are recorded
    // on the new controller.
    live.view().parent_moved();
    EXPECT_EQ(live.script.posted.size(), 1u);
    EXPECT_EQ(live.script.moves, 1);
    // And that one recovers in turn.
    live.fail(ProcessFailedKind::render_process_exited);
    EXPECT_EQ(live.script.count("Reload"), 1);
}

// When the replacement's start fails, one line with the nested creation error goes to standard
// error, and afterwards every call on the web view does nothing, so no post and no move are
// recorded.
TEST(ProcessFailed, AReplacementThatFailsLeavesTheWebViewEmptyAndSaysSo) {
    LiveWebView live;
    ASSERT_TRUE(live.result && live.result->has_value());
    live.script.failing = "start";
    CaughtStderr err;
    live.fail(ProcessFailedKind::browser_process_exited);
    EXPECT_EQ(err.text(), "webshell: failed to create the web view again: failed to create the WebView2 environment: 0x80004005\n");
    // Nothing left to talk to, and nothing breaks.
    live.view().post_json("{}");
    live.view().set_bounds(RECT{0, 0, 10, 10});
    live.view().focus();
    live.view().parent_moved();
    EXPECT_TRUE(live.script.posted.empty());
    EXPECT_EQ(live.script.moves, 0);
}

TEST(ProcessFailed, AReportOfAnotherWebViewOrAFailedReloadChangesNothing) {
    LiveWebView live;
    ASSERT_TRUE(live.result && live.result->has_value());
    Script other_script;
    View other(other_script);
    // Both reports name another web view as sender, so neither a replacement nor a reload may
    // follow.
    live.fail(ProcessFailedKind::browser_process_exited, &other);
    live.fail(ProcessFailedKind::render_process_exited, &other);
    EXPECT_EQ(live.script.count("start"), 1);
    EXPECT_EQ(live.script.count("Reload"), 0);
    EXPECT_EQ(live.documents_ended, 0);

    // A hung page whose reload is refused stays on screen and may recover:
    // its document goes on. A crashed one has its error page shown instead.
    live.script.failing = "Reload";
    CaughtStderr err;
    // With Reload failing, the hung page's report prints the reload error and keeps its document;
    // the crash that follows ends the document once even though Reload still fails.
    live.fail(ProcessFailedKind::render_process_unresponsive);
    EXPECT_EQ(err.text(), "webshell: failed to reload the page: 0x80004005\n");
    EXPECT_EQ(live.documents_ended, 0) << "the hung page's document was ended";
    live.fail(ProcessFailedKind::render_process_exited);
    EXPECT_EQ(live.documents_ended, 1) << "the crashed page's document was not ended";
}

// --- the start-up colour ------------------------------------------------------

// What a process started now finds in its environment.
std::string child_environment() {
    // Runs "cmd.exe /c set", which prints the environment the child inherited, with its error
    // output merged in and no console window; if the child cannot start, the error text is
    // returned instead, so the PATH check below reports it.
    test_support::ChildOptions options;
    options.output = test_support::Stream::pipe;
    options.error = test_support::Stream::merged;
    options.creation_flags = CREATE_NO_WINDOW;
    auto child = test_support::ChildProcess::start(L"cmd.exe /c set", options);
    if (!child) return "cmd.exe did not start: error " + std::to_string(child.error());
    // Output is read to the end before waiting, so the child is never left blocked on a full pipe;
    // the wait's result is ignored.
    std::string out = child->output().read_to_end();
    (void)child->wait(std::chrono::seconds(10));
    return out;
}

// It first checks that the variable is absent and that a child's environment can be read at all
// (PATH= found), so a later "not found" means absent rather than unreadable.
TEST(StartUpColour, IsSetWhileTheRuntimeStartsAndGoneForEveryChildAfterwards) {
    ASSERT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u) << "set by the test's caller";
    const std::string first = child_environment();
    ASSERT_NE(first.find("PATH="), std::string::npos) << "the child's environment could not be read: " << first;
    // With no failure and with failures at start, at the controller and at navigation, the runtime
    // saw the colour during start, and afterwards neither this process nor a new child has the
    // variable.
    for (const char* failing : {"", "controller created", "Navigate", "start"}) {
        Script script;
        script.failing = failing;
        const auto result = create(script);
        ASSERT_TRUE(result) << failing;
        // An empty `failing` string means no call fails, so only that round should create
        // successfully.
        EXPECT_EQ(result->has_value(), *failing == '\0') << failing;
        EXPECT_EQ(script.background_during_start, L"00000000") << failing;
        EXPECT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u) << failing;
        EXPECT_EQ(child_environment().find("WEBVIEW2_DEFAULT_BACKGROUND_COLOR"), std::string::npos) << failing;
    }
    // A colour the user chose stays theirs.
    ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FF204060");
    Script script;
    ASSERT_TRUE(create(script)->has_value());
    EXPECT_EQ(script.background_during_start, L"FF204060");
    EXPECT_NE(child_environment().find("WEBVIEW2_DEFAULT_BACKGROUND_COLOR=FF204060"), std::string::npos);
    ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
}

// --- through the application: the start-up's failure path ---------------------

webshell::ShellRunSettings context() {
    // The one-window settings with a single script, shared by the application-level tests.
    webshell::ShellRunSettings c = shell_test_settings::one_window();
    c.scripts = {"window.core = 1;"};
    return c;
}

// For three failures late in creation, build() still succeeds, but run() returns 101, standard
// error holds exactly one line that starts with "failed to setup app: " and carries the failure
// code, and the page is never opened.
TEST(WebViewCreation, AFailureEndsTheApplicationWith101AndTheSetupFailureLine) {
    for (const char* failing : {"add_NavigationStarting", "Navigate", "script added"}) {
        Script script;
        script.failing = failing;
        Environment env(script);
        CaughtStderr err;
        auto app = webshell::Builder().webview_environment(env.start()).build(context());
        ASSERT_TRUE(app.has_value()) << app.error();
        EXPECT_EQ((*app)->run(), 101) << failing;
        const std::string text = err.text();
        EXPECT_EQ(text.rfind("failed to setup app: ", 0), 0u) << failing << ": " << text;
        EXPECT_NE(text.find("0x80004005"), std::string::npos) << text;
        // Exactly one newline, so nothing else was printed alongside the setup line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(script.navigated_to.empty()) << failing;
        app->reset();
        script.release_handlers();
    }
}

// --- through the application, on a real window ----------------------------------

struct MessageArgs final : Unknown<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
    // Hands over the source and the JSON as the runtime would; TryGetWebMessageAsString refuses
    // with E_INVALIDARG, so a handler that relied on the plain string form would get no message.
    MessageArgs(std::wstring s, std::wstring j) : source(std::move(s)), json(std::move(j)) {}
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2WebMessageReceivedEventArgs::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return runtime_string(source.c_str(), out); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return runtime_string(json.c_str(), out); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }
    std::wstring source;
    std::wstring json;
};

struct ContentLoadingArgs final : Unknown<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
    // The document-started args expose nothing the handler reads; both slots answer E_NOTIMPL.
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2ContentLoadingEventArgs::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE slot_3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_4() override { return E_NOTIMPL; }
};

// The application with window "main" on the fake runtime, the page's
// permission set in force; `setup` runs on the ready event and ends the loop.
class AppOnFakeRuntime {
public:
    using json = nlohmann::ordered_json;

    AppOnFakeRuntime() : env(script) {}
    ~AppOnFakeRuntime() {
        app.reset();
        script.release_handlers();
    }

    // Builds the application with the main window's permissions, the fake environment and an
    // invoke handler that claims only "hold" calls; returning false leaves every other command,
    // such as event.listen, to the shell.
    int run(std::function<void(webshell::RunningApp&)> setup, webshell::WindowEventHook on_event = nullptr) {
        auto permissions = webshell::main_window_permissions();
        EXPECT_TRUE(permissions) << permissions.error();
        auto c = context();
        if (permissions) c.permissions = *permissions;
        auto built = webshell::Builder()
                         .webview_environment(env.start())
                         .on_window_event(std::move(on_event))
                         .invoke_handler([this](webshell::Call call) {
                             // Held for the test to answer.
                             if (call.cmd() != "hold") return false;
                             // emplace replaces any earlier held call, so `held` is always the
                             // latest one.
                             held.emplace(std::move(call));
                             return true;
                         })
                         .setup([setup](webshell::RunningApp& a) -> std::expected<void, std::string> {
                             setup(a);
                             a.request_exit(0);
                             return {};
                         })
                         .build(std::move(c));
        EXPECT_TRUE(built) << built.error();
        if (!built) return -1;
        // Kept as a member so that send() can read the bridge's key while the loop runs and the
        // destructor can drop the app before the handlers are released.
        app = std::move(*built);
        return app->run();
    }

    // A message from the page, as the runtime hands it over.
    void send(json message) {
        // Each message carries the bridge's current key and claims the shell's start page as its
        // source.
        message["key"] = app->bridge().key();
        MessageArgs args(L"http://corvindle.localhost/index.html", win::to_utf16(message.dump()));
        auto* handler = script.handler<ICoreWebView2WebMessageReceivedEventHandler>("add_WebMessageReceived");
        ASSERT_NE(handler, nullptr);
        handler->Invoke(&env.controller.view, &args);
    }
    void new_document() {
        ContentLoadingArgs args;
        // Fires the document-started event directly, as the runtime does when a new document
        // begins.
        script.handler<ICoreWebView2ContentLoadingEventHandler>("add_ContentLoading")->Invoke(&env.controller.view, &args);
    }
    void lose_browser() { process_failed(ProcessFailedKind::browser_process_exited); }
    void crash_page() { process_failed(ProcessFailedKind::render_process_exited); }
    void hang_page() { process_failed(ProcessFailedKind::render_process_unresponsive); }
    // The report always names this application's own view as sender.
    void process_failed(ProcessFailedKind kind) {
        ProcessFailedArgs args(kind);
        script.handler<ICoreWebView2ProcessFailedEventHandler>("add_ProcessFailed")->Invoke(&env.controller.view, &args);
    }
    // What the page was sent, each parsed.
    std::vector<json> posted() {
        // Drains `script.posted`, so each call returns only what was posted since the previous
        // call.
        std::vector<json> out;
        for (const auto& text : script.posted) out.push_back(json::parse(win::to_utf8(text)));
        script.posted.clear();
        return out;
    }

    Script script;
    Environment env;
    std::unique_ptr<webshell::RunningApp> app;
    std::optional<webshell::Call> held;  // the last call of "hold"
};

// Two different moves, SetWindowPos with SWP_NOSIZE and then MoveWindow back to the first
// rectangle, each reach the web view exactly once, and the window-event hook still sees at least
// two moved events.
TEST(WebViewInTheWindow, EveryMoveOfTheWindowIsToldToTheWebView) {
    AppOnFakeRuntime fake;
    int moved_events = 0;
    const int code = fake.run(
        [&](webshell::RunningApp& a) {
            HWND hwnd = a.native_window("main")->hwnd();
            RECT at{};
            ::GetWindowRect(hwnd, &at);
            // Moves are counted from this point, so moves recorded earlier do not affect the
            // check.
            const int before = fake.script.moves;
            ::SetWindowPos(hwnd, nullptr, at.left + 40, at.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            EXPECT_EQ(fake.script.moves, before + 1);
            ::MoveWindow(hwnd, at.left, at.top, at.right - at.left, at.bottom - at.top, FALSE);
            EXPECT_EQ(fake.script.moves, before + 2);
        },
        [&](webshell::WindowControl&, webshell::WindowEvent& e) {
            if (e.kind() == webshell::WindowEventKind::moved) ++moved_events;
        });
    EXPECT_EQ(code, 0);
    EXPECT_GE(moved_events, 2) << "the window-event hook still sees the moves";
}

// In the first document, listen is answered, the emit delivers the event to the listener and is
// then answered itself: three posts in that order. After a new document, the same emit gets only
// its answer, because the listener ended with the old document.
TEST(WebViewInTheWindow, APagesListenersEndWithItsDocument) {
    AppOnFakeRuntime fake;
    using json = AppOnFakeRuntime::json;
    std::vector<json> first, after_reload;
    const int code = fake.run([&](webshell::RunningApp&) {
        fake.send({{"id", 1}, {"cmd", "event.listen"}, {"args", {{"event", "ping"}, {"handler", 7}}}});
        fake.send({{"id", 2}, {"cmd", "event.emit"}, {"args", {{"event", "ping"}, {"payload", "one"}}}});
        first = fake.posted();
        fake.new_document();
        fake.send({{"id", 3}, {"cmd", "event.emit"}, {"args", {{"event", "ping"}, {"payload", "two"}}}});
        after_reload = fake.posted();
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(first.size(), 3u) << json(first).dump();
    // The listener's id is taken from the listen answer rather than assumed, and the event post
    // must carry it.
    const json listener = first[0]["value"];
    EXPECT_EQ(first[0], (json{{"id", 1}, {"ok", true}, {"value", listener}}));
    EXPECT_EQ(first[1], (json{{"event", "ping"}, {"id", listener}, {"handler", 7}, {"payload", "one"}}));
    EXPECT_EQ(first[2], (json{{"id", 2}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(after_reload, (std::vector<json>{json{{"id", 3}, {"ok", true}, {"value", nullptr}}}));
}

// The first replacement succeeds (start counted twice), the tray's command reaches on_menu_event
// and a page call is answered by the new web view; after a replacement that fails, the window
// remains, the tray answers again, and the loop still ends with 0.
TEST(WebViewInTheWindow, TheTrayWorksOnWhileALostBrowserIsReplaced) {
    AppOnFakeRuntime fake;
    using json = AppOnFakeRuntime::json;
    std::vector<std::string> menu_events;
    std::vector<json> answered;
    std::string err_text;
    const int code = fake.run([&](webshell::RunningApp& a) {
        webshell::TrayOptions tray;
        auto icon = webshell::make_icon(a.default_window_icon());
        ASSERT_TRUE(icon);
        tray.icon = std::move(*icon);
        tray.menu.items = {{"show", "Abrir Corvindle"}};
        tray.on_menu_event = [&](const std::string& id) { menu_events.push_back(id); };
        ASSERT_TRUE(a.add_tray(std::move(tray)));
        HWND tray_window = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND w, LPARAM out) -> BOOL {
                // The callback stores the first thread window whose class name matches the tray's
                // and returns FALSE to stop the enumeration; TRUE moves on to the next window.
                wchar_t name[64]{};
                ::GetClassNameW(w, name, 64);
                if (std::wstring(name) != webshell::tray_window_class_name) return TRUE;
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&tray_window));
        ASSERT_NE(tray_window, nullptr);

        // Replaced: the page's calls are answered by the new web view.
        fake.lose_browser();
        EXPECT_EQ(fake.script.count("start"), 2);
        ::SendMessageW(tray_window, WM_COMMAND, webshell::tray_first_command, 0);
        fake.send({{"id", 1}, {"cmd", "check_status"}, {"args", json::object()}});
        answered = fake.posted();

        // Not replaced: the window stays without a page, the tray still answers.
        fake.script.failing = "start";
        CaughtStderr err;
        fake.lose_browser();
        err_text = err.text();
        EXPECT_TRUE(::IsWindow(a.native_window("main")->hwnd()));
        ::SendMessageW(tray_window, WM_COMMAND, webshell::tray_first_command, 0);
    });
    EXPECT_EQ(code, 0) << "the loop ended on its own";
    EXPECT_EQ(menu_events, (std::vector<std::string>{"show", "show"}));
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0]["id"], 1);
    EXPECT_EQ(err_text.rfind("webshell: failed to create the web view again: ", 0), 0u) << err_text;
}

// Two documents' calls may share an id: an answer that comes once the
// document is gone must not settle the next document's call of that id.
TEST(WebViewInTheWindow, AnAnswerGoesOnlyToTheDocumentThatAsked) {
    using json = AppOnFakeRuntime::json;
    // Each case changes the document between a "hold" call and its answer: the late answer must
    // post nothing, while the new document's own call with the same id 1 gets its answer. The
    // first round shows that, with no change, the held answer does arrive.
    struct Case {
        const char* what;
        void (AppOnFakeRuntime::*change)();
    };
    const Case cases[] = {
        {"a new document", &AppOnFakeRuntime::new_document},
        {"a crashed page, reloaded", &AppOnFakeRuntime::crash_page},
        {"a lost browser, replaced", &AppOnFakeRuntime::lose_browser},
    };
    for (const Case& c : cases) {
        AppOnFakeRuntime fake;
        std::vector<json> unchanged, after_change, own;
        const int code = fake.run([&](webshell::RunningApp&) {
            fake.send({{"id", 1}, {"cmd", "hold"}, {"args", json::object()}});
            fake.held->resolve("same document");
            unchanged = fake.posted();

            fake.send({{"id", 1}, {"cmd", "hold"}, {"args", json::object()}});
            (fake.*c.change)();
            fake.held->resolve("the earlier document's");
            after_change = fake.posted();
            // The new document's own call of the same id.
            fake.send({{"id", 1}, {"cmd", "event.emit"}, {"args", {{"event", "ping"}}}});
            own = fake.posted();
        });
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(unchanged, (std::vector<json>{json{{"id", 1}, {"ok", true}, {"value", "same document"}}})) << c.what;
        EXPECT_EQ(after_change, std::vector<json>{}) << c.what;
        EXPECT_EQ(own, (std::vector<json>{json{{"id", 1}, {"ok", true}, {"value", nullptr}}})) << c.what;
    }
}

// A hung page whose reload the runtime refuses is still the page shown, and
// it may recover: what it asked for and listens to is still its own. Once a
// reload is taken, or when the page crashed, all of that ends.
TEST(WebViewInTheWindow, AHungPageWhoseReloadFailsKeepsItsCallsAndListeners) {
    using json = AppOnFakeRuntime::json;
    struct Case {
        const char* what;
        void (AppOnFakeRuntime::*failure)();
        bool reload_refused;
        bool kept;
    };
    const Case cases[] = {
        {"a hung page, its reload refused", &AppOnFakeRuntime::hang_page, true, true},
        {"a hung page, reloaded", &AppOnFakeRuntime::hang_page, false, false},
        {"a crashed page, its reload refused", &AppOnFakeRuntime::crash_page, true, false},
    };
    for (const Case& c : cases) {
        AppOnFakeRuntime fake;
        std::vector<json> listened, after;
        const int code = fake.run([&](webshell::RunningApp&) {
            fake.send({{"id", 1}, {"cmd", "event.listen"}, {"args", {{"event", "ping"}, {"handler", 7}}}});
            fake.send({{"id", 2}, {"cmd", "hold"}, {"args", json::object()}});
            listened = fake.posted();
            // Reload is made to fail only around the failure report and is cleared straight after,
            // so the sends that follow work normally.
            if (c.reload_refused) fake.script.failing = "Reload";
            // Catches the reload error line so it does not reach the test output; its text is not
            // checked here.
            CaughtStderr err;
            (fake.*c.failure)();
            fake.script.failing.clear();
            fake.held->resolve("held");
            fake.send({{"id", 3}, {"cmd", "event.emit"}, {"args", {{"event", "ping"}, {"payload", "after"}}}});
            after = fake.posted();
        });
        EXPECT_EQ(code, 0) << c.what;
        ASSERT_EQ(listened.size(), 1u) << c.what;
        const json listener = listened[0]["value"];
        std::vector<json> expected;
        // Only a hung page whose reload was refused keeps its state: first the held call's answer,
        // then the event to its listener, then the emit's answer. In every other case only the
        // emit's answer arrives.
        if (c.kept) {
            expected = {json{{"id", 2}, {"ok", true}, {"value", "held"}},
                        json{{"event", "ping"}, {"id", listener}, {"handler", 7}, {"payload", "after"}}};
        }
        expected.push_back(json{{"id", 3}, {"ok", true}, {"value", nullptr}});
        EXPECT_EQ(after, expected) << c.what << ": " << json(after).dump();
    }
}

// The runtime may refuse a text (too large for it, or a page in between):
// the call still settles, with a short error.
TEST(WebViewInTheWindow, AnAnswerTheRuntimeRefusesIsReplacedByAShortError) {
    using json = AppOnFakeRuntime::json;
    // The first post is refused (refused_posts 1), so the 1000-character answer never arrives; the
    // call still settles with one post carrying ok false and a short error that names the command
    // "hold".
    AppOnFakeRuntime fake;
    std::vector<json> answered;
    const int code = fake.run([&](webshell::RunningApp&) {
        fake.send({{"id", 3}, {"cmd", "hold"}, {"args", json::object()}});
        fake.script.refused_posts = 1;
        fake.held->resolve(std::string(1000, 'x'));
        answered = fake.posted();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answered, (std::vector<json>{json{
                            {"id", 3}, {"ok", false}, {"error", "Command hold failed: its answer could not be delivered"}}}));
}

}  // namespace
