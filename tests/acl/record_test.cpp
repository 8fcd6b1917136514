// The compiled permission record of window "main" and the access check the
// bridge runs with it.
#include "webshell/acl.hpp"
#include "webshell/event_loop.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using json = nlohmann::ordered_json;

// Builds the main window's record once, on first use, through a function-local static, and hands
// every test the same instance. If compiling the record fails, the failure is reported and an
// empty set is returned instead, so the later tests fail on their counts rather than by reading an
// absent value.
const webshell::PermissionSet& record() {
    static const webshell::PermissionSet set = [] {
        auto s = webshell::main_window_permissions();
        // EXPECT rather than ASSERT here, because gtest's ASSERT macros return void and cannot be
        // used inside a lambda that must return a PermissionSet.
        EXPECT_TRUE(s.has_value()) << s.error();
        return s ? std::move(*s) : webshell::PermissionSet{};
    }();
    return set;
}

// The caller that every grant in the record is meant for: the local origin, with a window labelled
// exactly "main".
const webshell::Caller main_window{std::string(webshell::local_origin), "main"};

// `granted` holds one entry per distinct plugin and command, while `grant_count` counts the grants
// inside those entries. The four fs commands that carry two grants each account for the
// difference: 113 + 4 = 117.
TEST(MainWindowRecord, TotalsAndScopes) {
    const auto& set = record();
    EXPECT_EQ(set.granted.size(), 113u);
    EXPECT_EQ(set.grant_count(), 117u);
    EXPECT_TRUE(set.refused.empty());
    EXPECT_TRUE(set.command_scopes.empty());
    EXPECT_FALSE(set.app_defines_permissions);

    ASSERT_EQ(set.plugin_scopes.size(), 2u);
    const auto& fs = set.plugin_scope("fs");
    // The values are ordered_json, so this comparison depends on the order of the array elements
    // as well as their contents.
    EXPECT_EQ(fs.allow, (std::vector<json>{{{"path", "$RESOURCE"}}, {{"path", "$RESOURCE/**"}}}));
    EXPECT_TRUE(fs.deny.empty());
    const auto& opener = set.plugin_scope("opener");
    EXPECT_EQ(opener.allow, (std::vector<json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                               {{"url", "https://*"}}}));
    EXPECT_TRUE(opener.deny.empty());
}

// Checks the complete list of granted names in the record's own iteration order, and that each
// grant is for the local origin and window "main" only, with no webview patterns and no per-grant
// scope.
TEST(MainWindowRecord, EveryGrantedNameAndItsRecords) {
    const std::vector<std::string> expected = {
        // application information
        "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
        "app.shell_version", "app.supports_multiple_windows", "app.version",
        // events
        "event.emit", "event.emit_to", "event.listen", "event.unlisten",
        // file system, the two scope-named entries among them
        "fs.copy_file", "fs.exists", "fs.mkdir", "fs.open", "fs.read_dir", "fs.read_file", "fs.read_text_file",
        "fs.read_text_file_lines", "fs.read_text_file_lines_next", "fs.scope-app-index", "fs.scope-app-recursive",
        "fs.write", "fs.write_file",
        // images
        "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
        // menus
        "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked", "menu.is_enabled",
        "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at",
        "menu.set_accelerator", "menu.set_as_app_menu", "menu.set_as_help_menu_for_nsapp",
        "menu.set_as_window_menu", "menu.set_as_windows_menu_for_nsapp", "menu.set_checked", "menu.set_enabled",
        "menu.set_icon", "menu.set_text", "menu.text",
        // opener
        "opener.open_url", "opener.reveal_item_in_dir",
        // paths
        "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
        "path.resolve", "path.resolve_directory",
        // resources
        "resources.close",
        // tray
        "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
        "tray.set_icon_with_as_template", "tray.set_menu", "tray.set_show_menu_on_left_click",
        "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
        // web views
        "webview.get_all", "webview.internal_toggle_devtools", "webview.position", "webview.size",
        // windows: the default set's queries and toggle, then the six actions
        "window.activity_name", "window.available_monitors", "window.close", "window.current_monitor",
        "window.cursor_position", "window.get_all", "window.hide", "window.inner_position", "window.inner_size",
        "window.internal_toggle_maximize", "window.is_always_on_top", "window.is_closable", "window.is_decorated",
        "window.is_enabled", "window.is_focused", "window.is_fullscreen", "window.is_maximizable",
        "window.is_maximized", "window.is_minimizable", "window.is_minimized", "window.is_resizable",
        "window.is_visible", "window.minimize", "window.monitor_from_point", "window.outer_position",
        "window.outer_size", "window.primary_monitor", "window.scale_factor", "window.scene_identifier",
        "window.set_focus", "window.show", "window.start_dragging", "window.theme", "window.title",
    };
    // Guards the literal list itself, so that an edit to it cannot drift away from the total of
    // 113 checked in TotalsAndScopes.
    ASSERT_EQ(expected.size(), 113u);

    std::vector<std::string> names;
    std::set<std::string> doubled;
    // Rebuilds each key as "plugin.command" for the comparison below. Any name whose entry holds
    // exactly two grants is collected into `doubled`.
    for (const auto& [key, grants] : record().granted) {
        names.push_back(key.plugin + "." + key.command);
        if (grants.size() == 2) doubled.insert(names.back());
        for (const auto& g : grants) {
            EXPECT_TRUE(g.origin.local) << names.back();
            // ASSERT stops the test at the first grant without exactly one window, so `windows[0]`
            // on the next line is never read out of range.
            ASSERT_EQ(g.windows.size(), 1u) << names.back();
            EXPECT_EQ(g.windows[0].text(), "main");
            EXPECT_TRUE(g.webviews.empty());
            EXPECT_FALSE(g.scope.has_value());
        }
    }
    EXPECT_EQ(names, expected);  // also the record's order
    EXPECT_EQ(doubled, (std::set<std::string>{"fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file"}));
}

