/*
 * Declares by hand the COM interfaces of the WebView2 runtime that the shell calls, so that a call
 * through one of these structs reaches the runtime's own vtable entry. Each struct derives from
 * IUnknown or from the interface version before it. Its pure virtual methods are listed in the
 * runtime's slot order, with the slot number written after each, and a newer version adds slots
 * after the last slot of the version it extends. The handler interfaces run the other way: an
 * object implementing one is passed into the runtime, which calls its Invoke when an asynchronous
 * call finishes or an event fires. The iid constants are what QueryInterface is asked for, and the
 * function pointer type at the end types the runtime's exported entry point, which delivers the
 * first environment.
 */
#pragma once
// The WebView2 interfaces the shell calls, declared here from the runtime's
// ABI (interface identifiers and vtable order). Every interface keeps each
// slot in its place: slots the shell never calls are declared as
// placeholders so the numbering lines up. Slots 0–2 are IUnknown's.
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace webshell::wv2 {

// An add_ method hands this out, and the matching remove_ method takes it back to unregister that
// handler. The value is opaque and only stored. Its one 64-bit field keeps the struct the size the
// runtime writes.
struct EventRegistrationToken {
    std::int64_t value;
};

// A, R, G, B, one byte each, in that order.
struct Color {
    // Passed by value to put_DefaultBackgroundColor, so the member order is the layout the runtime
    // reads. For example, {255, 255, 255, 255} is opaque white, and alpha 0 gives a see-through
    // background.
    BYTE a, r, g, b;
};

// Passed as the resource_context argument of AddWebResourceRequestedFilter, which is declared as a
// plain int here, so this constant is an int rather than an enum.
inline constexpr int web_resource_context_all = 0;
// The reason argument of ICoreWebView2Controller::MoveFocus, which also takes a plain int.
inline constexpr int move_focus_reason_programmatic = 0;

// Which process failed, and how (COREWEBVIEW2_PROCESS_FAILED_KIND).
enum class ProcessFailedKind : int {
    // These values must equal the runtime's numbers, because get_ProcessFailedKind writes the
    // runtime's integer straight into this enum. Insert nothing and renumber nothing.
    browser_process_exited = 0,       // the web view is closed; only a new one recovers
    render_process_exited = 1,        // the main frame shows an error page
    render_process_unresponsive = 2,  // reported again every few seconds while it lasts
    frame_render_process_exited = 3,
    utility_process_exited = 4,
    sandbox_helper_process_exited = 5,
    gpu_process_exited = 6,
    ppapi_plugin_process_exited = 7,
    ppapi_broker_process_exited = 8,
    unknown_process_exited = 9,
};

// A slot the shell does not call: present only to keep the numbering.
#define WEBSHELL_SLOT(n) virtual HRESULT STDMETHODCALLTYPE slot_##n() = 0

// Forward declarations let the handler signatures and CreateWebResourceResponse name these
// pointers before the interfaces are defined further down. A pointer parameter needs no complete
// type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2WebResourceResponse;

// --- handlers (IUnknown + slot 3 Invoke) --------------------------------

struct ICoreWebView2Environment;
// The environment arrives here. result is the outcome of creating it, and environment is the
// object that creates controllers and web resource responses. The caller implements this object,
// and it answers QueryInterface for iid as well as for IUnknown.
struct ICoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr GUID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;  // 3
};

// Receives the controller requested through
// ICoreWebView2Environment::CreateCoreWebView2Controller, together with the HRESULT of that
// asynchronous creation.
struct ICoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;  // 3
};

struct ICoreWebView2WebMessageReceivedEventArgs;
// Registered through add_WebMessageReceived. Its args give the sending page's URI and the message
// text.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr GUID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2WebResourceRequestedEventArgs;
// Called for requests whose URI matches a filter added with AddWebResourceRequestedFilter. A
// response put on the args answers the request.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NavigationStartingEventArgs;
// Called as a main-frame navigation starts. The handler can read the target URI from the args and
// cancel the navigation there.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr GUID iid{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};

struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    static constexpr GUID iid{0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;  // 3
};

struct ICoreWebView2ProcessFailedEventArgs;
// Called when one of the runtime's processes fails. The args say which kind, as a
// ProcessFailedKind.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr GUID iid{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NewWindowRequestedEventArgs;
// Called when the page asks for a new window, for example through window.open.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};

// Completes AddScriptToExecuteOnDocumentCreated. result tells whether the script was added, and id
// names the registered script.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr GUID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;  // 3
};

