// The program's start-up with its real context, windows and tray, but no web
// view: Wine has no WebView2 runtime. The tests drive it from outside.
//   tray-window-host                   the program as it starts
//   tray-window-host update EVENT      ... that ends, once the named event is
//                                      set, as a finished update does: a worker
//                                      of the thread pool asks for the exit
//   tray-window-host relaunch EVENT    ... that, once the event is set, calls
//                                      "relaunch_as_admin" as the page does,
//                                      through the bridge and the dispatcher
// Every instance answers the tests' echo and tells when it makes a menu
// window and what it saw then (tray_host_signals.hpp); with
// CORVINDLE_TEST_EXIT_HOLD set its end is held open (exit_hold.h).
#include "exit_hold.h"
#include "shell/startup.hpp"
#include "tray_host_signals.hpp"
#include "webshell/app.hpp"
#include "webshell/thread_pool.hpp"
#include "webshell/window.hpp"
#include "win/handle.hpp"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <string>
#include <string_view>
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

void end_as_an_update(webshell::RunningApp& app) {
    webshell::spawn([&app] { app.request_exit(0); });
}

void end_by_relaunch(webshell::RunningApp& app) {
    app.loop().post([&app] {
        const nlohmann::json message{{"key", app.bridge().key()}, {"id", 1}, {"cmd", "relaunch_as_admin"}, {"args", nlohmann::json::object()}};
        app.bridge().receive(message.dump(), webshell::Caller{std::string(webshell::local_origin), "main"},
                             std::make_shared<webshell::PageChannel>([](const std::string&) { return true; }));
    });
}

// Waits on its own thread for the test's event, then ends the program.
void end_when_told(webshell::RunningApp& app, const std::wstring& how, const std::wstring& event_name) {
    win::unique_handle event(::OpenEventW(SYNCHRONIZE, FALSE, event_name.c_str()));
    if (!event) return;
    std::thread([&app, how, event = std::move(event)] {
        ::WaitForSingleObject(event.get(), INFINITE);
        if (how == L"update") end_as_an_update(app);
        else if (how == L"relaunch") end_by_relaunch(app);
    }).detach();
}

// Seen as the UI thread takes each message, modal loops (the tray menu)
// included. The echo's first pass posts it once more, so that it also comes
// after whatever the messages before it posted; the second pass answers.
LRESULT CALLBACK answer_echo(int code, WPARAM removal, LPARAM lparam) {
    auto* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removal == PM_REMOVE && msg->message == shell_test::echo_message()) {
        if ((msg->lParam & 1) == 0)
            ::PostMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam | 1);
        else
            ::PostMessageW(reinterpret_cast<HWND>(msg->wParam), msg->message, 0, msg->lParam);
        msg->message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, code, removal, lparam);
}

HANDLE menu_made = nullptr;
shell_test::MenuSeen* menu_seen = nullptr;

// Sees every window the UI thread makes, before it is made.
LRESULT CALLBACK tell_menu_made(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
        constexpr ULONG_PTR menu_class = 32768;  // #32768, the system's menu window class
        const auto name = reinterpret_cast<ULONG_PTR>(create->lpszClass);
        if (name == menu_class || (name > 0xFFFF && std::wstring_view(create->lpszClass) == L"#32768")) {
            if (menu_seen) {
                menu_seen->owner = shell_test::handle_value(create->hwndParent);
                menu_seen->foreground = shell_test::handle_value(::GetForegroundWindow());
            }
            ::SetEvent(menu_made);
        }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (::GetEnvironmentVariableW(EXIT_HOLD_VARIABLE, nullptr, 0) > 0) ::LoadLibraryW(EXIT_HOLD_DLL);
    ::SetWindowsHookExW(WH_GETMESSAGE, answer_echo, nullptr, ::GetCurrentThreadId());
    menu_made = ::CreateEventW(nullptr, FALSE, FALSE, shell_test::menu_made_event(::GetCurrentProcessId()).c_str());
    if (HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(shell_test::MenuSeen),
                                              shell_test::menu_seen_mapping(::GetCurrentProcessId()).c_str()))
        menu_seen = static_cast<shell_test::MenuSeen*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(shell_test::MenuSeen)));
    ::SetWindowsHookExW(WH_CBT, tell_menu_made, nullptr, ::GetCurrentThreadId());
    std::thread(paint_stand_in).detach();
    shell::StartupParts parts = shell::program_parts();
    parts.webview = false;
    if (__argc == 3) {
        const std::wstring how = __wargv[1], event_name = __wargv[2];
        parts.on_ready = [how, event_name](webshell::RunningApp& app) { end_when_told(app, how, event_name); };
    }
    shell::run_with(std::move(parts));
}
