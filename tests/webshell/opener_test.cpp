// The opener plug-in: what a URL handler gets (the four schemes' handlers in
// the prefix are swapped for one that records its arguments, "…exe" "%1" as
// handlers register, and each address of a table is opened through the
// plug-in), what it refuses, the text it hands the system, and which
// addresses its scheme rule and its scope admit.
#include "webshell/acl.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/plugins/opener.hpp"
#include "webshell/plugins/scope.hpp"
#include "win/system_text.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Puts `command` in place of the scheme's handler under HKLM\Software\Classes
// (where Wine's ShellExecuteW looks) and puts back what was there.
class HandlerSwap {
public:
    HandlerSwap(std::wstring scheme, const std::wstring& command)
        : key_(L"Software\\Classes\\" + std::move(scheme)), command_key_(key_ + L"\\shell\\open\\command") {
        HKEY probe = nullptr;
        existed_ = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS;
        if (probe) ::RegCloseKey(probe);
        old_command_ = value(command_key_, nullptr);
        set(key_, L"URL Protocol", L"");
        set(command_key_, nullptr, command);
    }
    ~HandlerSwap() {
        if (!existed_) {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
        } else if (old_command_) {
            set(command_key_, nullptr, *old_command_);
        }
    }
    HandlerSwap(const HandlerSwap&) = delete;
    HandlerSwap& operator=(const HandlerSwap&) = delete;

private:
    static std::optional<std::wstring> value(const std::wstring& key, const wchar_t* name) {
        wchar_t buffer[1024];
        DWORD size = sizeof buffer;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }
    static void set(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
        HKEY k = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
        ::RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(k);
    }
    std::wstring key_;
    std::wstring command_key_;
    bool existed_ = false;
    std::optional<std::wstring> old_command_;
};

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A bridge with the opener as the program has it: its URL scope from the
// compiled record.
class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        auto loop = webshell::EventLoop::create();
        ASSERT_TRUE(loop.has_value());
        loop_.reset(*loop);
        const auto permissions = webshell::main_window_permissions();
        ASSERT_TRUE(permissions.has_value());
        bridge_ = std::make_unique<webshell::Bridge>("k", *loop_, nullptr, nullptr);
        bridge_->add_plugin(webshell::plugins::opener_plugin(permissions->plugin_scope("opener")));
    }

    // The answers to one message from the local page.
    std::vector<std::string> answers_to(const std::string& message) {
        std::vector<std::string> answers;
        bridge_->receive(message, {std::string(webshell::local_origin), "main"},
                         std::make_shared<webshell::PageChannel>([&](const std::string& answer) {
                             answers.push_back(answer);
                             return true;
                         }));
        return answers;
    }

    std::unique_ptr<webshell::EventLoop> loop_;
    std::unique_ptr<webshell::Bridge> bridge_;
};