// Every granted name is tried from five callers, and only the exact local origin with the exact
// label "main" passes. "main2" shows that labels are not prefix-matched. The two look-alike
// origins show that a differing scheme, host or port is enough to refuse.
TEST(AccessCheck, OnlyWindowMainOfTheLocalPageHoldsGrants) {
    const auto& set = record();
    const webshell::Caller other_window{std::string(webshell::local_origin), "settings"};
    const webshell::Caller main_prefix{std::string(webshell::local_origin), "main2"};
    const webshell::Caller remote{"https://corvindle.localhost.example", "main"};
    const webshell::Caller http_lookalike{"http://corvindle.localhost:8080", "main"};
    for (const auto& [key, grants] : set.granted) {
        const std::string name = key.plugin + "." + key.command;
        EXPECT_TRUE(webshell::command_allowed(set, name, main_window)) << name;
        EXPECT_FALSE(webshell::command_allowed(set, name, other_window)) << name;
        EXPECT_FALSE(webshell::command_allowed(set, name, main_prefix)) << name;
        EXPECT_FALSE(webshell::command_allowed(set, name, remote)) << name;
        EXPECT_FALSE(webshell::command_allowed(set, name, http_lookalike)) << name;
    }
    // The program's own commands: the local page's, whatever the window.
    EXPECT_TRUE(webshell::command_allowed(set, "check_status", main_window));
    // The same unqualified command is refused once the origin is remote.
    EXPECT_FALSE(webshell::command_allowed(set, "check_status", remote));
    // A name is split at its first dot only; nothing matches loosely.
    EXPECT_FALSE(webshell::command_allowed(set, "window.", main_window));
    EXPECT_FALSE(webshell::command_allowed(set, ".minimize", main_window));
    EXPECT_FALSE(webshell::command_allowed(set, "window.minimize.x", main_window));
    // Plugin names are compared case-sensitively, just as window labels are.
    EXPECT_FALSE(webshell::command_allowed(set, "Window.minimize", main_window));
}

