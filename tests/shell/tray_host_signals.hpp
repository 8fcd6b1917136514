#pragma once
// What tray-window-host tells the tests beside its windows.
#include <windows.h>

#include <cstdint>
#include <string>

namespace shell_test {

// A posted echo through the host's UI thread: the test posts the message to
// one of the host's windows with its own window in wParam and a token in
// lParam; the host answers by posting the same message back to that window
// once it has taken every message posted before the echo, and those that
// handling them posted in turn. Messages are taken in the order they were
// posted, so the answer means "all of that has been handled".
inline UINT echo_message() {
    static const UINT message = ::RegisterWindowMessageW(L"corvindle-test-echo");
    return message;
}

// An auto-reset event the host sets each time it makes a menu window. Under
// Wine a menu opened while a window is being brought to the front may be
// closed again by the X server's focus events within milliseconds (below),
// before a test that looks for its window sees it; Windows keeps it open.
inline std::wstring menu_made_event(DWORD host_pid) {
    return L"Local\\corvindle-test-menu-made-" + std::to_wstring(host_pid);
}

// What the host saw as it made its last menu window, written before the
// event above is set: the window that owns the menu and the window in front
// at that moment. Both are the program's own doing (it shows the window,
// gives it the focus, then opens the menu), seen on the host's UI thread in
// the order it does them.
//
// The foreground seen from outside afterwards is Wine's. With no window
// manager, hiding the window lets the X server give the keyboard focus to
// the root window, and showing it again need not get the focus back (no
// FocusIn follows). When the host reads the hide's FocusOut only after a
// left release has shown the window and opened the menu (a loaded machine,
// a release posted right after the hide), Wine takes it for a focus lost to
// another program: it cancels the menu and puts the desktop in front.
struct MenuSeen {
    std::uint64_t owner;
    std::uint64_t foreground;
};

inline std::wstring menu_seen_mapping(DWORD host_pid) {
    return L"Local\\corvindle-test-menu-seen-" + std::to_wstring(host_pid);
}

inline std::uint64_t handle_value(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace shell_test
