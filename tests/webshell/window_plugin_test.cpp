// The window plug-in: its queries and actions on a real window of this
// process, and its actions through the bridge on the calling window.
#include "webshell/bridge.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/plugins/window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using json = nlohmann::ordered_json;

// One command's reply as the responder got it; on a failed command the value holds the error text,
// which is what the unknown-window checks compare.
struct Answer {
    bool ok = false;
    json value;
};

// Writes the reply into an Answer held by reference. run reads that Answer as soon as the command
// returns, so the checks assume each query answers before returning.
class Capture final : public webshell::Responder {
public:
    explicit Capture(Answer& a) : a_(a) {}
    void answer(bool ok, json value) override { a_ = {ok, std::move(value)}; }

private:
    Answer& a_;
};

// A directory of one label, "main", that resolves to the test window. control gives nullptr, so
// these queries can only reach the window through its HWND.
class OneWindow final : public webshell::plugins::WindowDirectory {
public:
    explicit OneWindow(HWND h) : h_(h) {}
    std::vector<std::string> labels() const override { return {"main"}; }
    HWND find(std::string_view label) const override { return label == "main" ? h_ : nullptr; }
    webshell::WindowControl* control(std::string_view) const override { return nullptr; }

private:
    HWND h_;
};

// Each test gets a fresh real window, plus the query commands built over a directory that knows
// only that window.
struct WindowQueriesTest : ::testing::Test {
    HWND window = nullptr;
    std::map<std::string, webshell::PluginCommand, std::less<>> commands;

    // The result of RegisterClassW is not checked, so a class still registered by an earlier test
    // does not stop SetUp.
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"acl-window-queries";
        ::RegisterClassW(&wc);
        // The styles have a caption and a minimize box but no sizing frame and no maximize box,
        // and there is no WS_VISIBLE. That is why the queries expect decorated, minimizable and
        // closable, but not resizable, maximizable or visible. The 100,120 and 400 by 300 are read
        // back by outer_position and outer_size.
        window = ::CreateWindowExW(0, wc.lpszClassName, L"Instalador Mirovalde ✓", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   100, 120, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        // The suite always runs with a display (Xvfb): no window is a broken set-up.
        ASSERT_NE(window, nullptr) << "no window: is DISPLAY set? (error " << ::GetLastError() << ")";
        // Returns the commands keyed by their names without the "window." prefix, which run adds
        // back when it builds the Call.
        commands = webshell::plugins::window_query_commands(std::make_shared<OneWindow>(window));
    }
    void TearDown() override {
        if (window) ::DestroyWindow(window);
    }
    // The second argument is the calling page's origin and label. The label defaults to "main",
    // the only one OneWindow resolves. commands.at throws for a name the plug-in lacks.
    Answer run(const std::string& name, json args = json::object(), std::string label = "main") {
        Answer a;
        commands.at(name)(webshell::Call("window." + name, std::move(args), nullptr, std::make_shared<Capture>(a)),
                          {"http://corvindle.localhost", std::move(label)});
        return a;
    }
};

// Each expectation traces back to the values given to CreateWindowExW in SetUp.
TEST_F(WindowQueriesTest, QueriesReadTheWindow) {
    EXPECT_EQ(run("get_all").value, json({"main"}));
    EXPECT_EQ(run("title").value, "Instalador Mirovalde ✓");
    EXPECT_EQ(run("outer_position").value, (json{{"x", 100}, {"y", 120}}));
    EXPECT_EQ(run("outer_size").value, (json{{"width", 400}, {"height", 300}}));
    const auto inner = run("inner_size").value;
    // The outer height is 300. The client area excludes the caption, so its height must be
    // smaller.
    EXPECT_LT(inner["height"].get<int>(), 300);  // less the title bar
    EXPECT_EQ(run("is_decorated").value, true);
    EXPECT_EQ(run("is_resizable").value, false);
    EXPECT_EQ(run("is_minimizable").value, true);
    EXPECT_EQ(run("is_maximizable").value, false);
    EXPECT_EQ(run("is_closable").value, true);
    EXPECT_EQ(run("is_always_on_top").value, false);
    EXPECT_EQ(run("is_fullscreen").value, false);
    EXPECT_GT(run("scale_factor").value.get<double>(), 0.0);
    EXPECT_FALSE(run("available_monitors").value.empty());
    EXPECT_TRUE(run("primary_monitor").value.contains("work_area"));
    EXPECT_TRUE(run("cursor_position").ok);
    // An unsupported query still answers, with the reason as its value.
    EXPECT_EQ(run("activity_name").value, "window.activity_name is not supported by this shell");
}

// The user's choice for apps, under HKCU, set for one test and put back.
class AppsThemeSetting {
public:
    // If the value is absent or not a DWORD, saved_ stays empty, so the destructor deletes the
    // value rather than writing one.
    AppsThemeSetting() {
        DWORD value = 0, bytes = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) == ERROR_SUCCESS)
            saved_ = value;
    }
    // Puts back exactly what the constructor found, including absence. Copies are deleted so the
    // value is restored only once.
    ~AppsThemeSetting() { set(saved_); }
    AppsThemeSetting(const AppsThemeSetting&) = delete;
    AppsThemeSetting& operator=(const AppsThemeSetting&) = delete;

    // None: the value absent.
    void set(std::optional<DWORD> value) {
        HKEY k = nullptr;
        // On failure the ASSERT returns from set only, not from the test, and no value is written.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
        if (value) {
            EXPECT_EQ(::RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof *value), ERROR_SUCCESS);
        } else {
            ::RegDeleteValueW(k, name);
        }
        ::RegCloseKey(k);
    }

