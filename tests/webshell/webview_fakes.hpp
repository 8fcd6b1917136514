/*
 * Stands in for the WebView2 runtime through one Script that every fake reads and writes:
 * Environment owns a Controller, which owns a View, which owns its Settings, and each of them
 * takes the same Script. Recorded calls go through Script::call, which appends the call's name and
 * answers E_FAIL when that name equals `failing`, so a test can break any single step.
 * Environment::start yields the entry point the host calls, and each completion handler is invoked
 * before the calling method returns, so a whole creation runs within one call. Handlers the host
 * registers are kept in Script::handlers with a reference and must be released while the host and
 * fakes still exist.
 */
#pragma once
// A WebView2 runtime that is not there: environment, controller, web view and
// settings objects of the test's own, each call recorded by name and any one
// made to fail. They answer synchronously, as the runtime's callbacks would
// arrive later on the UI thread.
#include "webshell/webview.hpp"
#include "webshell/webview2_abi.hpp"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webview_fakes {

using namespace webshell::wv2;

// A slot the host never calls.
#define FAKE_SLOT(n) \
    HRESULT STDMETHODCALLTYPE slot_##n() override { return E_NOTIMPL; }

// A string as the runtime hands one out, for the caller to free; null fails.
inline HRESULT runtime_string(const wchar_t* text, LPWSTR* out) {
    // A null text fails with E_FAIL and leaves *out untouched.
    if (!text) return E_FAIL;
    // The size counts the terminating null: L"abc" needs (3 + 1) * 2 = 8 bytes on a two-byte
    // wchar_t.
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(*out, text, bytes);
    return S_OK;
}

// What every fake shares: the calls made, the one that fails.
struct Script {
    // Every name passed to call(), in order, including the one that failed.
    std::vector<std::string> calls;
    // Matched exactly against each recorded name, and every call that matches it fails, not only
    // the first.
    std::string failing;                 // the call that answers E_FAIL
    // When false, the controller answers no to a query for ICoreWebView2Controller4, as an older
    // runtime would.
    bool has_controller4 = true;         // a runtime with the external-drop switch
    // Read by get_AllowExternalDrop and written only by a put_AllowExternalDrop that succeeds.
    BOOL allow_external_drop = TRUE;
    bool cancelled_navigation = false;
    // The texts given to AddScriptToExecuteOnDocumentCreated, in call order, kept even when their
    // "script added" answer fails.
    std::vector<std::wstring> scripts;
    // Set only by a Navigate that succeeds, so it stays empty whenever the creation fails before
    // or at Navigate.
    std::wstring navigated_to;
    bool closed = false;
    // Not written by any fake; the test's completion callback copies `closed` into it.
    bool closed_at_answer = false;
    std::wstring background_during_start;  // WEBVIEW2_DEFAULT_BACKGROUND_COLOR while starting
    // Returned by get_Source as a fresh runtime string.
    std::wstring source = L"http://corvindle.localhost/index.html";  // the document shown
    // Only posts that were not refused land here.
    std::vector<std::wstring> posted;      // PostWebMessageAsJson
    // Counted down by each refused post: with 2, the first two posts answer E_INVALIDARG and the
    // third is stored; these posts never go through call(), so `failing` does not affect them.
    int refused_posts = 0;                  // the next PostWebMessageAsJson calls that fail
    // Counts Close calls; `closed` only says whether there was one.
    int closes = 0;
    int moves = 0;                          // NotifyParentWindowPositionChanged
    // Written by put_Bounds without a record in `calls`, so it cannot be made to fail.
    RECT bounds{};                          // the last put_Bounds
    // The event handlers the host registered, by their add_ call's name.
    std::map<std::string, IUnknown*> handlers;

    // The name is recorded before the answer is chosen, so a failing call still appears in
    // `calls`.
    HRESULT call(const std::string& name) {
        calls.push_back(name);
        return name == failing ? E_FAIL : S_OK;
    }
    [[nodiscard]] int count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
    template <typename Handler>
    [[nodiscard]] Handler* handler(const std::string& add_call) const {
        // Null when the host registered nothing under that name; otherwise the stored pointer is
        // cast back to the handler interface the test names.
        const auto it = handlers.find(add_call);
        return it == handlers.end() ? nullptr : static_cast<Handler*>(it->second);
    }
    // The handlers hold parts of the host (and the fakes): let go of them
    // before the fakes go.
    void release_handlers() {
        // Drops the one reference keep() took for each handler; clearing the map keeps a second
        // call from releasing them again.
        for (auto& [name, handler] : handlers) handler->Release();
        handlers.clear();
    }
};

