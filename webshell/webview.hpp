#pragma once
// The web view of a window: WebView2, reached through our own declarations
// and loader (webview2_abi.hpp, webview2_loader.hpp).
#include "webshell/assets.hpp"
#include "webshell/webview2_loader.hpp"

#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

struct WebViewOptions {
    std::string start_url;                 // "http://corvindle.localhost/index.html"
    std::vector<std::string> scripts;      // run at document creation, in order, before the page's own
    bool transparent = false;
    bool devtools = false;
    bool zoom_hotkeys = false;
    bool general_autofill = true;
    // The window takes dropped files itself: the web view's own external
    // drop (which would open a dropped file in place of the page) is off.
    bool window_takes_drops = true;
    // Answers requests under the program's own origin (url → file).
    std::function<WebResource(const std::string& url)> serve;
    // A web message: its JSON text and the URI of the page that sent it.
    std::function<void(const std::string& json, const std::string& source_uri)> on_message;
    // The document shown is gone: a new one began in the main frame, before
    // any of its scripts ran (not for a fragment or history.pushState), or
    // the shell reloads a failed page or replaces a lost browser process.
    std::function<void()> on_document;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Sends one JSON text to the page (a chrome.webview 'message' event),
    // when the page shown is one the shell serves. False when it was not
    // sent: no such page, or the runtime refused the text.
    virtual bool post_json(const std::string& json) = 0;
    // Follows the window's client area.
    virtual void set_bounds(RECT bounds) = 0;
    virtual void focus() = 0;
    // The window moved on the screen: the runtime's own pop-ups (tooltips,
    // menus, the IME's window) follow it.
    virtual void parent_moved() = 0;
};

// Starts a web view in `parent`. Creation is asynchronous: `done` gets the
// result on the UI thread once the runtime has answered; any call of the
// creation that fails fails it. Once created, the web view outlives its
// runtime's processes: a crashed or hung page is reloaded, and a lost
// browser process is replaced by a new web view made the same way.
void create_webview(HWND parent, const EnvironmentStart& start, WebViewOptions options,
                    std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)> done);

}  // namespace webshell
