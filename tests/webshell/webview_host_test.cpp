// The web view's creation against a runtime of the test's own (Wine has no
// WebView2): every call of the creation that fails fails it, the start-up's
// failure path follows, the main frame never leaves the program's own
// origin, and the start-up colour variable is gone once the web view exists.
#include "one_window.hpp"
#include "webview_fakes.hpp"

#include "webshell/app.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace {

using namespace webview_fakes;
using Result = std::expected<std::unique_ptr<webshell::WebView>, std::string>;

// Three scripts, the start page and transparency, so every optional step of the creation is taken.
webshell::WebViewOptions options() {
    webshell::WebViewOptions o;
    o.start_url = "http://corvindle.localhost/index.html";
    o.scripts = {"window.core = 1;", "window.fs = 1;", "window.opener = 1;"};
    o.transparent = true;
    return o;
}

// Creates a web view on the fake runtime and returns what `done` got.
std::optional<Result> create(Script& script, webshell::WebViewOptions o = options()) {
    // All the fakes are locals of this call, gone when it returns.
    Environment env(script);
    // Stays empty if `done` is never called, which the tests check.
    std::optional<Result> result;
    // The fakes answer synchronously, so `done` has run, or never will, by the time create_webview
    // returns.
    webshell::create_webview(nullptr, env.start(), std::move(o), [&](Result r) {
        // Records whether the controller was closed before the host handed its result over.
        script.closed_at_answer = script.closed;
        result = std::move(r);
    });
    // The host must let go of the fakes before they go.
    if (result && *result) result->value().reset();
    if (script.navigation_handler) script.navigation_handler->Release();
    if (script.new_window_handler) script.new_window_handler->Release();
    script.navigation_handler = script.new_window_handler = nullptr;
    return result;
}

TEST(WebViewCreation, SucceedsWithTheScriptsInOrderBeforeThePageAndTheWebViewsOwnDropOff) {
    // Default Script: no call fails and the runtime has Controller4.
    Script script;
    const auto result = create(script);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->has_value()) << result->error();
    // Scripts arrive in the order of options().scripts.
    EXPECT_EQ(script.scripts, (std::vector<std::wstring>{L"window.core = 1;", L"window.fs = 1;", L"window.opener = 1;"}));
    EXPECT_EQ(script.navigated_to, L"http://corvindle.localhost/index.html");
    // Navigate is the last recorded call, after every script and setting.
    EXPECT_EQ(script.calls.back(), "Navigate");
    // With window_takes_drops at its default, the host turns the web view's own drop off.
    EXPECT_EQ(script.allow_external_drop, FALSE);
    EXPECT_FALSE(script.closed_at_answer) << "closed before the host was handed over";
    // create() reset the host's object after the answer, and that reset closed the controller.
    EXPECT_TRUE(script.closed) << "the host's end closes the controller";
}

// For each step the host takes, that step alone fails: the answer is an error text, nothing is
// navigated, and a controller is closed exactly when one was made.
TEST(WebViewCreation, AnyFailedCallFailsItClosesTheControllerAndNeverOpensThePage) {
    struct Case {
        const char* call;
        const char* text;  // the start of the failure text
    };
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
        {"add_NavigationStarting", "failed to register the navigation handler: 0x80004005"},
        {"add_NewWindowRequested", "failed to register the new-window handler: 0x80004005"},
        {"put_IsVisible", "failed to show the web view: 0x80004005"},
        {"AddScriptToExecuteOnDocumentCreated", "failed to add the shell's script: 0x80004005"},
        {"script added", "failed to add the shell's script: 0x80004005"},
        {"Navigate", "failed to open the page: 0x80004005"},
    };
    // A fresh Script per case, so nothing carries over between failures.
    for (const Case& c : cases) {
        Script script;
        script.failing = c.call;
        const auto result = create(script);
        ASSERT_TRUE(result) << c.call << ": no answer";
        ASSERT_FALSE(result->has_value()) << c.call << ": created anyway";
        // The whole text must match, not only its start.
        EXPECT_EQ(result->error(), c.text) << c.call;
        EXPECT_TRUE(script.navigated_to.empty()) << c.call;
        // get_Settings is the first call on a controller that exists, so from that step on there
        // is one to close; with "controller created" failing, calls holds
        // "CreateCoreWebView2Controller" and "controller created" but no get_Settings, and no
        // controller is expected to be closed.
        const bool had_controller = std::find(script.calls.begin(), script.calls.end(), "get_Settings") != script.calls.end();
        EXPECT_EQ(script.closed, had_controller) << c.call;
    }
}