private:
    static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr const wchar_t* name = L"AppsUseLightTheme";
    std::optional<DWORD> saved_;
};

TEST_F(WindowQueriesTest, ThemeIsTheUsersChoiceForApps) {
    AppsThemeSetting setting;
    // A DWORD of 0 means dark and 1 means light. With the value absent, the theme falls back to
    // light.
    const std::pair<std::optional<DWORD>, const char*> cases[] = {{0, "dark"}, {1, "light"}, {std::nullopt, "light"}};
    for (const auto& [value, theme] : cases) {
        setting.set(value);
        EXPECT_EQ(run("theme").value, std::string(theme)) << (value ? std::to_string(*value) : "absent");
    }
}

// The window starts hidden because SetUp gives it no WS_VISIBLE.
TEST_F(WindowQueriesTest, HideShowAndUnknownWindows) {
    EXPECT_EQ(run("is_visible").value, false);
    EXPECT_TRUE(run("show").ok);
    EXPECT_EQ(run("is_visible").value, true);
    EXPECT_TRUE(run("set_focus").ok);
    EXPECT_TRUE(run("hide").ok);
    EXPECT_EQ(run("is_visible").value, false);
    EXPECT_EQ(run("title", json::object(), "other").value, "window not found: other");
    // A label in the args wins over the caller's label: here the caller is "main" but "ghost" is
    // looked up.
    EXPECT_EQ(run("show", {{"label", "ghost"}}).value, "window not found: ghost");
    // The reverse case: the caller "other" is unknown, but the args name "main", so the query
    // succeeds.
    EXPECT_EQ(run("is_visible", {{"label", "main"}}, "other").value, false);
}

// The window plug-in through the bridge, on the calling window's label.
class RecordingWindow final : public webshell::WindowControl {
public:
    // Logs every action it is asked for. All succeed except toggle_maximize, which logs and then
    // fails, so the test can check how an error travels back through the bridge.
    explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const noexcept override { return label_; }
    std::expected<void, std::string> show() override { return record("show"); }
    std::expected<void, std::string> hide() override { return record("hide"); }
    std::expected<void, std::string> set_focus() override { return record("set_focus"); }
    std::expected<void, std::string> minimize() override { return record("minimize"); }
    std::expected<void, std::string> request_close() override { return record("request_close"); }
    std::expected<void, std::string> start_dragging() override { return record("start_dragging"); }
    std::expected<void, std::string> toggle_maximize() override {
        calls.emplace_back("toggle_maximize");
        return std::unexpected(std::string("cannot maximize"));
    }
    std::vector<std::string> calls;

private:
    std::expected<void, std::string> record(const char* what) {
        calls.emplace_back(what);
        return {};
    }
    std::string label_;
};

// find always gives nullptr, so these commands can only act through control. main is mutable
// because control is const yet hands out a non-const pointer.
class RecordingWindows final : public webshell::plugins::WindowDirectory {
public:
    std::vector<std::string> labels() const override { return {"main"}; }
    HWND find(std::string_view) const override { return nullptr; }
    webshell::WindowControl* control(std::string_view label) const override { return label == "main" ? &main : nullptr; }
    mutable RecordingWindow main{"main"};
};

// The bridge takes key "k", and every message below carries that same key. create yields a raw
// loop pointer, which owned then owns.
TEST(WindowPlugin, EachCommandActsOnTheCallingWindowAndItsErrorRejects) {
    auto loop = webshell::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    std::unique_ptr<webshell::EventLoop> owned(*loop);
    auto app = std::make_shared<RecordingWindows>();
    webshell::Bridge bridge("k", *owned, nullptr, nullptr);
    bridge.add_plugin(webshell::plugins::window_plugin(app));

    std::vector<std::string> answers;
    // Sends one request with id 1 and empty args from the given label. The channel records each
    // reply and returns true.
    auto call = [&](const std::string& cmd, const std::string& label) {
        const std::string message = R"({"key":"k","id":1,"cmd":")" + cmd + R"(","args":{}})";
        bridge.receive(message, {"http://corvindle.localhost", label}, std::make_shared<webshell::PageChannel>([&](const std::string& answer) {
                           answers.push_back(answer);
                           return true;
                       }));
    };
    // window.close maps to request_close, not to a method named close.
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
        EXPECT_EQ(app->main.calls, std::vector<std::string>{op}) << cmd;
        ASSERT_EQ(answers.size(), 1u) << cmd;
        // A successful action replies with a null value.
        EXPECT_EQ(answers[0], R"({"id":1,"ok":true,"value":null})") << cmd;
    }
    answers.clear();
    // The failure text from toggle_maximize becomes the reply's error with ok false.
    call("window.internal_toggle_maximize", "main");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"cannot maximize"})");

    app->main.calls.clear();
    answers.clear();
    // For an unknown label, control gives nullptr, no action is recorded, and the error carries no
    // label, unlike the query commands' "window not found: other".
    call("window.minimize", "other");
    EXPECT_TRUE(app->main.calls.empty());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"window not found"})");
}

}  // namespace
