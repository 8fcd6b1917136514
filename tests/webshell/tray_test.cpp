// The tray icon's messages as the shell reads them.
#include "webshell/tray.hpp"

#include <gtest/gtest.h>

namespace {

// Each mouse button's down and up messages map to a click with that button and state, and both
// double-click messages report the state as up. WM_MOUSEMOVE maps to a move, and the other
// messages return false.
TEST(TrayEventFromMessage, MouseMessagesBecomeClicksDoubleClicksAndMoves) {
    using K = webshell::TrayEvent::Kind;
    using B = webshell::MouseButton;
    using S = webshell::ButtonState;
    struct Case {
        UINT message;
        K kind;
        B button;
        S state;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, K::click, B::left, S::down},   {WM_LBUTTONUP, K::click, B::left, S::up},
        {WM_RBUTTONDOWN, K::click, B::right, S::down},  {WM_RBUTTONUP, K::click, B::right, S::up},
        {WM_MBUTTONDOWN, K::click, B::middle, S::down}, {WM_MBUTTONUP, K::click, B::middle, S::up},
        {WM_LBUTTONDBLCLK, K::double_click, B::left, S::up}, {WM_RBUTTONDBLCLK, K::double_click, B::right, S::up},
    };
    for (const Case& c : cases) {
        webshell::TrayEvent event;
        // Streaming the message number makes a failure name its row, and ASSERT ends the test
        // there.
        ASSERT_TRUE(webshell::tray_event_from_message(c.message, event)) << c.message;
        EXPECT_EQ(event.kind, c.kind) << c.message;
        EXPECT_EQ(event.button, c.button) << c.message;
        EXPECT_EQ(event.state, c.state) << c.message;
    }
    webshell::TrayEvent event;
    EXPECT_TRUE(webshell::tray_event_from_message(WM_MOUSEMOVE, event));
    EXPECT_EQ(event.kind, K::move);
    // Only the false return is checked here, not what the call leaves in the reused event.
    EXPECT_FALSE(webshell::tray_event_from_message(WM_CONTEXTMENU, event));
    EXPECT_FALSE(webshell::tray_event_from_message(0x0400 /* NIN_SELECT */, event));
}

}  // namespace