// --- environment ----------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    // Delivered to ICoreWebView2EnvironmentCompletedHandler. It creates controllers and the
    // response objects that answer WebResourceRequested.
    static constexpr GUID iid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    // Asynchronous: the controller for a web view hosted in parent reaches the handler's Invoke on
    // completion and is not returned here.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    // Builds the object that put_Response hands back to the runtime. content is the body stream.
    // The new object comes back through response, carrying a reference the caller owns and must
    // Release.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                                LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // By the COM rule for out strings, the callee allocates the string and the caller frees it
    // with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;  // 5
    // Never call a placeholder. Doing so would run the runtime's real method at that slot with
    // arguments of the wrong kind.
    WEBSHELL_SLOT(6);  // add_NewBrowserVersionAvailable
    WEBSHELL_SLOT(7);  // remove_NewBrowserVersionAvailable
};

// --- controller -----------------------------------------------------------

struct ICoreWebView2Controller : IUnknown {
    // Hosts one web view inside its parent window. Visibility, bounds, focus and closing go
    // through here, and get_CoreWebView2 reaches the page itself.
    static constexpr GUID iid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;      // 5
    // The web view is placed and sized to this RECT within the parent.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;       // 6
    // Slots 7 to 11 are zoom calls the shell never makes. They stay so that MoveFocus lands on
    // slot 12.
    WEBSHELL_SLOT(7);   // get_ZoomFactor
    WEBSHELL_SLOT(8);   // put_ZoomFactor
    WEBSHELL_SLOT(9);   // add_ZoomFactorChanged
    WEBSHELL_SLOT(10);  // remove_ZoomFactorChanged
    WEBSHELL_SLOT(11);  // SetBoundsAndZoomFactor
    // reason is one of the runtime's focus reasons, such as move_focus_reason_programmatic.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
    WEBSHELL_SLOT(13);  // add_MoveFocusRequested
    WEBSHELL_SLOT(14);  // remove_MoveFocusRequested
    WEBSHELL_SLOT(15);  // add_GotFocus
    WEBSHELL_SLOT(16);  // remove_GotFocus
    WEBSHELL_SLOT(17);  // add_LostFocus
    WEBSHELL_SLOT(18);  // remove_LostFocus
    WEBSHELL_SLOT(19);  // add_AcceleratorKeyPressed
    WEBSHELL_SLOT(20);  // remove_AcceleratorKeyPressed
    WEBSHELL_SLOT(21);  // get_ParentWindow
    WEBSHELL_SLOT(22);  // put_ParentWindow
    // Called after the parent window moves, which is what WebView::parent_moved describes: the
    // runtime's pop-ups then follow the window.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
    // Returns the web view with a reference the caller must Release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;  // 25
};

// Obtained from a controller by QueryInterface with this iid. A runtime without this version
// answers E_NOINTERFACE, and the base controller remains usable.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    static constexpr GUID iid{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;  // 26
    // Only alpha 0 or 255 is accepted.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;  // 27
};

// Declares nothing the shell calls. It exists so that ICoreWebView2Controller4 inherits slots 28
// to 35 and its own calls start at 36.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    static constexpr GUID iid{0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
    WEBSHELL_SLOT(28);  // get_RasterizationScale
    WEBSHELL_SLOT(29);  // put_RasterizationScale
    WEBSHELL_SLOT(30);  // get_ShouldDetectMonitorScaleChanges
    WEBSHELL_SLOT(31);  // put_ShouldDetectMonitorScaleChanges
    WEBSHELL_SLOT(32);  // add_RasterizationScaleChanged
    WEBSHELL_SLOT(33);  // remove_RasterizationScaleChanged
    WEBSHELL_SLOT(34);  // get_BoundsMode
    WEBSHELL_SLOT(35);  // put_BoundsMode
};

// Runtime 1.0.1185 and later.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    // Queried from the controller like the earlier versions. put_AllowExternalDrop(FALSE) is the
    // switch behind WebViewOptions::window_takes_drops, where the window, not the page, takes
    // dropped files.
    static constexpr GUID iid{0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
    // Whether something dragged from outside may be dropped into the page.
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;   // 37
};

// --- settings (each version extends the one before) ------------------------