// IUnknown for objects the test owns: reference counts are not lifetimes.
template <typename Self, typename... Interfaces>
struct Unknown : Interfaces... {
    // Lookup is delegated to Self::find, which returns null for an interface the fake does not
    // offer; *out is then null too.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<Self*>(this)->find(riid);
        if (!*out) return E_NOINTERFACE;
        // A successful query takes a reference like any COM object, though nothing here acts on
        // the count.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Never deletes: the count starts at 1 for the owner and may fall to zero or below with no
    // effect, since each fake lives as a member or local of the test.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

struct Settings final : Unknown<Settings, ICoreWebView2Settings9> {
    explicit Settings(Script& s) : script(s) {}
    void* find(REFIID riid) {
        // Every settings version from the first to the ninth, and IUnknown, are answered by this
        // one object seen as ICoreWebView2Settings9, whose vtable begins with each earlier
        // version's.
        for (const GUID& iid : {IID_IUnknown, ICoreWebView2Settings::iid, ICoreWebView2Settings2::iid, ICoreWebView2Settings3::iid,
                                ICoreWebView2Settings4::iid, ICoreWebView2Settings5::iid, ICoreWebView2Settings6::iid,
                                ICoreWebView2Settings7::iid, ICoreWebView2Settings8::iid, ICoreWebView2Settings9::iid})
            if (IsEqualIID(riid, iid)) return static_cast<ICoreWebView2Settings9*>(this);
        return nullptr;
    }
// The getter is never implemented; the setter records put_<name> so a test can fail it, and the
// value written is not kept.
#define FAKE_BOOL(name)                                                                             \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL*) override { return E_NOTIMPL; }                     \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL) override { return script.call("put_" #name); }
    FAKE_BOOL(IsScriptEnabled)
    FAKE_BOOL(IsWebMessageEnabled)
    FAKE_BOOL(AreDefaultScriptDialogsEnabled)
    FAKE_BOOL(IsStatusBarEnabled)
    FAKE_BOOL(AreDevToolsEnabled)
    FAKE_BOOL(AreDefaultContextMenusEnabled)
    FAKE_BOOL(AreHostObjectsAllowed)
    FAKE_BOOL(IsZoomControlEnabled)
    FAKE_BOOL(IsBuiltInErrorPageEnabled)
    FAKE_SLOT(21) FAKE_SLOT(22)
    FAKE_BOOL(AreBrowserAcceleratorKeysEnabled)
    FAKE_BOOL(IsPasswordAutosaveEnabled)
    FAKE_BOOL(IsGeneralAutofillEnabled)
    FAKE_SLOT(29) FAKE_SLOT(30) FAKE_SLOT(31) FAKE_SLOT(32) FAKE_SLOT(33) FAKE_SLOT(34) FAKE_SLOT(35) FAKE_SLOT(36)
    FAKE_BOOL(IsNonClientRegionSupportEnabled)
#undef FAKE_BOOL
    Script& script;
};

struct View final : Unknown<View, ICoreWebView2> {
    explicit View(Script& s) : script(s), settings(s) {}
    // Only IUnknown and ICoreWebView2 are answered.
    void* find(REFIID riid) {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, ICoreWebView2::iid) ? static_cast<ICoreWebView2*>(this) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        // The Settings member is handed out with an added reference and lives as long as this
        // View.
        if (const HRESULT hr = script.call("get_Settings"); FAILED(hr)) return hr;
        settings.AddRef();
        *out = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        if (const HRESULT hr = script.call("get_Source"); FAILED(hr)) return hr;
        // The host gets a copy to free, not the Script's own buffer.
        return runtime_string(script.source.c_str(), out);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (const HRESULT hr = script.call("Navigate"); FAILED(hr)) return hr;
        // The target is stored only after the recorded call succeeds.
        script.navigated_to = uri;
        return S_OK;
    }
    // FAKE_SLOT fills each vtable position the host does not use, overriding the slot_<n> the
    // interface declares there.
    FAKE_SLOT(6)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(handler, token, "add_NavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return keep(handler, token, "add_ContentLoading");
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(11) FAKE_SLOT(12) FAKE_SLOT(13) FAKE_SLOT(14) FAKE_SLOT(15) FAKE_SLOT(16)
    FAKE_SLOT(17) FAKE_SLOT(18) FAKE_SLOT(19) FAKE_SLOT(20) FAKE_SLOT(21) FAKE_SLOT(22) FAKE_SLOT(23) FAKE_SLOT(24)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return keep(handler, token, "add_ProcessFailed");
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR text, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        // Failing the call itself returns its failure directly and no completion is called; the
        // text is not stored.
        if (const HRESULT hr = script.call("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
        script.scripts.emplace_back(text);
        // The runtime's answer: the script's id, or the failure of adding it.
        return handler->Invoke(script.call("script added"), L"1");
    }
    FAKE_SLOT(28) FAKE_SLOT(29) FAKE_SLOT(30)
    HRESULT STDMETHODCALLTYPE Reload() override { return script.call("Reload"); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // Refusals come before anything is stored and are not recorded.
        if (script.refused_posts > 0) {
            --script.refused_posts;
            return E_INVALIDARG;
        }
        script.posted.emplace_back(json);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(handler, token, "add_WebMessageReceived");
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(36) FAKE_SLOT(37) FAKE_SLOT(38) FAKE_SLOT(39) FAKE_SLOT(40) FAKE_SLOT(41) FAKE_SLOT(42) FAKE_SLOT(43)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(handler, token, "add_NewWindowRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(46) FAKE_SLOT(47) FAKE_SLOT(48) FAKE_SLOT(49) FAKE_SLOT(50) FAKE_SLOT(51) FAKE_SLOT(52) FAKE_SLOT(53)
    FAKE_SLOT(54)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return keep(handler, token, "add_WebResourceRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) override {
        return script.call("AddWebResourceRequestedFilter");
    }
    FAKE_SLOT(58) FAKE_SLOT(59) FAKE_SLOT(60)

    HRESULT keep(IUnknown* handler, EventRegistrationToken* token, const char* name) {
        // A failed registration keeps nothing and leaves the token unset.
        if (const HRESULT hr = script.call(name); FAILED(hr)) return hr;
        handler->AddRef();
        IUnknown*& slot = script.handlers[name];
        // A second registration under the same name releases the earlier handler, so the map holds
        // one reference per name.
        if (slot) slot->Release();
        slot = handler;
        // Every token is 1 and every remove_ call answers S_OK whatever token it gets.
        token->value = 1;
        return S_OK;
    }

    // Settings is built from the same Script as this View.
    Script& script;
    Settings settings;
};

struct Controller final : Unknown<Controller, ICoreWebView2Controller4> {
    explicit Controller(Script& s) : script(s), view(s) {}
    void* find(REFIID riid) {
        // IUnknown and the first three controller versions are always answered by the same object.
        for (const GUID& iid : {IID_IUnknown, ICoreWebView2Controller::iid, ICoreWebView2Controller2::iid, ICoreWebView2Controller3::iid})
            if (IsEqualIID(riid, iid)) return static_cast<ICoreWebView2Controller4*>(this);
        // Controller4 only when the Script allows it; the host then skips put_AllowExternalDrop,
        // which the drop-switch test counts.
        if (script.has_controller4 && IsEqualIID(riid, ICoreWebView2Controller4::iid)) return static_cast<ICoreWebView2Controller4*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    // Recorded, so the step that shows the web view can be failed.
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return script.call("put_IsVisible"); }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    // Stores the rectangle; no recorded call, so it always succeeds.
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        script.bounds = b;
        return S_OK;
    }
    FAKE_SLOT(7) FAKE_SLOT(8) FAKE_SLOT(9) FAKE_SLOT(10) FAKE_SLOT(11)
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
    FAKE_SLOT(13) FAKE_SLOT(14) FAKE_SLOT(15) FAKE_SLOT(16) FAKE_SLOT(17) FAKE_SLOT(18) FAKE_SLOT(19) FAKE_SLOT(20)
    FAKE_SLOT(21) FAKE_SLOT(22)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ++script.moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Close is not recorded in `calls` and never fails; `closed` tells whether the host closed
        // the controller and `closes` how often.
        script.closed = true;
        ++script.closes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        // The View member is handed out with an added reference; this step is not recorded and
        // cannot fail.
        view.AddRef();
        *out = &view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) override { return E_NOTIMPL; }
    // Recorded, so the step that makes the web view transparent can be failed.
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) override { return script.call("put_DefaultBackgroundColor"); }
    FAKE_SLOT(28) FAKE_SLOT(29) FAKE_SLOT(30) FAKE_SLOT(31) FAKE_SLOT(32) FAKE_SLOT(33) FAKE_SLOT(34) FAKE_SLOT(35)
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
        *allow = script.allow_external_drop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        // On failure the stored value keeps what it had, TRUE unless changed.
        if (const HRESULT hr = script.call("put_AllowExternalDrop"); FAILED(hr)) return hr;
        script.allow_external_drop = allow;
        return S_OK;
    }

