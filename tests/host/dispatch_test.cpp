// The program's commands as the page reaches them: through the command host,
// a real process with the real bridge, dispatcher and engine.
#include "host_process.hpp"
#include "webshell/acl.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using host_test::HostProcess;

// The scratch folder that each test's copy of the host runs from; start_host removes it first.
const fs::path host_dir = L"C:\\corvindle-host-test";
const fs::path aegp = L"C:\\AEGP";

fs::path built_host() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Goes up from the test executable's folder to its parent, then into host.
    return fs::path(path).parent_path().parent_path() / L"host" / L"command-host.exe";
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A fresh copy of the host with a full payload beside it; C:\AEGP absent.
HostProcess start_host(bool with_payload = true) {
    // Errors are ignored, so folders left over from an earlier run, or absent ones, both work.
    std::error_code ec;
    fs::remove_all(host_dir, ec);
    fs::remove_all(aegp, ec);
    fs::create_directories(host_dir);
    // The target folder was just recreated empty, so copy_file, which fails on an existing target
    // by default, never meets one.
    fs::copy_file(built_host(), host_dir / L"command-host.exe");
    if (with_payload) {
        for (const char* name : {"Kelvarion.aex", "dreb_batch_template.aepx", "dreb_batch_template_1000.aepx",
                                 "nested_group_template.aepx", "nested_group_template_1000.aepx"}) {
            // Each payload file holds its own name as content.
            write_file(host_dir / L"resources" / L"AEGP" / name, name);
        }
        write_file(host_dir / L"resources" / L"Mirovalde" / L"CSXS" / L"manifest.xml", "<manifest/>");
    }
    auto host = HostProcess::start(host_dir / L"command-host.exe");
    if (!host) throw std::runtime_error("command host did not start");
    return std::move(*host);
}

// The next stdout line is taken as the answer, so callers must not leave an earlier answer unread.
// When no line comes, the test fails with an exception.
json answer_to(HostProcess& host, const json& message) {
    host.send(message);
    const auto answer = host.read_json();
    if (!answer) throw std::runtime_error("no answer to " + message.dump());
    return *answer;
}

TEST(Dispatch, NamesMatchExactly) {
    auto host = start_host();
    // Case, surrounding spaces, a trailing newline and the empty name each count as different
    // names. Every one of them, including plain "install", must be answered "not found".
    const char* names[] = {"Check_status", "check_status ", " check_status", "install", "install_all\n", "INSTALL_ALL", ""};
    int id = 0;
    for (const char* name : names) {
        // Ids rise with each call, so each answer is checked against the call that asked.
        const json answer = answer_to(host, host.call(++id, name, {{"aeVersions", json::array()}}));
        EXPECT_EQ(answer, (json{{"id", id}, {"ok", false}, {"error", std::string("Command ") + name + " not found"}}))
            << name;
    }
    EXPECT_FALSE(fs::exists(aegp));
}

TEST(Dispatch, CheckStatusIgnoresArguments) {
    auto host = start_host();
    const json bare = answer_to(host, host.call(1, "check_status"));
    // Wrong types and extra keys change nothing: both answers must carry the same record.
    const json with_args = answer_to(host, host.call(2, "check_status", {{"aeVersions", 5}, {"x", {1, 2}}}));
    ASSERT_TRUE(bare["ok"].get<bool>());
    EXPECT_EQ(bare["value"], with_args["value"]);
    // The record's keys, in their order.
    std::vector<std::string> keys;
    // ordered_json keeps the insertion order, so this checks the order of the keys as well as
    // their names.
    for (const auto& [key, value] : bare["value"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"aegp_folder", "templates_installed", "extension_installed",
                                              "ae_versions", "is_admin"}));
}