struct ICoreWebView2Settings : IUnknown {
    // ICoreWebView2::get_Settings returns this first version. The later versions below are asked
    // for from it with QueryInterface, and an older runtime may lack any of them.
    static constexpr GUID iid{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;               // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;                // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;           // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;            // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;   // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;            // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;             // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;            // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;             // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;   // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;         // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;          // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;          // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;           // 18
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;     // 19
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;      // 20
};
// Only placeholders. This step keeps get_UserAgent and put_UserAgent at slots 21 and 22, so that
// Settings3 starts at 23.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    static constexpr GUID iid{0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
    WEBSHELL_SLOT(21);  // get_UserAgent
    WEBSHELL_SLOT(22);  // put_UserAgent
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    static constexpr GUID iid{0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;   // 24
};
// put_IsGeneralAutofillEnabled is where a setting such as WebViewOptions::general_autofill can be
// applied. This version must be queried before use.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    static constexpr GUID iid{0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) = 0;   // 26
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL*) = 0;   // 27
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) = 0;    // 28
};
// Settings5 through Settings8 each declare two placeholder slots, so that Settings9's calls fall
// on 37 and 38. Removing any of them shifts every later slot.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    static constexpr GUID iid{0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
    WEBSHELL_SLOT(29);  // get_IsPinchZoomEnabled
    WEBSHELL_SLOT(30);  // put_IsPinchZoomEnabled
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    static constexpr GUID iid{0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
    WEBSHELL_SLOT(31);  // get_IsSwipeNavigationEnabled
    WEBSHELL_SLOT(32);  // put_IsSwipeNavigationEnabled
};
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
    static constexpr GUID iid{0x488dc902, 0x35ef, 0x42d2, {0xbc, 0x7d, 0x94, 0xb6, 0x5c, 0x4b, 0xc4, 0x9c}};
    WEBSHELL_SLOT(33);  // get_HiddenPdfToolbarItems
    WEBSHELL_SLOT(34);  // put_HiddenPdfToolbarItems
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
    static constexpr GUID iid{0x9e6b0e8f, 0x86ad, 0x4e81, {0x81, 0x47, 0xa9, 0xb5, 0xed, 0xb6, 0x86, 0x50}};
    WEBSHELL_SLOT(35);  // get_IsReputationCheckingRequired
    WEBSHELL_SLOT(36);  // put_IsReputationCheckingRequired
};
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
    static constexpr GUID iid{0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
    // CSS app-region: drag; runtime 123 and later; effective after the next navigation.
    virtual HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL*) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL) = 0;   // 38
};

// --- the web view -----------------------------------------------------------

struct ICoreWebView2 : IUnknown {
    // The page side of one web view: navigation, scripts, messages and events. Each add_ method is
    // paired with a remove_ method that takes the add_ method's token.
    static constexpr GUID iid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    // Returns the current document's URI as a string the caller frees with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
    WEBSHELL_SLOT(6);   // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;  // 8
    // A new document in the main frame, before any of its scripts; not for
    // same-document navigations (fragments, history.pushState).
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;  // 10
    WEBSHELL_SLOT(11);  // add_SourceChanged
    WEBSHELL_SLOT(12);  // remove_SourceChanged
    WEBSHELL_SLOT(13);  // add_HistoryChanged
    WEBSHELL_SLOT(14);  // remove_HistoryChanged
    WEBSHELL_SLOT(15);  // add_NavigationCompleted
    WEBSHELL_SLOT(16);  // remove_NavigationCompleted
    WEBSHELL_SLOT(17);  // add_FrameNavigationStarting
    WEBSHELL_SLOT(18);  // remove_FrameNavigationStarting
    WEBSHELL_SLOT(19);  // add_FrameNavigationCompleted
    WEBSHELL_SLOT(20);  // remove_FrameNavigationCompleted
    WEBSHELL_SLOT(21);  // add_ScriptDialogOpening
    WEBSHELL_SLOT(22);  // remove_ScriptDialogOpening
    WEBSHELL_SLOT(23);  // add_PermissionRequested
    WEBSHELL_SLOT(24);  // remove_PermissionRequested
    // Raised for every kind in ProcessFailedKind. After the browser kind, the web view is closed
    // and only a new controller recovers. A crashed or hung page can instead be met with Reload.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;  // 26
    // Registers script to run whenever a new document is created. The outcome and the script's id
    // arrive later through handler.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    WEBSHELL_SLOT(28);  // RemoveScriptToExecuteOnDocumentCreated
    WEBSHELL_SLOT(29);  // ExecuteScript
    WEBSHELL_SLOT(30);  // CapturePreview
    // Reloads the current document. This is how a crashed or hung page is brought back.
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
    // json must be JSON text. The page receives it as the data of a chrome.webview 'message'
    // event.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;    // 32
    // Sends plain text instead, which the page receives as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;  // 33
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 34
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;  // 35
    WEBSHELL_SLOT(36);  // CallDevToolsProtocolMethod
    WEBSHELL_SLOT(37);  // get_BrowserProcessId
    WEBSHELL_SLOT(38);  // get_CanGoBack
    WEBSHELL_SLOT(39);  // get_CanGoForward
    WEBSHELL_SLOT(40);  // GoBack
    WEBSHELL_SLOT(41);  // GoForward
    WEBSHELL_SLOT(42);  // GetDevToolsProtocolEventReceiver
    WEBSHELL_SLOT(43);  // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 44
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;  // 45
    WEBSHELL_SLOT(46);  // add_DocumentTitleChanged
    WEBSHELL_SLOT(47);  // remove_DocumentTitleChanged
    WEBSHELL_SLOT(48);  // get_DocumentTitle
    WEBSHELL_SLOT(49);  // AddHostObjectToScript
    WEBSHELL_SLOT(50);  // RemoveHostObjectFromScript
    WEBSHELL_SLOT(51);  // OpenDevToolsWindow
    WEBSHELL_SLOT(52);  // add_ContainsFullScreenElementChanged
    WEBSHELL_SLOT(53);  // remove_ContainsFullScreenElementChanged
    WEBSHELL_SLOT(54);  // get_ContainsFullScreenElement
    // The handler hears only requests that match a filter from AddWebResourceRequestedFilter, so
    // both calls are needed before any request reaches it.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;  // 56
    // Adds a URI filter for the handler above, combined with a resource context such as
    // web_resource_context_all.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;  // 57
    WEBSHELL_SLOT(58);  // RemoveWebResourceRequestedFilter
    WEBSHELL_SLOT(59);  // add_WindowCloseRequested
    WEBSHELL_SLOT(60);  // remove_WindowCloseRequested
};