TEST_F(Opener, AHandlerGetsEachAddressAsOneArgumentAndTheSameAddress) {
    const auto self = win::module_path();
    ASSERT_TRUE(self);
    const fs::path recorder = fs::path(*self).parent_path() / L"record-args.exe";
    ASSERT_TRUE(fs::exists(recorder));
    const std::wstring command = L"\"" + recorder.wstring() + L"\" \"%1\"";
    HandlerSwap tel(L"tel", command), mailto(L"mailto", command), http(L"http", command), https(L"https", command);

    const fs::path out = fs::temp_directory_path() / ("opener-args-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(out);
    struct Case {
        const char* sent;
        const char* arrives;
    };
    const Case cases[] = {
        {"tel:+351210000000", "tel:+351210000000"},
        {"mailto:team@example.com", "mailto:team@example.com"},
        {"tel:1\" /evil", "tel:1%22%20/evil"},
        // Before the closing quote a backslash would make the quote part of
        // the argument.
        {"tel:1\\", "tel:1%5C"},
        {"mailto:a b@example.com?subject=Olá mundo&body=\"x\" y", "mailto:a%20b@example.com?subject=Ol%C3%A1%20mundo&body=%22x%22%20y"},
        {"tel:1\u00A0/x\u3000y", "tel:1%C2%A0/x%E3%80%80y"},
        {"tel:1\t2\n3", "tel:123"},  // the parser drops tabs and line breaks
        {"https://example.com/a b?q=\"x\"#f g", "https://example.com/a%20b?q=%22x%22#f%20g"},
        {"http://example.com/x\\y", "http://example.com/x/y"},
    };
    int id = 0;
    for (const Case& c : cases) {
        const fs::path record = out / (std::to_string(++id) + ".txt");
        ASSERT_TRUE(::SetEnvironmentVariableW(L"RECORD_ARGS_FILE", record.c_str()));
        const json message = {{"key", "k"}, {"id", id}, {"cmd", "opener.open_url"}, {"args", {{"url", c.sent}}}};
        const std::vector<std::string> answers = answers_to(message.dump());
        ASSERT_EQ(answers.size(), 1u) << c.sent;
        EXPECT_EQ(answers[0], json({{"id", id}, {"ok", true}, {"value", nullptr}}).dump()) << c.sent;
        // The handler runs on its own: wait for what it wrote (a process
        // start under Wine can take seconds while the suite runs beside it).
        for (const DWORD start = ::GetTickCount(); !fs::exists(record) && ::GetTickCount() - start < 30000;) ::Sleep(50);
        EXPECT_EQ(lines_of(record), std::vector<std::string>{c.arrives}) << c.sent;
    }
    ::SetEnvironmentVariableW(L"RECORD_ARGS_FILE", nullptr);
    fs::remove_all(out);
}

TEST_F(Opener, RefusesSchemesOtherThanTheFourWithoutOpeningAnything) {
    std::vector<std::string> answers;
    for (const char* url : {"file:///C:/Windows/notepad.exe", "C:\\\\Windows\\\\notepad.exe"}) {
        const std::string message = std::string(R"({"key":"k","id":2,"cmd":"opener.open_url","args":{"url":")") + url + "\"}}";
        for (std::string& answer : answers_to(message)) answers.push_back(std::move(answer));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], R"({"id":2,"ok":false,"error":"Not allowed to open url file:///C:/Windows/notepad.exe"})");
    EXPECT_EQ(answers[1], R"({"id":2,"ok":false,"error":"Not allowed to open url C:\\Windows\\notepad.exe"})");
}

TEST(OpenerCommandText, EncodesWhatWouldBreakTheArgumentAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"tel:+351210000000", "tel:+351210000000"},
        {"https://example.com/a%20b?x=1&y=~'!$()*,;=@[]", "https://example.com/a%20b?x=1&y=~'!$()*,;=@[]"},
        {"tel:\"\\ ", "tel:%22%5C%20"},
        {std::string("tel:\x01\x1F\x7F\0x", 9), "tel:%01%1F%7F%00x"},
        {"tel:\t\r\n\v\f", "tel:%09%0D%0A%0B%0C"},
        {"tel:\xC2\x85\xE2\x80\xA8", "tel:%C2%85%E2%80%A8"},  // U+0085, U+2028
    };
    for (const auto& [href, text] : cases) EXPECT_EQ(webshell::plugins::opener_command_text(href), text) << href;
}

// Which addresses the opener takes: its own scheme rule, and the scope the
// permission set gives it.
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
    for (const auto& [url, allowed] : cases) EXPECT_EQ(webshell::plugins::opener_scheme_allowed(url), allowed) << url;
}

TEST(OpenerScope, OnlyTheFourSchemes) {
    const auto set = webshell::main_window_permissions();
    ASSERT_TRUE(set);
    const auto& scope = set->plugin_scope("opener");
    const auto patterns = webshell::plugins::url_patterns(scope);
    EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : {
             Case{"https://mirovalde.example/ajuda", true}, Case{"http://localhost:8080/x?y=1", true},
             Case{"HTTPS://MIROVALDE.EXAMPLE", true}, Case{"mailto:suporte@mirovalde.example", true},
             Case{"tel:+351210000000", true}, Case{"https://", true},
             Case{"file:///C:/Windows/System32/calc.exe", false}, Case{"file://server/share", false},
             Case{"javascript:alert(1)", false}, Case{"ms-settings:privacy", false},
             Case{"ms-msdt:/id PCWDiagnostic", false}, Case{"C:\\Windows\\notepad.exe", false},
             Case{"calc.exe", false}, Case{" https://x", false}, Case{"https:x", false},
             Case{"http:/x", false}, Case{"httpx://x", false}, Case{"", false},
             Case{"\\\\server\\share\\x.exe", false}, Case{"search-ms:query=x", false},
         }) {
        EXPECT_EQ(webshell::plugins::url_allowed(c.url, patterns), c.allowed) << c.url;
        EXPECT_EQ(webshell::plugins::url_allowed(c.url, scope), c.allowed) << c.url;
    }
}

}  // namespace