TEST(Dispatch, MalformedArgumentsRunNothing) {
    struct Case {
        const char* cmd;
        json args;
        // key is the argument named in the error. missing marks cases whose full message is known;
        // for a wrong type, only the prefix is checked.
        const char* key;
        bool missing;
    };
    const Case cases[] = {
        {"install_plugin", json::object(), "aeVersion", true},
        {"install_plugin", {{"aeVersion", 2024}}, "aeVersion", false},
        {"install_plugin", {{"aeVersion", nullptr}}, "aeVersion", false},
        {"install_plugin", {{"aeversion", "2024"}}, "aeVersion", true},
        {"install_all", json::object(), "aeVersions", true},
        {"install_all", {{"aeVersions", "2024"}}, "aeVersions", false},
        {"install_all", {{"aeVersions", {"2024", 1}}}, "aeVersions", false},
        {"download_and_install_update", json::object(), "url", true},
        {"download_and_install_update", {{"url", 7}}, "url", false},
    };
    auto host = start_host();
    int id = 0;
    for (const auto& c : cases) {
        const json answer = answer_to(host, host.call(++id, c.cmd, c.args));
        // ASSERT stops at the first call that succeeds, before its prefix is read.
        ASSERT_EQ(answer["ok"], false) << c.cmd << " " << c.args.dump();
        const std::string error = answer["error"].get<std::string>();
        const std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.cmd + "`: ";
        EXPECT_TRUE(error.starts_with(prefix)) << error;
        if (c.missing) {
            EXPECT_EQ(error, prefix + "command " + c.cmd + " missing required key " + c.key);
        }
    }
    EXPECT_FALSE(fs::exists(aegp)) << "an argument error installed something";
}

TEST(Dispatch, InstallAllAnswersOneLinePerStep) {
    auto host = start_host();
    // Even with no versions, the answer has two lines, and the templates land under C:\AEGP.
    const json answer = answer_to(host, host.call(1, "install_all", {{"aeVersions", json::array()}}));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    ASSERT_EQ(answer["value"].size(), 2u);
    EXPECT_EQ(answer["value"][0], "✓ Templates instalados com sucesso em C:\\AEGP!");
    EXPECT_TRUE(fs::exists(aegp / L"nested_group_template_1000.aepx"));
}

TEST(Dispatch, FailureIsRejectedWithThePlainText) {
    auto host = start_host(/*with_payload=*/false);
    // Without a payload the install fails, and its error text comes back as the plain rejection.
    // The extra argument plays no part.
    const json answer = answer_to(host, host.call(1, "install_templates", {{"ignored", true}}));
    EXPECT_EQ(answer, (json{{"id", 1}, {"ok", false}, {"error", "Arquivo não encontrado no bundle: Kelvarion.aex"}}));
}

TEST(Dispatch, WrongKeyIsNeverAnswered) {
    auto host = start_host();
    json wrong = host.call(1, "install_templates");
    // Appending a character makes a key that differs from the real one.
    wrong["key"] = host.key() + "0";
    host.send(wrong);
    // A wrong-key call gets no answer at all, so the next line on stdout belongs to call 2.
    const json next = answer_to(host, host.call(2, "check_status"));
    EXPECT_EQ(next["id"], 2);
    EXPECT_FALSE(fs::exists(aegp));
    EXPECT_NE(host.read_stderr().find("wrong invoke key"), std::string::npos);
}

TEST(Dispatch, OtherOriginsAreRefused) {
    auto host = start_host();
    // The https form of the local host, a foreign host and the literal origin "null" are all
    // refused, and none of them installs anything.
    for (const char* origin : {"https://corvindle.localhost", "http://evil.example", "null"}) {
        json message = host.call(1, "install_templates");
        message["origin"] = origin;
        EXPECT_EQ(answer_to(host, message)["error"], "Command install_templates not allowed by ACL") << origin;
    }
    EXPECT_FALSE(fs::exists(aegp));
}

