#include "webshell/webview.hpp"

#include "win/utf.hpp"

namespace webshell {

void show_runtime_missing_dialog(HWND owner, const std::string& title) {
    const std::string text = std::string(
                                 "The WebView2 Runtime is not installed on this computer, and this program needs it "
                                 "to show its window.\n\nDownload and install it from ") +
                             runtime_download_url + ", then start the program again.";
    ::MessageBoxW(owner, win::to_utf16(text).c_str(), win::to_utf16(title.empty() ? "WebView2 Runtime missing" : title).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void create_webview(HWND, const RuntimeLocation&, WebViewOptions,
                    std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)> done) {
    done(std::unexpected(std::string("the web view is not available in this build")));
}

}  // namespace webshell