    Script& script;
    View view;
};

// A response the host made: what it was made with.
struct Response final : Unknown<Response, ICoreWebView2WebResourceResponse> {
    // Status, reason and whether the host gave a body are what a test checks afterwards.
    Response(int s, std::wstring r, bool c) : status(s), reason(std::move(r)), has_content(c) {}
    void* find(REFIID riid) {
        // Offers IUnknown and the response interface only, both as this object.
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, ICoreWebView2WebResourceResponse::iid) ? this : nullptr;
    }
    // Fields hold what CreateWebResourceResponse passed in.
    int status;
    std::wstring reason;
    // True when a content stream was passed.
    bool has_content;
};

struct Environment final : Unknown<Environment, ICoreWebView2Environment> {
    explicit Environment(Script& s) : script(s), controller(s) {}
    // Only IUnknown and ICoreWebView2Environment are answered.
    void* find(REFIID riid) {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, ICoreWebView2Environment::iid)
                   ? static_cast<ICoreWebView2Environment*>(this)
                   : nullptr;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2ControllerCompletedHandler* handler) override {
        // A failure of the call returns at once; a failure of "controller created" is delivered
        // through the completion with a null controller instead, the two ways the runtime can
        // refuse.
        if (const HRESULT hr = script.call("CreateCoreWebView2Controller"); FAILED(hr)) return hr;
        const HRESULT result = script.call("controller created");
        return handler->Invoke(result, SUCCEEDED(result) ? &controller : nullptr);
    }
    // Named by its status ("CreateWebResourceResponse 200"), so a test can
    // fail one answer and not the other.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR,
                                                        ICoreWebView2WebResourceResponse** out) override {
        // The status is part of the recorded name, so failing "CreateWebResourceResponse 404"
        // leaves a 200 answer working.
        if (const HRESULT hr = script.call("CreateWebResourceResponse " + std::to_string(status)); FAILED(hr)) return hr;
        // A null reason becomes an empty string.
        responses.push_back(std::make_unique<Response>(status, reason ? reason : L"", content != nullptr));
        *out = responses.back().get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    FAKE_SLOT(6) FAKE_SLOT(7)

    // The runtime's entry point, as the shell calls it.
    webshell::EnvironmentStart start() {
        // Captures this, so the Environment must outlive every call of the returned function.
        return [this](PCWSTR, ICoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
            // Zero-filled, so the text stays terminated whatever the call writes.
            wchar_t colour[32]{};
            ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 32);
            // The colour is taken before "start" is recorded, so it is known even when the start
            // fails.
            script.background_during_start = colour;
            // A failing "start" returns its HRESULT and never calls the completion.
            if (const HRESULT hr = script.call("start"); FAILED(hr)) return hr;
            const HRESULT result = script.call("environment created");
            // A failing "environment created" reaches the host through the completion, with no
            // environment.
            return handler->Invoke(result, SUCCEEDED(result) ? this : nullptr);
        };
    }

    // Declared before controller, which is built from it.
    Script& script;
    // Owns the whole chain: its View and that View's Settings go with it.
    Controller controller;
    std::vector<std::unique_ptr<Response>> responses;
};

#undef FAKE_SLOT

}  // namespace webview_fakes
