// Origins of web-message senders, page-file addresses, the local-document
// rule, the invoke key in the core script and the answer headers.
#include "webshell/bridge.hpp"
#include "webshell/scripts.hpp"
#include "webshell/web_protocol.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(OriginOf, SchemeHostAndPortOfHttpUrlsNullForEveryOtherUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://corvindle.localhost/index.html", "http://corvindle.localhost"},
        {"HTTP://Corvindle.LocalHost/x?y#z", "http://corvindle.localhost"},
        {"http://corvindle.localhost:80/", "http://corvindle.localhost"},
        {"http://corvindle.localhost:8080/", "http://corvindle.localhost:8080"},
        {"https://example.com:443/a", "https://example.com"},
        {"https://user:pw@example.com/a", "https://example.com"},
        {"http://[::1]:80/", "http://[::1]"},
        {"http:///nohost", "http://nohost"},  // a browser skips the extra slash too
        {"blob:https://example.com/4a1b", "https://example.com"},
        {"about:blank", "null"},
        {"data:text/html,<b>x</b>", "null"},
        {"file:///C:/index.html", "null"},
        {"", "null"},
        {"http://", "null"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(webshell::origin_of(url), origin) << url;
}

// One rule decides what the shell serves, whether a document is local and
// the origin its messages carry: a document reached any other way than the
// shell serves it never passes for the local page.
TEST(LocalDocument, ServedLocalAndCallerOriginFollowOneRule) {
    const std::string local(webshell::local_origin);
    struct Case {
        const char* url;
        std::optional<std::string> path;  // what the shell serves; nothing when it is not local
        std::string caller;
    };
    const Case cases[] = {
        {"http://corvindle.localhost/index.html", "/index.html", local},
        {"http://corvindle.localhost", "/", local},
        {"HTTP://CORVINDLE.localhost:80/main.js", "/main.js", local},
        {"http://corvindle.localhost/assets/logo.png?v=2#top", "/assets/logo.png", local},
        {"http://corvindle.localhost/a%20b.css", "/a%20b.css", local},  // decoded by the assets' rule
        {"http://corvindle.localhost/a b/../c.css", "/c.css", local},
        {"http:\\\\corvindle.localhost\\index.html", "/index.html", local},
        {"http://corvin\tdle.local\nhost/", "/", local},
        {"http://:@corvindle.localhost/", "/", local},  // empty credentials are none
        // Credentials: the local origin, but not what the shell serves.
        {"http://x@corvindle.localhost/index.html", std::nullopt, "null"},
        {"http://:pw@corvindle.localhost/", std::nullopt, "null"},
        {"http://corvindle.localhost:@corvindle.localhost/", std::nullopt, "null"},
        {"blob:http://corvindle.localhost/4a1b", std::nullopt, "null"},
        // Other hosts, however they are written.
        {"http://corvindle.localhost./", std::nullopt, "http://corvindle.localhost."},
        {"http://corvindle.localhost.example/", std::nullopt, "http://corvindle.localhost.example"},
        {"http://corvindle.localhost:80@evil.example/", std::nullopt, "http://evil.example"},
        {"http://evil.example\\@corvindle.localhost/", std::nullopt, "http://evil.example"},
        {"http://other.localhost/index.html", std::nullopt, "http://other.localhost"},
        {"http://corvindle.localhost:8080/index.html", std::nullopt, "http://corvindle.localhost:8080"},
        {"https://corvindle.localhost/index.html", std::nullopt, "https://corvindle.localhost"},
        // No tuple origin at all.
        {"file:///C:/index.html", std::nullopt, "null"},
        {"about:blank", std::nullopt, "null"},
        {"about:srcdoc", std::nullopt, "null"},
        {"data:text/html,<b>x</b>", std::nullopt, "null"},
        {"corvindle.localhost/index.html", std::nullopt, "null"},
        {"http://corvindle.localhost/\xFF", std::nullopt, "null"},  // not UTF-8
        {"", std::nullopt, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(webshell::local_request_path(c.url), c.path) << c.url;
        EXPECT_EQ(webshell::is_local_document(c.url), c.path.has_value()) << c.url;
        EXPECT_EQ(webshell::caller_origin(c.url), c.caller) << c.url;
    }
}

TEST(CanonicalUrl, TheUrlAsTheParserWritesIt) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"  https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
        {"https://exa\tmple.com/\n", "https://example.com/"},
        {"mailto:team@example.com", "mailto:team@example.com"},
        {"https://", std::nullopt},
        {"example.com", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
    };
    for (const auto& [url, href] : cases) EXPECT_EQ(webshell::canonical_url(url), href) << url;
}

TEST(InjectInvokeKey, TheKeyBecomesOneStringLiteralWhateverItHolds) {
    const std::string script = "const a = __WEBSHELL_INVOKE_KEY__; const b = [__WEBSHELL_INVOKE_KEY__];";
    for (const std::string& key : {std::string("0123456789abcdef0123456789abcdef"),
                                  std::string("\"; alert(1); \""), std::string("\\\"\n\r\t</script><!--"),
                                  std::string("\xE2\x80\xA8line\xE2\x80\xA9separators"), std::string("")}) {
        const std::string out = webshell::inject_invoke_key(script, key);
        EXPECT_EQ(out.find("__WEBSHELL_INVOKE_KEY__"), std::string::npos);
        // Each literal is one JSON string, which a script reads as the same text.
        const auto first = out.substr(std::string("const a = ").size());
        const auto end = first.find("; const b");
        ASSERT_NE(end, std::string::npos) << key;
        const auto literal = first.substr(0, end);
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), key);
        // Only ASCII: the line separators, which end a line in older scripts, are escaped.
        for (unsigned char ch : out) EXPECT_LT(ch, 0x80) << key;
        EXPECT_NE(out.find("const b = [" + literal + "];"), std::string::npos);
    }
}

TEST(InjectInvokeKey, TheCoreScriptHoldsThePlaceholderAndThePluginScriptsDoNot) {
    EXPECT_NE(webshell::core_script().find(webshell::invoke_key_placeholder), std::string_view::npos);
    EXPECT_EQ(webshell::fs_script().find(webshell::invoke_key_placeholder), std::string_view::npos);
    EXPECT_EQ(webshell::opener_script().find(webshell::invoke_key_placeholder), std::string_view::npos);
    EXPECT_NE(webshell::opener_script().find("opener.open_url"), std::string_view::npos);
    // The core script applies the native side's local origin itself.
    EXPECT_NE(webshell::core_script().find("'" + std::string(webshell::local_origin) + "'"), std::string_view::npos);
}

TEST(ResponseHeaders, OneContentTypeLineWithoutInjectedHeaders) {
    EXPECT_EQ(webshell::response_headers("text/html; charset=utf-8"), "Content-Type: text/html; charset=utf-8");
    EXPECT_EQ(webshell::response_headers("text/plain\r\nSet-Cookie: a=b"), "Content-Type: text/plain");
    EXPECT_EQ(webshell::response_headers(""), "Content-Type: application/octet-stream");
}

}  // namespace
