#pragma once
// A posted echo through a test host's UI thread: the test posts the message
// to one of the host's windows with its own window in wParam and a token in
// lParam; the host answers by posting the same message back to that window
// once it has taken every message posted before the echo, and those that
// handling them posted in turn. Messages are taken in the order they were
// posted, so the answer means "all of that has been handled".
#include <windows.h>

namespace shell_test {

inline UINT echo_message() {
    static const UINT message = ::RegisterWindowMessageW(L"corvindle-test-echo");
    return message;
}

}  // namespace shell_test