TEST(WebViewCreation, ARuntimeWithoutTheDropSwitchOrWithTheWindowsDropOffStillCreates) {
    Script old_runtime;
    // Without Controller4 the host never calls put_AllowExternalDrop and still succeeds.
    old_runtime.has_controller4 = false;
    auto result = create(old_runtime);
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(std::count(old_runtime.calls.begin(), old_runtime.calls.end(), "put_AllowExternalDrop"), 0);

    Script page_takes_drops;
    auto o = options();
    // When the window does not take drops, the host leaves the web view's drop as it was: TRUE.
    o.window_takes_drops = false;
    result = create(page_takes_drops, std::move(o));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(page_takes_drops.allow_external_drop, TRUE);
}

// --- the declarations ---------------------------------------------------------

TEST(Webview2Declarations, EveryInterfaceHasItsDocumentedIdentifier) {
    // A declared identifier beside its text form, checked against each other.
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
    };
    // IIDFromString parses each text; it takes a non-const LPOLESTR, hence the const_cast.
    for (const Row& row : rows) {
        GUID documented{};
        // A text that does not parse stops the test, so only readable identifiers are compared.
        ASSERT_EQ(::IIDFromString(const_cast<LPOLESTR>(row.documented), &documented), S_OK) << row.documented;
        EXPECT_TRUE(IsEqualGUID(row.declared, documented)) << row.documented;
    }
}

// --- the main frame stays home --------------------------------------------

