// The close and tray handlers against a fake application: which events show,
// focus, hide or end, and that window errors are ignored.
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

using webshell::ButtonState;
using webshell::MouseButton;
using webshell::TrayEvent;
using webshell::WindowEvent;
using webshell::WindowEventKind;

// FakeWindow stands in for a real window: each control call appends its short name to calls, so a
// test can compare the exact order of calls. The fail flag makes every call return an error, which
// lets a test check how the handlers react when a window refuses.
class FakeWindow final : public webshell::WindowControl {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const noexcept override { return label_; }
    std::expected<void, std::string> show() override { return record("show"); }
    std::expected<void, std::string> hide() override { return record("hide"); }
    std::expected<void, std::string> set_focus() override { return record("focus"); }
    std::expected<void, std::string> minimize() override { return record("minimize"); }
    std::expected<void, std::string> request_close() override { return record("close"); }
    std::expected<void, std::string> start_dragging() override { return record("drag"); }
    std::expected<void, std::string> toggle_maximize() override { return record("maximize"); }

    std::vector<std::string> calls;
    bool fail = false;

private:
    // The name is recorded before fail is checked, so a refused call still shows up in calls; the
    // ShowMainWindow and HideOnClose tests depend on that order.
    std::expected<void, std::string> record(const char* what) {
        calls.emplace_back(what);
        if (fail) return std::unexpected(std::string("refused"));
        return {};
    }
    std::string label_;
};

// FakeApp keeps its windows in a map by label, and window() returns nullptr for any label it does
// not hold, which is how a test leaves out "main". request_exit only logs the code in exits and
// ends nothing, so a test can check that a quit was asked for and then keep asserting.
class FakeApp final : public webshell::HandlerAppHandle {
public:
    std::expected<std::filesystem::path, std::string> resource_dir() const override { return std::filesystem::path("C:\\"); }
    void request_exit(int code) override { exits.push_back(code); }
    webshell::WindowControl* window(std::string_view label) override {
        const auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : &it->second;
    }

    // emplace does nothing on a duplicate label and returns the window already there. Because
    // std::map nodes never move, a reference returned here stays valid after later add calls; the
    // tests hold main and other at the same time.
    FakeWindow& add(const std::string& label) { return windows.emplace(label, FakeWindow(label)).first->second; }

    std::map<std::string, FakeWindow> windows;
    std::vector<int> exits;
};

TEST(TrayIconEvent, OnlyTheReleaseOfTheLeftButtonShowsAndFocusesMain) {
    struct Case {
        const char* name;
        TrayEvent event;
        bool shows;
    };
    // The table pairs each button with up and down, then adds a double click and the enter, move
    // and leave kinds. Only "left up" should produce a show followed by a focus on main.
    const Case cases[] = {
        {"left up", {TrayEvent::Kind::click, MouseButton::left, ButtonState::up}, true},
        {"left down", {TrayEvent::Kind::click, MouseButton::left, ButtonState::down}, false},
        {"right up", {TrayEvent::Kind::click, MouseButton::right, ButtonState::up}, false},
        {"right down", {TrayEvent::Kind::click, MouseButton::right, ButtonState::down}, false},
        {"middle up", {TrayEvent::Kind::click, MouseButton::middle, ButtonState::up}, false},
        {"left double click", {TrayEvent::Kind::double_click, MouseButton::left, ButtonState::up}, false},
        {"enter", {TrayEvent::Kind::enter}, false},
        {"move", {TrayEvent::Kind::move}, false},
        {"leave", {TrayEvent::Kind::leave}, false},
    };
    // A fresh app is built for every case, so calls and exits from one case cannot carry over into
    // the next.
    for (const Case& c : cases) {
        FakeApp app;
        FakeWindow& main = app.add("main");
        shell::handle_tray_icon_event(app, c.event);
        const std::vector<std::string> expected = c.shows ? std::vector<std::string>{"show", "focus"} : std::vector<std::string>{};
        EXPECT_EQ(main.calls, expected) << c.name;
        EXPECT_TRUE(app.exits.empty()) << c.name;
    }
}

TEST(TrayMenuEvent, QuitExitsWithZeroShowShowsAnythingElseDoesNothing) {
    {
        FakeApp app;
        FakeWindow& main = app.add("main");
        shell::handle_tray_menu_event(app, "quit");
        EXPECT_EQ(app.exits, std::vector<int>{0});
        EXPECT_TRUE(main.calls.empty());  // no show, no hide: the loop ends the process
    }
    {
        FakeApp app;
        FakeWindow& main = app.add("main");
        shell::handle_tray_menu_event(app, "show");
        EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "focus"}));
        EXPECT_TRUE(app.exits.empty());
    }
    // The ids are compared exactly: a different case, a trailing space, an empty id or an unknown
    // one must neither touch main nor ask to exit.
    for (const char* id : {"", "Show", "QUIT", "quit ", "about"}) {
        FakeApp app;
        FakeWindow& main = app.add("main");
        shell::handle_tray_menu_event(app, id);
        EXPECT_TRUE(main.calls.empty()) << id;
        EXPECT_TRUE(app.exits.empty()) << id;
    }
}

// main refuses every call, yet focus still follows the failed show. The "other" window is checked
// so that only the window labelled "main" is used. With no main at all, both handlers do nothing
// and no exit is requested.
TEST(ShowMainWindow, FocusIsTriedWhenShowingFailsAndOnlyWindowMainIsTouched) {
    FakeApp app;
    FakeWindow& main = app.add("main");
    FakeWindow& other = app.add("other");
    main.fail = true;
    shell::handle_tray_menu_event(app, "show");
    EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "focus"}));
    EXPECT_TRUE(other.calls.empty());

    FakeApp without_main;
    FakeWindow& lone = without_main.add("settings");
    shell::handle_tray_menu_event(without_main, "show");
    shell::handle_tray_icon_event(without_main, {TrayEvent::Kind::click, MouseButton::left, ButtonState::up});
    EXPECT_TRUE(lone.calls.empty());
    EXPECT_TRUE(without_main.exits.empty());
}

TEST(HideOnClose, ACloseRequestHidesAndIsCancelledEvenWhenHidingFails) {
    // The close is cancelled whether or not hiding succeeds, so a window that fails to hide is
    // still never closed.
    for (bool hide_fails : {false, true}) {
        FakeWindow window("main");
        window.fail = hide_fails;
        WindowEvent event(WindowEventKind::close_requested);
        shell::hide_on_close(window, event);
        EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
        EXPECT_TRUE(event.close_prevented());
    }
    const webshell::DragDrop dropped{{L"C:\\Downloads\\a.aepx"}, {10, 20}};
    // Every other event kind leaves the window alone and the close unprevented, even when the
    // event carries a drop payload.
    for (WindowEventKind kind : {WindowEventKind::destroyed, WindowEventKind::focused, WindowEventKind::unfocused,
                                 WindowEventKind::moved, WindowEventKind::resized, WindowEventKind::drag_entered,
                                 WindowEventKind::drag_over, WindowEventKind::dropped, WindowEventKind::drag_left}) {
        FakeWindow window("main");
        WindowEvent event(kind, dropped);
        shell::hide_on_close(window, event);
        // The kind is cast to int so a failing case names which kind it was.
        EXPECT_TRUE(window.calls.empty()) << static_cast<int>(kind);
        EXPECT_FALSE(event.close_prevented());
    }
}

}  // namespace
