// Icons, tray events, the opener's scheme rule and the window plug-in as the
// bridge calls it.
#include "webshell/app.hpp"
#include "webshell/icon.hpp"
#include "webshell/plugins/opener.hpp"
#include "webshell/plugins/window.hpp"
#include "webshell/tray.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a 32 by 32 image in R, G, B, A byte order with one fixed colour and an alpha that
// alternates between 0 and 255 from pixel to pixel. It reads the icon's colour bitmap back through
// GDI to check its size, depth and byte order, and then checks that two bad image descriptions are
// refused.
TEST(MakeIcon, ThirtyTwoBitIconWithTheImagesSizeAndSizeMismatchIsAnError) {
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0x8c;  // red
        pixels[i + 1] = 0x52;
        pixels[i + 2] = 0xff;
        // Even pixels get alpha 0 and odd pixels get 255, so pixel 1 (bytes 4 to 7) is fully
        // opaque.
        pixels[i + 3] = (i / 4) % 2 ? 255 : 0;
    }
    auto icon = webshell::make_icon({pixels.data(), pixels.size(), 32, 32});
    ASSERT_TRUE(icon.has_value()) << icon.error();
    ICONINFO info{};
    // GetIconInfo hands back colour and mask bitmaps that the caller must delete, which the test
    // does once it has read them.
    ASSERT_TRUE(::GetIconInfo(icon->get(), &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    EXPECT_EQ(bitmap.bmHeight, 32);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
    // The colour bitmap holds B, G, R, A: the red byte went to the third place.
    std::vector<std::uint8_t> bits(32 * 32 * 4);
    ::GetBitmapBits(info.hbmColor, static_cast<LONG>(bits.size()), bits.data());
    // Pixel 1 is read because its alpha is 255. Its blue byte 0xff now comes first and its red
    // byte 0x8c third, which is the input's first and third bytes swapped.
    EXPECT_EQ(bits[4 + 0], 0xff);
    EXPECT_EQ(bits[4 + 2], 0x8c);
    EXPECT_EQ(bits[4 + 3], 255);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);

    // 100 bytes do not match the 32 × 32 × 4 = 4096 bytes that the stated size needs.
    EXPECT_FALSE(webshell::make_icon({pixels.data(), 100, 32, 32}).has_value());
    // A width and height of zero are refused even though the buffer holds 4096 bytes.
    EXPECT_FALSE(webshell::make_icon({pixels.data(), pixels.size(), 0, 0}).has_value());
}

// Each button's down and up messages become clicks with that button and state, and both
// double-click messages report the state as up. A move becomes a move, and messages outside the
// table are declined with a false return.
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
        // ASSERT ends the test at the first message that is not recognised, because the fields
        // checked after it would mean nothing.
        ASSERT_TRUE(webshell::tray_event_from_message(c.message, event)) << c.message;
        EXPECT_EQ(event.kind, c.kind) << c.message;
        EXPECT_EQ(event.button, c.button) << c.message;
        EXPECT_EQ(event.state, c.state) << c.message;
    }
    webshell::TrayEvent event;
    EXPECT_TRUE(webshell::tray_event_from_message(WM_MOUSEMOVE, event));
    EXPECT_EQ(event.kind, K::move);
    // The event is reused here, and only the false return is checked, not what the call leaves in
    // the event.
    EXPECT_FALSE(webshell::tray_event_from_message(WM_CONTEXTMENU, event));
    EXPECT_FALSE(webshell::tray_event_from_message(0x0400 /* NIN_SELECT */, event));
}

// Schemes match without regard to case. A scheme with nothing after it is refused, as is a URL
// with a space inside it. Tabs and line breaks are dropped before the scheme is read, so a tab
// inside https still passes while java with a line break inside it is still refused.
TEST(OpenerSchemeAllowed, HttpHttpsMailtoAndTelOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/", true},      {"http://example.com", true},   {"HTTPS://EXAMPLE.COM", true},
        {"mailto:team@example.com", true},   {"tel:+351210000000", true},    {"file:///C:/Windows/notepad.exe", false},
        {"javascript:alert(1)", false},      {"C:\\Windows\\notepad.exe", false}, {"ms-settings:display", false},
        {"", false},                         {"https:", false},              {"http://", false},
        {"mailto:", false},                  {"ht tp://example.com", false}, {"https://exa mple.com", false},
        // Read as a browser reads them (and opened in that form): leading
        // spaces, tabs and line breaks are no part of a URL.
        {" https://example.com", true},      {"java\nscript:alert(1)", false}, {"ht\ttps://example.com", true},
    };
    // Streaming the url makes a failing row name itself.
    for (const auto& [url, allowed] : cases) EXPECT_EQ(webshell::plugins::opener_scheme_allowed(url), allowed) << url;
}

