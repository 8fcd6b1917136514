/*
 * Sends page calls through a real Bridge whose access check is made from the main window's
 * compiled permission record, and compares each answer's exact JSON text. The fixture gives the
 * window, opener and fs plug-ins the same 23 command names, each logging its full name in `ran`,
 * while the bridge's own handler logs every command it is given in `handled`. A refused call
 * leaves both lists empty; the tests vary the command, the origin and the window label.
 */
#include "../bridge/bridge_support.hpp"
// Page calls through a real bridge with the compiled record as its check.
#include "webshell/acl.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/plugins/fs.hpp"
#include "webshell/plugins/unsupported.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

using bridge_test::loop;
using bridge_test::NoApp;

// Built once, on first use; the dereference takes the record to be present.
const webshell::PermissionSet& record() {
    static const webshell::PermissionSet set = *webshell::main_window_permissions();
    return set;
}

// Every command of the window, opener and file-system manifests, each of
// which records that it ran: a refused call must run none of them.
struct AclBridgeTest : ::testing::Test {
    std::vector<std::string> ran;
    std::vector<std::string> handled;
    // The bridge's own handler: it logs every command it is given and answers only check_status,
    // returning false for anything else.
    webshell::Bridge bridge{"k", loop(), std::make_shared<NoApp>(), [this](webshell::Call call) {
                                handled.push_back(call.cmd());
                                if (call.cmd() != "check_status") return false;
                                call.resolve({{"aegp_folder", false}});
                                return true;
                            }};
    const webshell::Caller main_window{std::string(webshell::local_origin), "main"};

    AclBridgeTest() {
        // Every plug-in gets every name, so fs.minimize exists as much as window.minimize: whether
        // a call runs is left to the access check alone.
        for (const char* plugin : {"window", "opener", "fs"}) {
            webshell::Plugin p{plugin, {}};
            for (const char* command :
                 {"minimize", "close", "start_dragging", "internal_toggle_maximize", "hide", "show", "set_focus",
                  "maximize", "toggle_maximize", "set_size", "set_title", "center", "destroy", "open_path", "open_url",
                  "remove", "rename", "create", "truncate", "write_text_file", "watch", "read_file", "exists"}) {
                p.commands.emplace(command, [this, name = std::string(plugin) + "." + command](webshell::Call call,
                                                                                               const webshell::Caller&) {
                    ran.push_back(name);
                    call.resolve(nullptr);
                });
            }
            bridge.add_plugin(std::move(p));
        }
        bridge.set_access_check(webshell::make_access_check(record()));
    }

    // Sends one message with the bridge's key "k", id 1 and no arguments, and returns the last
    // text the page channel got, or empty text when nothing came back.
    std::string call(const std::string& cmd, const webshell::Caller& caller) {
        std::string answer;
        bridge.receive(json{{"key", "k"}, {"id", 1}, {"cmd", cmd}, {"args", json::object()}}.dump(), caller,
                       std::make_shared<webshell::PageChannel>([&](const std::string& text) {
                           answer = text;
                           return true;
                       }));
        return answer;
    }
    std::string call(const std::string& cmd) { return call(cmd, main_window); }
};

std::string refused(const std::string& cmd) {
    return R"({"id":1,"ok":false,"error":"Command )" + cmd + R"( not allowed by ACL"})";
}
constexpr const char* ok_null = R"({"id":1,"ok":true,"value":null})";

// The four commands the page's buttons and drag region use are granted to the main window, and
// they run in the order called.
TEST_F(AclBridgeTest, ThePageButtonsAndDragRegionPass) {
    for (const char* cmd : {"window.minimize", "window.close", "window.start_dragging", "window.internal_toggle_maximize"})
        EXPECT_EQ(call(cmd), ok_null) << cmd;
    EXPECT_EQ(ran, (std::vector<std::string>{"window.minimize", "window.close", "window.start_dragging",
                                             "window.internal_toggle_maximize"}));
}

// tray.nonexistent and shell.execute have no plug-in here, yet they are refused rather than not
// found, and no refused call reaches any handler.
TEST_F(AclBridgeTest, UngrantedCommandsAreRefusedWithTheirFullNameAndRunNothing) {
    for (const char* cmd : {"window.maximize", "window.toggle_maximize", "window.set_size", "window.set_title",
                            "window.center", "window.destroy", "opener.open_path", "fs.remove", "fs.rename",
                            "fs.create", "fs.truncate", "fs.write_text_file", "fs.watch", "tray.nonexistent",
                            "shell.execute"}) {
        EXPECT_EQ(call(cmd), refused(cmd)) << cmd;
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(handled.empty());
}

// Grants belong to a window label: the same commands from "splash" at the same origin are refused.
TEST_F(AclBridgeTest, AnotherWindowGetsNoPluginCommand) {
    const webshell::Caller other{std::string(webshell::local_origin), "splash"};
    for (const char* cmd : {"window.minimize", "window.close", "window.hide", "fs.read_file", "opener.open_url"})
        EXPECT_EQ(call(cmd, other), refused(cmd)) << cmd;
    EXPECT_TRUE(ran.empty());
}

// check_status has no plug-in prefix and runs for the local origin without a grant; from another
// origin it is refused like a granted plug-in command, so `handled` ends with one call.
TEST_F(AclBridgeTest, ProgramCommandsNeedNoGrantButTheLocalOrigin) {
    EXPECT_EQ(call("check_status"), R"({"id":1,"ok":true,"value":{"aegp_folder":false}})");
    const webshell::Caller remote{"https://corvindle.localhost", "main"};
    EXPECT_EQ(call("check_status", remote), refused("check_status"));
    EXPECT_EQ(call("window.minimize", remote), refused("window.minimize"));
    EXPECT_EQ(handled, std::vector<std::string>{"check_status"});
    EXPECT_TRUE(ran.empty());
}

// With the fs plug-in built from the record's fs scope added, entries named scope-app-index and
// scope-app-recursive get past the ACL and then find no command of that name.
TEST_F(AclBridgeTest, ScopeNamedEntriesPassTheCheckButMatchNoCommand) {
    bridge.add_plugin(webshell::plugins::fs_plugin(record().plugin_scope("fs"), "C:\\corvindle",
                                                   std::make_shared<webshell::plugins::ResourceTable>()));
    EXPECT_EQ(call("fs.scope-app-index"), R"({"id":1,"ok":false,"error":"Command fs.scope-app-index not found"})");
    EXPECT_EQ(call("fs.scope-app-recursive"), R"({"id":1,"ok":false,"error":"Command fs.scope-app-recursive not found"})");
}

TEST_F(AclBridgeTest, GrantedCommandsTheShellDoesNotCarryOutSaySo) {
    bridge.add_plugin(webshell::plugins::menu_plugin());
    bridge.add_plugin(webshell::plugins::tray_plugin());
    bridge.add_plugin(webshell::plugins::image_plugin());
    bridge.add_plugin(webshell::plugins::webview_plugin());
    // Only the four plug-ins that answer as unsupported are looked at; each granted command of
    // theirs must pass the ACL and then say the shell does not carry it out.
    for (const auto& [key, grants] : record().granted) {
        if (key.plugin != "menu" && key.plugin != "tray" && key.plugin != "image" && key.plugin != "webview") continue;
        const std::string name = key.plugin + "." + key.command;
        EXPECT_EQ(call(name), R"({"id":1,"ok":false,"error":")" + name + R"( is not supported by this shell"})");
    }
}

}  // namespace