// The sending document's URL goes through the same rule as a web view's
// sender: only a document the shell serves reaches the program's commands and
// the granted plug-in commands.
TEST(Dispatch, TheSendersUrlDecidesWhetherItIsTheLocalPage) {
    auto host = start_host();
    // Scheme and host match without regard to case, an explicit :80 and a query or fragment are
    // accepted, and anything with user info, a trailing dot, a longer host, another port or
    // scheme, or no parsable URL is refused.
    const std::pair<const char*, bool> sources[] = {
        {"http://corvindle.localhost/index.html", true},
        {"HTTP://Corvindle.LocalHost:80/index.html?x#y", true},
        {"http://user:pw@corvindle.localhost/index.html", false},
        {"http://user@corvindle.localhost/", false},
        {"http://corvindle.localhost./index.html", false},
        {"http://corvindle.localhost.example/index.html", false},
        {"http://corvindle.localhost:8080/index.html", false},
        {"https://corvindle.localhost/index.html", false},
        {"file:///C:/corvindle-host-test/index.html", false},
        {"about:blank", false},
        {"http://corvindle.localhost:80@evil.example/", false},
        {"not a url at all", false},
        {"", false},
    };
    int id = 0;
    for (const auto& [source, local] : sources) {
        // Both a program command and a granted plug-in command follow the same rule.
        for (const char* cmd : {"check_status", "window.minimize"}) {
            json message = host.call(++id, cmd);
            message["source"] = source;
            const json answer = answer_to(host, message);
            EXPECT_EQ(answer["ok"], local) << source << " " << cmd;
            if (!local) {
                EXPECT_EQ(answer["error"], std::string("Command ") + cmd + " not allowed by ACL") << source;
            }
        }
    }
    // The sender's URL is the fact; an origin beside it changes nothing.
    json both = host.call(++id, "check_status");
    // The source is not local because of its user info, and the local origin beside it does not
    // rescue it.
    both["source"] = "http://user@corvindle.localhost/";
    both["origin"] = "http://corvindle.localhost";
    EXPECT_EQ(answer_to(host, both)["error"], "Command check_status not allowed by ACL");
    EXPECT_FALSE(fs::exists(aegp));
}

// A server that takes the connection and never answers: the download waits
// (it has no time-out) until the connection is dropped.
class SilentServer {
public:
    // The address is zeroed, so port 0 asks the system for a free loopback port, and getsockname
    // then reports the one chosen. Results of the socket calls are not checked.
    SilentServer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { drop(); }
    [[nodiscard]] int port() const { return port_; }
    // Waits up to timeout_ms for a pending connection. For example, 20000 gives a timeval of {20,
    // 0} and 2500 gives {2, 500000}. The accepted socket is never read or written.
    bool accept_one(int timeout_ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listener_, &set);
        timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        if (::select(0, &set, nullptr, nullptr, &wait) != 1) return false;
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ != INVALID_SOCKET;
    }
    // Marking both sockets invalid makes a second drop, such as the destructor's, do nothing.
    // Closing the client is what makes the held download end.
    void drop() {
        if (client_ != INVALID_SOCKET) ::closesocket(client_);
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        client_ = listener_ = INVALID_SOCKET;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    int port_ = 0;
};