// Builds a small record from JSON to show two rules. A matching refused entry overrides a matching
// grant. Remote grants are checked by matching the caller's origin against their patterns, while
// local grants apply only to the local origin.
TEST(AccessCheck, RefusalRecordsWinAndRemoteOriginsMatchTheirPatterns) {
    const auto set = webshell::permission_set_from_json(R"({
      "granted": [
        {"plugin": "window", "command": "minimize", "grants": [
          {"origin": "local", "windows": ["ma?n", "tool-[0-9]"], "webviews": []},
          {"origin": {"remote": ["https://*.example.org"]}, "windows": ["*"], "webviews": []}]},
        {"plugin": "window", "command": "close", "grants": [
          {"origin": "local", "windows": ["*"], "webviews": []}]},
        {"plugin": "window", "command": "hide", "grants": [
          {"origin": {"remote": ["*"]}, "windows": ["*"], "webviews": []}]}],
      "refused": [
        {"plugin": "window", "command": "close", "grants": [
          {"origin": "local", "windows": ["tool-*"], "webviews": []}]}]
    })");
    // ASSERT, because the cases below dereference the set.
    ASSERT_TRUE(set) << set.error();
    const std::string local(webshell::local_origin);
    struct Case {
        const char* name;
        webshell::Caller caller;
        bool allowed;
    };
    for (const Case& c : {
             Case{"window.minimize", {local, "main"}, true},
             Case{"window.minimize", {local, "maxn"}, true},
             Case{"window.minimize", {local, "tool-7"}, true},
             Case{"window.minimize", {local, "tool-x"}, false},
             Case{"window.minimize", {"https://a.example.org", "any"}, true},
             Case{"window.minimize", {"https://example.org", "any"}, false},
             Case{"window.close", {local, "main"}, true},
             Case{"window.close", {local, "tool-1"}, false},  // refused outright
             Case{"window.close", {"https://a.example.org", "main"}, false},
             // Patterns see the origin as the URL parser writes it.
             Case{"window.minimize", {"HTTPS://A.Example.ORG:443", "any"}, true},
             // An opaque origin is every such document's: no pattern names it.
             // Nor is the local page ever a remote one.
             Case{"window.hide", {"https://elsewhere.test", "main"}, true},
             Case{"window.hide", {"null", "main"}, false},
             Case{"window.hide", {"", "main"}, false},
             Case{"window.hide", {local, "main"}, false},
         }) {
        // The failure message names the command, origin and label, so that a failing row can be
        // told apart from the others in the loop.
        EXPECT_EQ(webshell::command_allowed(*set, c.name, c.caller), c.allowed)
            << c.name << " from " << c.caller.origin << " / " << c.caller.window_label;
    }
}

TEST(Glob, PatternsAndTexts) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    for (const Case& c : {
             Case{"main", "main", true},        Case{"main", "Main", false},
             Case{"main", "main ", false},      Case{"main", "", false},
             Case{"*", "", true},               Case{"*", "anything at all", true},
             Case{"m*n", "mn", true},           Case{"m*n", "main", true},
             Case{"m*n", "mainx", false},       Case{"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
             Case{"?", "é", true},              Case{"??", "é", false},
             Case{"[mn]ain", "nain", true},     Case{"[!mn]ain", "main", false},
             Case{"[!mn]ain", "rain", true},    Case{"w[0-9]", "w5", true},
             Case{"w[0-9]", "wa", false},       Case{"[]]", "]", true},
             Case{"\\*", "*", true},            Case{"\\*", "a", false},
         }) {
        // ASSERT so that `glob->` is never used on a pattern that failed to parse.
        const auto glob = webshell::Glob::parse(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " / " << c.text;
    }
    // Rejected patterns: a class left unclosed, with or without "!", a range whose bounds are
    // reversed, and a trailing backslash that escapes nothing.
    for (const char* bad : {"[main", "ma[!", "w[9-0]", "end\\"}) EXPECT_FALSE(webshell::Glob::parse(bad)) << bad;
}

// A single window pattern that does not parse fails the whole record, and the error text quotes
// the offending pattern.
TEST(RecordReader, ABadWindowPatternFailsTheRecord) {
    const auto set = webshell::permission_set_from_json(R"({"granted": [
        {"plugin": "window", "command": "minimize", "grants": [
          {"origin": "local", "windows": ["[main"], "webviews": []}]}]})");
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().find("[main"), std::string::npos) << set.error();
    // A top-level array is not accepted as a record.
    EXPECT_FALSE(webshell::permission_set_from_json("[]"));
    // A granted entry that lacks its command and grants fails the record as well.
    EXPECT_FALSE(webshell::permission_set_from_json(R"({"granted": [{"plugin": "x"}]})"));
}

}  // namespace
