#pragma once
// What tray-window-host tells the tests beside its windows.
#include <windows.h>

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
// closed again by the X server's focus events within milliseconds, before a
// test that looks for its window sees it; Windows keeps it open.
inline std::wstring menu_made_event(DWORD host_pid) {
    return L"Local\\corvindle-test-menu-made-" + std::to_wstring(host_pid);
}

}  // namespace shell_test
