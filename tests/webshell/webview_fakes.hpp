#pragma once
// A WebView2 runtime that is not there: environment, controller, web view and
// settings objects of the test's own, each call recorded by name and any one
// made to fail. They answer synchronously, as the runtime's callbacks would
// arrive later on the UI thread.
#include "webshell/webview.hpp"
#include "webshell/webview2_abi.hpp"

#include <objbase.h>

#include <map>
#include <string>
#include <vector>

namespace webview_fakes {

using namespace webshell::wv2;

// A slot the host never calls.
#define FAKE_SLOT(n) \
    HRESULT STDMETHODCALLTYPE slot_##n() override { return E_NOTIMPL; }

// What every fake shares: the calls made, the one that fails.
struct Script {
    std::vector<std::string> calls;
    std::string failing;                 // the call that answers E_FAIL
    bool has_controller4 = true;         // a runtime with the external-drop switch
    BOOL allow_external_drop = TRUE;
    bool cancelled_navigation = false;
    std::vector<std::wstring> scripts;
    std::wstring navigated_to;
    bool closed = false;
    bool closed_at_answer = false;
    std::wstring background_during_start;  // WEBVIEW2_DEFAULT_BACKGROUND_COLOR while starting
    IUnknown* navigation_handler = nullptr;
    IUnknown* new_window_handler = nullptr;