struct NavigationArgs final : Unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgs> {
    // Only the args interface is answered, not IUnknown.
    void* find(REFIID riid) {
        return IsEqualIID(riid, ICoreWebView2NavigationStartingEventArgs::iid) ? this : nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        // A null uri makes get_Uri fail, as when the runtime cannot tell where a navigation goes.
        if (!uri) return E_FAIL;
        // Copied into CoTaskMem memory, the same way runtime_string copies, so the host can free
        // it.
        const std::size_t bytes = (std::wcslen(uri) + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        std::memcpy(*out, uri, bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE slot_4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot_6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // The host's decision is kept for the test to read.
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE slot_9() override { return E_NOTIMPL; }
    const wchar_t* uri = nullptr;
    BOOL cancel = FALSE;
};

struct NewWindowArgs final : Unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs> {
    void* find(REFIID riid) { return IsEqualIID(riid, ICoreWebView2NewWindowRequestedEventArgs::iid) ? this : nullptr; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) override { return E_NOTIMPL; }
    // Any call of this slot sets new_window_set; the test expects none.
    HRESULT STDMETHODCALLTYPE slot_4() override {
        new_window_set = true;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE slot_5() override { return E_NOTIMPL; }
    // The host's answer is kept for the test to read.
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
    BOOL handled = FALSE;
    bool new_window_set = false;
};

TEST(MainFrame, ANavigationAwayFromTheShellsOwnPagesIsCancelledAndNoNewWindowOpens) {
    Script script;
    Environment env(script);
    std::optional<Result> result;
    // The callback only stores the result, so the web view still exists when the handlers are
    // invoked below.
    webshell::create_webview(nullptr, env.start(), options(), [&](Result r) { result = std::move(r); });
    ASSERT_TRUE(result && result->has_value());
    ASSERT_NE(script.navigation_handler, nullptr);
    ASSERT_NE(script.new_window_handler, nullptr);
    auto* navigation = static_cast<ICoreWebView2NavigationStartingEventHandler*>(script.navigation_handler);

    struct Case {
        const wchar_t* uri;  // null: the runtime cannot say where
        bool stays;
    };
    // Only the start page's own origin stays: a query and fragment keep it, while a longer host
    // name, another port, about:blank, a file URL or an unknown address are cancelled.
    const Case cases[] = {
        {L"http://corvindle.localhost/index.html", true},
        {L"http://corvindle.localhost/index.html?lang=en#about", true},
        {L"file:///C:/Users/u/Downloads/dropped.txt", false},  // a file dropped on an older runtime
        {L"https://example.com/", false},
        {L"http://corvindle.localhost.example/index.html", false},
        {L"http://corvindle.localhost:8080/index.html", false},
        {L"about:blank", false},
        {nullptr, false},
    };
    // Fresh args per case, so a cancel from one case cannot carry into the next.
    for (const Case& c : cases) {
        NavigationArgs args;
        args.uri = c.uri;
        // The handler answers S_OK whether it cancels or not.
        EXPECT_EQ(navigation->Invoke(&env.controller.view, &args), S_OK);
        EXPECT_EQ(args.cancel, c.stays ? FALSE : TRUE) << (c.uri ? c.uri : L"(no address)");
    }

    NewWindowArgs window_args;
    // The new-window request is marked handled, so no window opens.
    static_cast<ICoreWebView2NewWindowRequestedEventHandler*>(script.new_window_handler)->Invoke(&env.controller.view, &window_args);
    EXPECT_EQ(window_args.handled, TRUE);
    EXPECT_FALSE(window_args.new_window_set);

    // Destroyed while env, and so the view it uses, still exists.
    result->value().reset();
    script.navigation_handler->Release();
    script.new_window_handler->Release();
}

// --- the start-up colour ------------------------------------------------------

// What a process started now finds in its environment.
std::string child_environment() {
    // Only the write end is meant to reach the child, so the read end is made non-inheritable
    // below.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    // An empty result when the pipe cannot be made.
    if (!::CreatePipe(&read, &write, &inherit, 0)) return {};
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = write;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    // A writable array, since CreateProcessW may change the command line it is given.
    wchar_t command[] = L"cmd.exe /c set";
    // A null environment block gives the child this process's current variables, so whatever is
    // set here shows up in what it prints.
    const bool started = ::CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
        ::WaitForSingleObject(pi.hProcess, 10000);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
    ::CloseHandle(read);
    return out;
}

TEST(StartUpColour, IsSetWhileTheRuntimeStartsAndGoneForEveryChildAfterwards) {
    // The variable must not be set before the test, or the checks below could not tell who set it.
    ASSERT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u) << "set by the test's caller";
    // PATH in the child's output shows the reading works, so a missing variable later means
    // something.
    ASSERT_NE(child_environment().find("PATH="), std::string::npos) << "the child's environment could not be read";
    // The same checks after a success and after failures at three points, one of them the very
    // start.
    for (const char* failing : {"", "controller created", "Navigate", "start"}) {
        Script script;
        script.failing = failing;
        const auto result = create(script);
        ASSERT_TRUE(result) << failing;
        // Only the first case, where failing is empty, creates a web view.
        EXPECT_EQ(result->has_value(), *failing == '\0') << failing;
        // The host sets the colour to 00000000 before the runtime starts, even for the case where
        // the start itself fails.
        EXPECT_EQ(script.background_during_start, L"00000000") << failing;
        // Afterwards the variable is gone from this process and from any child it starts.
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

// Standard error of this process, caught for the length of one test.
class CaughtStderr {
public:
    // The previous handle is kept so the destructor can put it back; the pipe has a 64 KiB buffer.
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
        std::string out;
        DWORD available = 0;
        // PeekNamedPipe never blocks, so the loop reads only what has already been written and
        // stops when the pipe is empty.
        while (::PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            // Only the bytes actually read are kept.
            if (!::ReadFile(read_, chunk.data(), available, &got, nullptr) || got == 0) break;
            out.append(chunk, 0, got);
        }
        return out;
    }

private:
    HANDLE previous_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

// The one-window test context with a single script, enough to reach the web view's creation.
webshell::ShellContext context() {
    webshell::ShellContext c = shell_test_context::one_window();
    c.scripts = {"window.core = 1;"};
    return c;
}

TEST(WebViewCreation, AFailureEndsTheApplicationWith101AndTheSetupFailureLine) {
    // Three failures inside the creation, one of them in the script's answer, each taking the
    // application's failure path.
    for (const char* failing : {"add_NavigationStarting", "Navigate", "script added"}) {
        Script script;
        script.failing = failing;
        Environment env(script);
        // Caught before the app is built, so everything it writes goes to the pipe.
        CaughtStderr err;
        auto app = webshell::Builder().webview_environment(env.start()).build(context());
        ASSERT_TRUE(app.has_value()) << app.error();
        // A failed creation ends run() with 101.
        EXPECT_EQ((*app)->run(), 101) << failing;
        const std::string text = err.text();
        // rfind at position 0 checks that the text starts with the prefix.
        EXPECT_EQ(text.rfind("failed to setup app: ", 0), 0u) << failing << ": " << text;
        EXPECT_NE(text.find("0x80004005"), std::string::npos) << text;
        // Exactly one newline: the failure is reported on a single line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(script.navigated_to.empty()) << failing;
        // The app goes first, while env and the fakes it uses are still alive.
        app->reset();
        if (script.navigation_handler) script.navigation_handler->Release();
        if (script.new_window_handler) script.new_window_handler->Release();
    }
}

}  // namespace
