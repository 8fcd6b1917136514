// The program's start-up with its real context, windows and tray, but no web
// view: Wine has no WebView2 runtime. The tests drive it from outside.
#include "shell/startup.hpp"
#include "webshell/window.hpp"

#include <windows.h>

#include <thread>

namespace {

// The transparent window shows nothing without its page; for the screenshots,
// a stand-in panel is drawn where the page would be.
void paint_stand_in() {
    for (;;) {
        ::Sleep(100);
        HWND window = ::FindWindowW(webshell::window_class_name, nullptr);
        if (!window || !::IsWindowVisible(window)) continue;
        HDC dc = ::GetDC(window);
        RECT rect{};
        ::GetClientRect(window, &rect);
        HBRUSH panel = ::CreateSolidBrush(RGB(0x2a, 0x1f, 0x45));
        ::FillRect(dc, &rect, panel);
        ::DeleteObject(panel);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0xff, 0xff, 0xff));
        ::DrawTextW(dc, L"window \"main\" (web view left out)", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::ReleaseDC(window, dc);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::thread(paint_stand_in).detach();
    shell::StartupParts parts = shell::program_parts();
    parts.webview = false;
    shell::run_with(std::move(parts));
}