    HRESULT call(const std::string& name) {
        calls.push_back(name);
        return name == failing ? E_FAIL : S_OK;
    }
};

// IUnknown for objects the test owns: reference counts are not lifetimes.
template <typename Self, typename... Interfaces>
struct Unknown : Interfaces... {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<Self*>(this)->find(riid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

struct Settings final : Unknown<Settings, ICoreWebView2Settings9> {
    explicit Settings(Script& s) : script(s) {}
    void* find(REFIID riid) {
        for (const GUID& iid : {IID_IUnknown, ICoreWebView2Settings::iid, ICoreWebView2Settings2::iid, ICoreWebView2Settings3::iid,
                                ICoreWebView2Settings4::iid, ICoreWebView2Settings5::iid, ICoreWebView2Settings6::iid,
                                ICoreWebView2Settings7::iid, ICoreWebView2Settings8::iid, ICoreWebView2Settings9::iid})
            if (IsEqualIID(riid, iid)) return static_cast<ICoreWebView2Settings9*>(this);
        return nullptr;
    }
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
    void* find(REFIID riid) {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, ICoreWebView2::iid) ? static_cast<ICoreWebView2*>(this) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        if (const HRESULT hr = script.call("get_Settings"); FAILED(hr)) return hr;
        settings.AddRef();
        *out = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (const HRESULT hr = script.call("Navigate"); FAILED(hr)) return hr;
        script.navigated_to = uri;
        return S_OK;
    }
    FAKE_SLOT(6)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(handler, script.navigation_handler, token, "add_NavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(9) FAKE_SLOT(10) FAKE_SLOT(11) FAKE_SLOT(12) FAKE_SLOT(13) FAKE_SLOT(14) FAKE_SLOT(15) FAKE_SLOT(16)
    FAKE_SLOT(17) FAKE_SLOT(18) FAKE_SLOT(19) FAKE_SLOT(20) FAKE_SLOT(21) FAKE_SLOT(22) FAKE_SLOT(23) FAKE_SLOT(24)
    FAKE_SLOT(25) FAKE_SLOT(26)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR text, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (const HRESULT hr = script.call("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
        script.scripts.emplace_back(text);
        // The runtime's answer: the script's id, or the failure of adding it.
        return handler->Invoke(script.call("script added"), L"1");
    }
    FAKE_SLOT(28) FAKE_SLOT(29) FAKE_SLOT(30) FAKE_SLOT(31)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*) override {
        return script.call("add_WebMessageReceived");
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(36) FAKE_SLOT(37) FAKE_SLOT(38) FAKE_SLOT(39) FAKE_SLOT(40) FAKE_SLOT(41) FAKE_SLOT(42) FAKE_SLOT(43)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(handler, script.new_window_handler, token, "add_NewWindowRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
    FAKE_SLOT(46) FAKE_SLOT(47) FAKE_SLOT(48) FAKE_SLOT(49) FAKE_SLOT(50) FAKE_SLOT(51) FAKE_SLOT(52) FAKE_SLOT(53)
    FAKE_SLOT(54)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*) override {
        return script.call("add_WebResourceRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) override {
        return script.call("AddWebResourceRequestedFilter");
    }
    FAKE_SLOT(58) FAKE_SLOT(59) FAKE_SLOT(60)

    HRESULT keep(IUnknown* handler, IUnknown*& slot, EventRegistrationToken* token, const char* name) {
        if (const HRESULT hr = script.call(name); FAILED(hr)) return hr;
        handler->AddRef();
        if (slot) slot->Release();
        slot = handler;
        token->value = 1;
        return S_OK;
    }

    Script& script;
    Settings settings;
};

struct Controller final : Unknown<Controller, ICoreWebView2Controller4> {
    explicit Controller(Script& s) : script(s), view(s) {}
    void* find(REFIID riid) {
        for (const GUID& iid : {IID_IUnknown, ICoreWebView2Controller::iid, ICoreWebView2Controller2::iid, ICoreWebView2Controller3::iid})
            if (IsEqualIID(riid, iid)) return static_cast<ICoreWebView2Controller4*>(this);
        if (script.has_controller4 && IsEqualIID(riid, ICoreWebView2Controller4::iid)) return static_cast<ICoreWebView2Controller4*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return script.call("put_IsVisible"); }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
    FAKE_SLOT(7) FAKE_SLOT(8) FAKE_SLOT(9) FAKE_SLOT(10) FAKE_SLOT(11)
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
    FAKE_SLOT(13) FAKE_SLOT(14) FAKE_SLOT(15) FAKE_SLOT(16) FAKE_SLOT(17) FAKE_SLOT(18) FAKE_SLOT(19) FAKE_SLOT(20)
    FAKE_SLOT(21) FAKE_SLOT(22)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        script.closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view.AddRef();
        *out = &view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) override { return script.call("put_DefaultBackgroundColor"); }
    FAKE_SLOT(28) FAKE_SLOT(29) FAKE_SLOT(30) FAKE_SLOT(31) FAKE_SLOT(32) FAKE_SLOT(33) FAKE_SLOT(34) FAKE_SLOT(35)
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
        *allow = script.allow_external_drop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        if (const HRESULT hr = script.call("put_AllowExternalDrop"); FAILED(hr)) return hr;
        script.allow_external_drop = allow;
        return S_OK;
    }

    Script& script;
    View view;
};

struct Environment final : Unknown<Environment, ICoreWebView2Environment> {
    explicit Environment(Script& s) : script(s), controller(s) {}
    void* find(REFIID riid) {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, ICoreWebView2Environment::iid)
                   ? static_cast<ICoreWebView2Environment*>(this)
                   : nullptr;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2ControllerCompletedHandler* handler) override {
        if (const HRESULT hr = script.call("CreateCoreWebView2Controller"); FAILED(hr)) return hr;
        const HRESULT result = script.call("controller created");
        return handler->Invoke(result, SUCCEEDED(result) ? &controller : nullptr);
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    FAKE_SLOT(6) FAKE_SLOT(7)

    // The runtime's entry point, as the shell calls it.
    webshell::EnvironmentStart start() {
        return [this](PCWSTR, ICoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
            wchar_t colour[32]{};
            ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 32);
            script.background_during_start = colour;
            if (const HRESULT hr = script.call("start"); FAILED(hr)) return hr;
            const HRESULT result = script.call("environment created");
            return handler->Invoke(result, SUCCEEDED(result) ? this : nullptr);
        };
    }

    Script& script;
    Controller controller;
};

#undef FAKE_SLOT

}  // namespace webview_fakes
