#pragma once
// The web view of a window: WebView2, reached through our own declarations
// and loader (webview2_abi.hpp, webview2_loader.hpp).
#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

// The answer to one request for a page file.
struct WebResource {
    int status = 200;
    std::string reason = "OK";
    std::string content_type;
    std::vector<std::uint8_t> body;
};

struct WebViewOptions {
    std::string start_url;                 // "http://corvindle.localhost/index.html"
    std::vector<std::string> scripts;      // run at document creation, in order, before the page's own
    bool transparent = false;
    bool devtools = false;
    bool zoom_hotkeys = false;
    bool general_autofill = true;
    // Answers requests under the program's own origin (url → file).
    std::function<WebResource(const std::string& url)> serve;
    // A web message: its JSON text and the URI of the page that sent it.
    std::function<void(const std::string& json, const std::string& source_uri)> on_message;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Sends one JSON text to the page (a chrome.webview 'message' event).
    virtual void post_json(const std::string& json) = 0;
    // Follows the window's client area.
    virtual void set_bounds(RECT bounds) = 0;
    virtual void focus() = 0;
};

// Where the installed runtime lies: the folder holding
// EBWebView\x64\EmbeddedBrowserWebView.dll, and its version.
struct RuntimeLocation {
    std::wstring folder;
    std::wstring version;
};

// The WebView2 runtime installed on this machine, or nothing.
[[nodiscard]] std::optional<RuntimeLocation> find_installed_runtime();

// Starts a web view in `parent`. Creation is asynchronous: `done` gets the
// result on the UI thread once the runtime has answered.
void create_webview(HWND parent, const RuntimeLocation& runtime, WebViewOptions options,
                    std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)> done);

// The shell's dialog for a machine without the runtime.
void show_runtime_missing_dialog(HWND owner, const std::string& title);

inline constexpr char runtime_download_url[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

}  // namespace webshell