// Call 1 starts an update whose download hangs on `server`; true once it
// has connected.
bool start_held_update(HostProcess& host, SilentServer& server) {
    // The answer to call 1 is not read here; it comes only after the server drops the connection.
    host.send(host.call(1, "download_and_install_update",
                        {{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/Corvindle_Setup.exe"}}));
    return server.accept_one(20000);
}

TEST(Dispatch, UpdateRunsBesideTheUiThread) {
    SilentServer server;
    auto host = start_host();
    ASSERT_TRUE(start_held_update(host, server)) << "the download never connected";
    // The download hangs on the silent server; other commands are answered.
    const json status = answer_to(host, host.call(2, "check_status"));
    EXPECT_EQ(status["id"], 2);
    server.drop();
    const auto update = host.read_json();
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ((*update)["id"], 1);
    EXPECT_EQ((*update)["ok"], false);
    // The failed download rejects call 1 with an error that starts with this prefix.
    EXPECT_TRUE((*update)["error"].get<std::string>().starts_with("Erro de ")) << update->dump();
}

// Two documents may both have a call 1: the update's answer, which comes
// when its download ends, must not settle the next document's call 1.
TEST(Dispatch, AnAnswerToAnEarlierDocumentsCallIsDropped) {
    SilentServer server;
    auto host = start_host();
    ASSERT_TRUE(start_held_update(host, server)) << "the download never connected";
    // A new document begins, so the new check_status below can reuse id 1 without colliding with
    // the pending update.
    host.send(json{{"document", "http://corvindle.localhost/index.html"}});
    const json own = answer_to(host, host.call(1, "check_status"));
    EXPECT_EQ(own["id"], 1);
    EXPECT_TRUE(own["ok"] == true && own["value"].contains("ae_versions")) << own.dump();

    server.drop();  // the download fails, and its answer is due
    std::string err;
    // Polls standard error every 20 ms for up to 20 seconds. Unsigned subtraction keeps the
    // elapsed time correct across a GetTickCount wrap.
    const DWORD start = ::GetTickCount();
    while (err.find("dropped the answer to call 1 of an earlier document") == std::string::npos &&
           ::GetTickCount() - start < 20000) {
        err += host.read_stderr();
        ::Sleep(20);
    }
    EXPECT_NE(err.find("webshell: dropped the answer to call 1 of an earlier document"), std::string::npos) << err;
    // Nothing else answered: the next line is the next call's.
    EXPECT_EQ(answer_to(host, host.call(2, "check_status"))["id"], 2);
}

TEST(Dispatch, EndOfInputEndsWithZero) {
    auto host = start_host();
    host.close_input();
    // The host's reader ends the process with 0 when input closes and no exit was requested.
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_FALSE(host.read_line(100).has_value());  // no exit line: nobody asked to exit
}

}  // namespace

namespace {

TEST(Dispatch, PluginCallsGoThroughThePermissionSet) {
    auto host = start_host();
    struct Case {
        const char* cmd;
        bool allowed;
    };
    // Only the four window actions are granted here. The others exist as commands but are refused
    // by the permission set.
    const Case cases[] = {
        {"window.minimize", true},       {"window.close", true},
        {"window.start_dragging", true}, {"window.internal_toggle_maximize", true},
        {"window.maximize", false},      {"window.set_title", false},
        {"opener.open_path", false},     {"fs.remove", false},
    };
    int id = 0;
    for (const auto& c : cases) {
        const json answer = answer_to(host, host.call(++id, c.cmd));
        if (c.allowed) {
            EXPECT_EQ(answer, (json{{"id", id}, {"ok", true}, {"value", nullptr}})) << c.cmd;
        } else {
            EXPECT_EQ(answer, (json{{"id", id}, {"ok", false}, {"error", std::string("Command ") + c.cmd + " not allowed by ACL"}}));
        }
    }
    json foreign = host.call(++id, "window.minimize");
    // Even a granted action is refused from a foreign origin.
    foreign["origin"] = "http://elsewhere.localhost";
    EXPECT_EQ(answer_to(host, foreign)["error"], "Command window.minimize not allowed by ACL");
}

// The host registers the page's plug-ins as the program does, through the
// same function: every command the record grants is there (answered, if
// only with an argument error, never "not found"), and the window's actions
// reach the host's stand-in.
TEST(Dispatch, ThePagesPlugInsAreThoseOfTheProgram) {
    const auto permissions = webshell::main_window_permissions();
    ASSERT_TRUE(permissions) << permissions.error();
    auto host = start_host();
    int id = 0;
    std::vector<std::string> missing;
    // Each granted command is called with no arguments. Any answer other than "not found",
    // including an argument error, shows that the command is registered.
    for (const auto& [key, grants] : permissions->granted) {
        const std::string name = key.plugin + "." + key.command;
        const json answer = answer_to(host, host.call(++id, name));
        if (answer["ok"] == false && answer["error"] == "Command " + name + " not found") missing.push_back(name);
    }
    // The two entries named after scope permissions are no commands.
    EXPECT_EQ(missing, (std::vector<std::string>{"fs.scope-app-index", "fs.scope-app-recursive"}));

    const auto answered = [&](const std::string& cmd, json args = json::object()) {
        const json answer = answer_to(host, host.call(++id, cmd, std::move(args)));
        EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
        return answer["value"];
    };
    EXPECT_EQ(answered("app.name"), "Corvindle");
    EXPECT_EQ(answered("window.title"), "Corvindle Setup");
    EXPECT_EQ(answered("event.emit", {{"event", "ping"}}), nullptr);
    // Standard error read so far is discarded before window.hide, so the check below looks at what
    // hide prints.
    host.read_stderr();
    EXPECT_EQ(answered("window.hide"), nullptr);
    EXPECT_NE(host.read_stderr().find("window.hide"), std::string::npos);
}

}  // namespace