// The window plug-in through the bridge, on the calling window's label.
class RecordingWindow final : public webshell::WindowControl {
public:
    // Every command except toggle_maximize records its name in calls and succeeds, so the test can
    // see which method the plug-in reached.
    explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const noexcept override { return label_; }
    std::expected<void, std::string> show() override { return record("show"); }
    std::expected<void, std::string> hide() override { return record("hide"); }
    std::expected<void, std::string> set_focus() override { return record("set_focus"); }
    std::expected<void, std::string> minimize() override { return record("minimize"); }
    std::expected<void, std::string> request_close() override { return record("request_close"); }
    std::expected<void, std::string> start_dragging() override { return record("start_dragging"); }
    // Records the call and then fails, so the test can check that the control's error text comes
    // back to the page as the rejection.
    std::expected<void, std::string> toggle_maximize() override {
        calls.emplace_back("toggle_maximize");
        return std::unexpected(std::string("cannot maximize"));
    }
    // Public so that the test can clear it and compare it between commands.
    std::vector<std::string> calls;

private:
    std::expected<void, std::string> record(const char* what) {
        calls.emplace_back(what);
        return {};
    }
    std::string label_;
};

// Knows the single window main. find yields no handle, and control hands out the recording window
// only for that label and nullptr for any other label, which the plug-in answers with window not
// found.
class OneWindow final : public webshell::plugins::WindowDirectory {
public:
    std::vector<std::string> labels() const override { return {"main"}; }
    HWND find(std::string_view) const override { return nullptr; }
    webshell::WindowControl* control(std::string_view label) const override { return label == "main" ? &main : nullptr; }
    // Mutable because control is const yet returns a non-const pointer to this member.
    mutable RecordingWindow main{"main"};
};

TEST(WindowPlugin, EachCommandActsOnTheCallingWindowAndItsErrorRejects) {
    auto loop = webshell::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    // The unique_ptr takes the loop so it is destroyed when the test ends, after the bridge
    // declared below it.
    std::unique_ptr<webshell::EventLoop> owned(*loop);
    auto app = std::make_shared<OneWindow>();
    // The key k is the one that every message below carries in its key field.
    webshell::Bridge bridge("k", *owned, nullptr, nullptr);
    bridge.add_plugin(webshell::plugins::window_plugin(app));

    std::vector<std::string> answers;
    // Sends one command with id 1 and empty args, as if from the local origin in the window named
    // label. The channel's callback collects each answer and returns true.
    auto call = [&](const std::string& cmd, const std::string& label) {
        const std::string message = R"({"key":"k","id":1,"cmd":")" + cmd + R"(","args":{}})";
        bridge.receive(message, {"http://corvindle.localhost", label}, std::make_shared<webshell::PageChannel>([&](const std::string& answer) {
                           answers.push_back(answer);
                           return true;
                       }));
    };
    // Each page command is paired with the one WindowControl method it must reach. window.close
    // goes to request_close.
    const std::pair<const char*, const char*> commands[] = {
        {"window.minimize", "minimize"},
        {"window.close", "request_close"},
        {"window.start_dragging", "start_dragging"},
        {"window.show", "show"},
        {"window.hide", "hide"},
        {"window.set_focus", "set_focus"},
    };
    for (const auto& [cmd, op] : commands) {
        app->main.calls.clear();
        answers.clear();
        call(cmd, "main");
        // Exactly one call, the named one, must be recorded, and exactly one answer sent.
        EXPECT_EQ(app->main.calls, std::vector<std::string>{op}) << cmd;
        ASSERT_EQ(answers.size(), 1u) << cmd;
        EXPECT_EQ(answers[0], R"({"id":1,"ok":true,"value":null})") << cmd;
    }
    answers.clear();
    // The control's failure reaches the page as ok false, with the control's own text as the
    // error.
    call("window.internal_toggle_maximize", "main");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"cannot maximize"})");

    app->main.calls.clear();
    answers.clear();
    // A call from a label that the directory does not know records nothing and is still answered
    // with an error.
    call("window.minimize", "other");
    EXPECT_TRUE(app->main.calls.empty());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"window not found"})");
}

}  // namespace