// --- event arguments and requests -----------------------------------------

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // get_Source gives the URI of the sending document, as on_message receives it. The message
    // itself comes back as JSON text from get_WebMessageAsJson.
    static constexpr GUID iid{0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

struct ICoreWebView2HttpRequestHeaders;
// What the runtime asks for. Reading the URI and method is enough to choose what to serve. Out
// strings are freed with CoTaskMemFree.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr GUID iid{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;    // 3
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;    // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
    WEBSHELL_SLOT(6);  // put_Method
    WEBSHELL_SLOT(7);  // get_Content
    WEBSHELL_SLOT(8);  // put_Content
    WEBSHELL_SLOT(9);  // get_Headers
};

// Declares no methods. It is only created through CreateWebResourceResponse and handed to
// put_Response, so the IUnknown slots suffice.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr GUID iid{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// Received by the WebResourceRequested handler. get_Request gives the request to answer, and
// put_Response sets the answer.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr GUID iid{0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;   // 5
    WEBSHELL_SLOT(6);  // GetDeferral
    WEBSHELL_SLOT(7);  // get_ResourceContext
};

// Declares only placeholders. The ContentLoading handler acts on the event alone, which is the
// moment WebViewOptions::on_document describes.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    static constexpr GUID iid{0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
    WEBSHELL_SLOT(3);  // get_IsErrorPage
    WEBSHELL_SLOT(4);  // get_NavigationId
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr GUID iid{0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
    // Writes an int-sized kind, which is why ProcessFailedKind is declared with an int underlying
    // type.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;  // 3
};

// Top-level navigations of the main frame (redirects included).
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The handler reads the target with get_Uri and stops the navigation with put_Cancel(TRUE).
    static constexpr GUID iid{0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    WEBSHELL_SLOT(4);  // get_IsUserInitiated
    WEBSHELL_SLOT(5);  // get_IsRedirected
    WEBSHELL_SLOT(6);  // get_RequestHeaders
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;   // 8
    WEBSHELL_SLOT(9);  // get_NavigationId
};

// Handled without a new window set: no window opens (window.open answers null).
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    // put_NewWindow is a placeholder here, so with these declarations a request can only be
    // answered by put_Handled(TRUE) with no window set.
    static constexpr GUID iid{0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    WEBSHELL_SLOT(4);  // put_NewWindow
    WEBSHELL_SLOT(5);  // get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;   // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;  // 7
    WEBSHELL_SLOT(8);   // get_IsUserInitiated
    WEBSHELL_SLOT(9);   // GetDeferral
    WEBSHELL_SLOT(10);  // get_WindowFeatures
};

#undef WEBSHELL_SLOT

// The runtime's own entry point in EmbeddedBrowserWebView.dll.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool unknown_true, int runtime_type, PCWSTR user_data_folder,
                                                             IUnknown* options,
                                                             ICoreWebView2EnvironmentCompletedHandler* handler);
// The export name is a narrow string because GetProcAddress takes export names as char, and it
// must match the export exactly. The function it names has the type CreateEnvironmentInternal
// above. The environment comes back through the handler's Invoke, not from the call itself.
inline constexpr char create_environment_export[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace webshell::wv2
