// Origins of web-message senders, page-file addresses, the invoke key in the
// core script and the answer headers.
#include "webshell/scripts.hpp"
#include "webshell/web_protocol.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(OriginOf, SchemeHostAndPortOfHttpUrisNullForEveryOtherUri) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://corvindle.localhost/index.html", "http://corvindle.localhost"},
        {"http://corvindle.localhost", "http://corvindle.localhost"},
        {"HTTP://Corvindle.LocalHost/x?y#z", "http://corvindle.localhost"},
        {"http://corvindle.localhost:80/", "http://corvindle.localhost"},
        {"http://corvindle.localhost:8080/", "http://corvindle.localhost:8080"},
        {"https://example.com:443/a", "https://example.com"},
        {"https://user:pw@example.com/a", "https://example.com"},
        {"http://corvindle.localhost.evil.example/", "http://corvindle.localhost.evil.example"},
        {"http://[::1]:80/", "http://[::1]"},
        {"about:blank", "null"},
        {"data:text/html,<b>x</b>", "null"},
        {"file:///C:/index.html", "null"},
        {"", "null"},
        {"http:///nohost", "null"},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(webshell::origin_of(uri), origin) << uri;
}

TEST(LocalRequestPath, OnlyUrlsOfTheProgramsOwnOriginAreServed) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://corvindle.localhost/index.html", "/index.html"},
        {"http://corvindle.localhost/", "/"},
        {"http://corvindle.localhost", "/"},
        {"http://corvindle.localhost/assets/logo.png?v=2#top", "/assets/logo.png"},
        {"http://corvindle.localhost/a%20b.css", "/a%20b.css"},  // decoded by the assets' rule
        {"HTTP://CORVINDLE.LOCALHOST/main.js", "/main.js"},
        {"http://corvindle.localhost.evil.example/index.html", std::nullopt},
        {"http://corvindle.localhost:8080/index.html", std::nullopt},
        {"https://corvindle.localhost/index.html", std::nullopt},
        {"http://other.localhost/index.html", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(webshell::local_request_path(url), path) << url;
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
}

TEST(ResponseHeaders, OneContentTypeLineWithoutInjectedHeaders) {
    EXPECT_EQ(webshell::response_headers("text/html; charset=utf-8"), "Content-Type: text/html; charset=utf-8");
    EXPECT_EQ(webshell::response_headers("text/plain\r\nSet-Cookie: a=b"), "Content-Type: text/plain");
    EXPECT_EQ(webshell::response_headers(""), "Content-Type: application/octet-stream");
}

}  // namespace
