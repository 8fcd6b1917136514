// The window queries and actions on a real window of this process.
#include "webshell/plugins/window.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// The last answer a command gave; ok starts false, so a command that never answers reads as a
// failure.
struct Answer {
    bool ok = false;
    json value;
};

// Writes each answer into the referenced Answer, replacing any earlier one; it keeps a reference,
// so the Answer must outlive the call.
class Capture final : public webshell::Responder {
public:
    explicit Capture(Answer& a) : a_(a) {}
    void answer(bool ok, json value) override { a_ = {ok, std::move(value)}; }

private:
    Answer& a_;
};

// A directory of one window labelled "main": any other label finds nullptr, and control gives
// nullptr for every label.
class OneWindow final : public webshell::plugins::WindowDirectory {
public:
    explicit OneWindow(HWND h) : h_(h) {}
    std::vector<std::string> labels() const override { return {"main"}; }
    HWND find(std::string_view label) const override { return label == "main" ? h_ : nullptr; }
    webshell::WindowControl* control(std::string_view) const override { return nullptr; }

private:
    HWND h_;
};

struct WindowQueriesTest : ::testing::Test {
    HWND window = nullptr;
    // std::less<> lets lookups take a string_view without building a std::string; run uses at,
    // which throws std::out_of_range for a name the plug-in does not provide.
    std::map<std::string, webshell::PluginCommand, std::less<>> commands;

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"acl-window-queries";
        ::RegisterClassW(&wc);
        // The style has a caption, system menu and minimize box but neither WS_THICKFRAME nor
        // WS_MAXIMIZEBOX, which the is_resizable and is_maximizable answers below rely on; without
        // WS_VISIBLE the window starts hidden.
        window = ::CreateWindowExW(0, wc.lpszClassName, L"Instalador Mirovalde ✓", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   100, 120, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        // The suite always runs with a display (Xvfb): no window is a broken set-up.
        ASSERT_NE(window, nullptr) << "no window: is DISPLAY set? (error " << ::GetLastError() << ")";
        // Rebuilt for each test, so the commands hold a directory that knows only this test's
        // window.
        commands = webshell::plugins::window_query_commands(std::make_shared<OneWindow>(window));
    }
    void TearDown() override {
        // A failed assert in SetUp still leads here, so the handle is checked first.
        if (window) ::DestroyWindow(window);
    }
    // Runs one command and returns what it answered; the caller has the given window label, "main"
    // unless a test names another.
    Answer run(const std::string& name, json args = json::object(), std::string label = "main") {
        Answer a;
        commands.at(name)(webshell::Call("window." + name, std::move(args), nullptr, std::make_shared<Capture>(a)),
                          {"http://corvindle.localhost", std::move(label)});
        // Only an answer given before the command returned is seen here; a later answer would
        // leave ok false.
        return a;
    }
};

TEST_F(WindowQueriesTest, QueriesReadTheWindow) {
    EXPECT_EQ(run("get_all").value, json({"main"}));
    EXPECT_EQ(run("title").value, "Instalador Mirovalde ✓");
    // Outer position and size are those passed to CreateWindowExW: 100, 120 and 400 by 300.
    EXPECT_EQ(run("outer_position").value, (json{{"x", 100}, {"y", 120}}));
    EXPECT_EQ(run("outer_size").value, (json{{"width", 400}, {"height", 300}}));
    const auto inner = run("inner_size").value;
    // The client area leaves out the caption, so its height is below the outer 300.
    EXPECT_LT(inner["height"].get<int>(), 300);  // less the title bar
    EXPECT_EQ(run("is_decorated").value, true);
    EXPECT_EQ(run("is_resizable").value, false);
    EXPECT_EQ(run("is_minimizable").value, true);
    EXPECT_EQ(run("is_maximizable").value, false);
    EXPECT_EQ(run("is_closable").value, true);
    EXPECT_EQ(run("is_always_on_top").value, false);
    EXPECT_EQ(run("is_fullscreen").value, false);
    EXPECT_GT(run("scale_factor").value.get<double>(), 0.0);
    const auto theme = run("theme").value;
    EXPECT_TRUE(theme == "light" || theme == "dark");
    EXPECT_FALSE(run("available_monitors").value.empty());
    EXPECT_TRUE(run("primary_monitor").value.contains("work_area"));
    EXPECT_TRUE(run("cursor_position").ok);
    // An unsupported command still answers, with this message as its value; only the value is
    // checked.
    EXPECT_EQ(run("activity_name").value, "window.activity_name is not supported by this shell");
}

TEST_F(WindowQueriesTest, HideShowAndUnknownWindows) {
    // Hidden at first, since the style lacks WS_VISIBLE and no show has run yet.
    EXPECT_EQ(run("is_visible").value, false);
    EXPECT_TRUE(run("show").ok);
    EXPECT_EQ(run("is_visible").value, true);
    EXPECT_TRUE(run("set_focus").ok);
    EXPECT_TRUE(run("hide").ok);
    EXPECT_EQ(run("is_visible").value, false);
    // The third argument is the caller's window; with no label in args, the caller's own label
    // "other" is looked up and not found.
    EXPECT_EQ(run("title", json::object(), "other").value, "window not found: other");
    EXPECT_EQ(run("show", {{"label", "ghost"}}).value, "window not found: ghost");
    // The args name "main" while the caller is "other", and main's visibility comes back, so a
    // label in args wins over the caller's.
    EXPECT_EQ(run("is_visible", {{"label", "main"}}, "other").value, false);
}

}  // namespace
