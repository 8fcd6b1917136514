// Redirects and proxies against the local servers and the recording
// proxies: each hop is a request of its own, through the proxy that the
// settings give for its own address. The servers record which proxy, if
// any, brought each request.
#include "support.hpp"

#include "update/update.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace update_test;

const std::string signature_failure = "Assinatura inválida do instalador: ";

std::string port(int number) { return std::to_string(number); }

// Every byte outside the unreserved set as %XX: an address carried in a query.
std::string percent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The addresses of one case, under its own tag.
struct Addresses {
    std::string tag;
    std::string http(const std::string& rest) const { return "http://127.0.0.1:" + port(ports().http) + "/" + tag + "/" + rest; }
    std::string localhost(const std::string& rest) const {
        return "http://localhost:" + port(ports().http) + "/" + tag + "/" + rest;
    }
    std::string https(const std::string& rest) const { return https_url(ports().https, tag, rest); }
    // Names that only the proxies reach.
    std::string proxied(const std::string& rest) const {
        return "http://proxied.invalid:" + port(ports().http) + "/" + tag + "/" + rest;
    }
    std::string proxied_https(const std::string& rest) const {
        return "https://proxied.invalid:" + port(ports().https) + "/" + tag + "/" + rest;
    }
};

// `from` (a location/<code> address) answers with Location `to`.
std::string redirect(const std::string& from, const std::string& to) { return from + "?to=" + percent(to); }

std::string proxy_address() { return "http://127.0.0.1:" + port(ports().proxy); }
std::string auth_proxy_address(const std::string& password = "p%40ss%3Aw%C3%B6rd") {
    return "http://corvindle%20user:" + password + "@127.0.0.1:" + port(ports().proxy_auth);
}

// The proxy variables of a case, the others unset (names of the
// environment are case-blind on Windows: one spelling covers both).
class ProxyVariables {
public:
    explicit ProxyVariables(const std::vector<std::pair<std::string, std::string>>& set) {
        for (const wchar_t* name : {L"HTTP_PROXY", L"HTTPS_PROXY", L"ALL_PROXY", L"NO_PROXY"}) {
            std::optional<std::wstring> value;
            for (const auto& [given, text] : set) {
                if (std::wstring(given.begin(), given.end()) == name) value = std::wstring(text.begin(), text.end());
            }
            scopes_.push_back(std::make_unique<ScopedEnv>(name, value ? value->c_str() : nullptr));
        }
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> scopes_;
};

struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::function<std::string(const Addresses&)> url;
    // Empty: the final body (100 bytes) is stored and fails the signature
    // check; else the failure text.
    std::function<std::string(const Addresses&)> failure;
    // Per request the servers saw, in order: "direct" or the proxy's name.
    std::vector<std::string> via;
};

std::vector<std::string> via_of(const nlohmann::json& seen) {
    std::vector<std::string> via;
    for (const auto& request : seen) via.push_back(request["via"].is_null() ? "direct" : request["via"].get<std::string>());
    return via;
}

bool has_header(const nlohmann::json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        if (h[0] == name) return true;
    }
    return false;
}

const auto stored = nullptr;
std::function<std::string(const Addresses&)> text(std::string fixed) {
    return [fixed](const Addresses&) { return fixed; };
}

TEST(UpdateRedirects, EachHopIsARequestOfItsOwn) {
    const std::string final_body = "status/200?size=100";
    const Case cases[] = {
        {"every redirect status is followed, from host to host", {},
         [&](const Addresses& a) {
             const std::string r308 = redirect(a.http("location/308"), a.http(final_body));
             const std::string r307 = redirect(a.localhost("location/307"), r308);
             const std::string r303 = redirect(a.http("location/303"), r307);
             const std::string r302 = redirect(a.localhost("location/302"), r303);
             return redirect(a.http("location/301"), r302);
         },
         stored, {"direct", "direct", "direct", "direct", "direct", "direct"}},
        {"relative Locations are read against the address that answered", {},
         [&](const Addresses& a) {
             const std::string scheme_relative = "//localhost:" + port(ports().http) + "/" + a.tag + "/" + final_body;
             const std::string query_only = "?to=" + percent(scheme_relative);
             return redirect(a.http("location/302/x"), "../307" + query_only);
         },
         stored, {"direct", "direct", "direct"}},
        {"a proxied host sends to one that NO_PROXY names: direct",
         {{"HTTP_PROXY", proxy_address()}, {"NO_PROXY", "127.0.0.1"}},
         [&](const Addresses& a) { return redirect(a.proxied("location/302"), a.http(final_body)); }, stored,
         {"proxy", "direct"}},
        {"a host NO_PROXY names sends to one only the proxy reaches: proxied",
         {{"HTTP_PROXY", proxy_address()}, {"NO_PROXY", "127.0.0.1,localhost"}},
         [&](const Addresses& a) { return redirect(a.http("location/301"), a.proxied(final_body)); }, stored,
         {"direct", "proxy"}},
        {"http sends to https: HTTPS_PROXY", {{"HTTPS_PROXY", proxy_address()}},
         [&](const Addresses& a) { return redirect(a.http("location/302"), a.proxied_https(final_body)); }, stored,
         {"direct", "proxy"}},
        {"HTTP_PROXY is not for https", {{"HTTP_PROXY", proxy_address()}},
         [&](const Addresses& a) { return redirect(a.proxied("location/307"), a.https(final_body)); }, stored,
         {"proxy", "direct"}},
        {"ALL_PROXY for both", {{"ALL_PROXY", proxy_address()}},
         [&](const Addresses& a) { return redirect(a.proxied("location/308"), a.proxied_https(final_body)); },
         stored, {"proxy", "proxy"}},
        {"proxy credentials answer each hop's challenge", {{"HTTP_PROXY", auth_proxy_address()}},
         [&](const Addresses& a) { return redirect(a.proxied("location/302"), a.proxied(final_body)); }, stored,
         {"proxy_auth", "proxy_auth"}},
        {"https to http is refused",
         {},
         [&](const Addresses& a) { return redirect(a.https("location/302"), a.http(final_body)); },
         [&](const Addresses& a) {
             return "Erro de download: error following redirect for url (" + a.http(final_body) + ")";
         },
         {"direct"}},
        {"https to http is refused through proxies too", {{"ALL_PROXY", proxy_address()}},
         [&](const Addresses& a) { return redirect(a.proxied_https("location/301"), a.proxied(final_body)); },
         [&](const Addresses& a) {
             return "Erro de download: error following redirect for url (" + a.proxied(final_body) + ")";
         },
         {"proxy"}},
        {"a refused Location is named without its credentials", {},
         [&](const Addresses& a) {
             return redirect(a.https("location/303"),
                             "http://user:secret@127.0.0.1:" + port(ports().http) + "/" + a.tag + "/x");
         },
         [&](const Addresses& a) { return "Erro de download: error following redirect for url (" + a.http("x") + ")"; },
         {"direct"}},
        {"a Location's credentials are not sent", {},
         [&](const Addresses& a) {
             return redirect(a.http("location/302"),
                             "http://user:secret@127.0.0.1:" + port(ports().http) + "/" + a.tag + "/status/404");
         },
         text("Falha ao baixar (Status 404 Not Found)."), {"direct", "direct"}},
        {"without a Location the redirect is the answer", {},
         [&](const Addresses& a) { return a.http("location/302"); }, text("Falha ao baixar (Status 302 Found)."),
         {"direct"}},
        {"an empty Location", {}, [&](const Addresses& a) { return redirect(a.http("location/308"), ""); },
         text("Falha ao baixar (Status 308 Permanent Redirect)."), {"direct"}},
        {"a Location that is no address", {},
         [&](const Addresses& a) { return redirect(a.http("location/301"), "http://exa mple/"); },
         text("Falha ao baixar (Status 301 Moved Permanently)."), {"direct"}},
        {"a Location of another scheme", {},
         [&](const Addresses& a) { return redirect(a.http("location/307"), "ftp://127.0.0.1/x"); },
         text("Falha ao baixar (Status 307 Temporary Redirect)."), {"direct"}},
        {"300 is no redirect", {},
         [&](const Addresses& a) { return redirect(a.http("location/300"), a.http(final_body)); },
         text("Falha ao baixar (Status 300 Multiple Choices)."), {"direct"}},
        {"wrong proxy credentials: the 407 is the answer", {{"HTTP_PROXY", auth_proxy_address("wrong")}},
         [&](const Addresses& a) { return a.proxied(final_body); },
         text("Falha ao baixar (Status 407 Proxy Authentication Required)."), {}},
        {"no proxy credentials: the 407 is the answer", {{"HTTP_PROXY", "http://127.0.0.1:" + port(ports().proxy_auth)}},
         [&](const Addresses& a) { return a.proxied(final_body); },
         text("Falha ao baixar (Status 407 Proxy Authentication Required)."), {}},
        {"a proxy that cannot be reached is not named, nor its password",
         {{"HTTP_PROXY", "http://user:secret@127.0.0.1:" + port(ports().closed)}},
         [&](const Addresses& a) { return a.proxied(final_body); },
         [&](const Addresses& a) {
             return "Erro de download: error sending request for url (" + a.proxied(final_body) + ")";
         },
         {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Addresses a{test_tag() + "-" + std::to_string(i)};
        TempFolder temp;
        std::expected<void, std::string> result;
        TestApp app;
        {
            ProxyVariables variables(c.env);
            result = update::download_and_install_update(app, c.url(a));
        }
        const std::string got = result ? "<success>" : result.error();
        if (c.failure) {
            EXPECT_EQ(got, c.failure(a)) << c.what;
        } else {
            EXPECT_TRUE(got.starts_with(signature_failure)) << c.what << ": " << got;
            EXPECT_EQ(read_file(temp.installer()), pattern(100)) << c.what;
        }
        EXPECT_EQ(got.find("secret"), std::string::npos) << c.what;
        EXPECT_EQ(got.find("p@ss"), std::string::npos) << c.what;
        EXPECT_TRUE(app.exits().empty());
        const auto seen = requests(a.tag);
        EXPECT_EQ(via_of(seen), c.via) << c.what << ": " << seen.dump();
        for (const auto& request : seen) {
            EXPECT_FALSE(has_header(request, "Authorization")) << c.what;
            EXPECT_FALSE(has_header(request, "Proxy-Authorization")) << c.what;
        }
    }
}

// A Location outside ASCII is taken as the UTF-8 that servers send, and
// goes out percent-encoded, as a browser sends it.
TEST(UpdateRedirects, ALocationInUtf8IsReadAsUtf8) {
    TempFolder temp;
    const Addresses a{test_tag()};
    TestApp app;
    const auto result =
        update::download_and_install_update(app, redirect(a.http("location/302"), "/" + a.tag + "/\xc3\xbc\xe2\x82\xac"));
    EXPECT_EQ(result.error(), "Falha ao baixar (Status 404 Not Found).");
    const auto seen = requests(a.tag);
    ASSERT_EQ(seen.size(), 2u) << seen.dump();
    EXPECT_EQ(seen[1]["target"], "/" + a.tag + "/%C3%BC%E2%82%AC");
}

std::string base64(const std::string& bytes) {
    DWORD size = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size);
    text.resize(size);
    return text;
}

// The proxy asks first; the decoded user name and password answer it, as
// Basic credentials, once, and the server behind it never sees them. Wine's
// WinHTTP asks once more without them and then answers the second 407
// itself with what was set: one request more there, never more than that.
TEST(UpdateRedirects, ProxyCredentialsAnswerTheChallenge) {
    TempFolder temp;
    const Addresses a{test_tag()};
    TestApp app;
    std::expected<void, std::string> result;
    {
        ProxyVariables variables({{"HTTP_PROXY", auth_proxy_address()}});
        result = update::download_and_install_update(app, a.proxied("status/200?size=100"));
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(signature_failure)) << result.error();
    const auto asked = proxy_requests(a.tag);
    ASSERT_EQ(asked.size(), under_wine() ? 3u : 2u) << asked.dump();
    for (size_t i = 0; i + 1 < asked.size(); ++i) {
        EXPECT_TRUE(asked[i]["proxy_authorization"].is_null()) << asked.dump();
    }
    EXPECT_EQ(asked.back()["proxy_authorization"],
              "Basic " + base64(std::string(proxy_user) + ":" + proxy_password));
    EXPECT_EQ(via_of(requests(a.tag)), std::vector<std::string>{"proxy_auth"});
}

// A proxy that is not an HTTP proxy is never spoken to: the client is not
// built, and nothing is asked of anyone.
TEST(UpdateRedirects, ProxiesOfOtherSchemesFailToBuildTheClient) {
    const std::string proxy = "127.0.0.1:" + port(ports().proxy);
    const std::vector<std::pair<std::string, std::string>> settings[] = {
        {{"HTTP_PROXY", "socks4://" + proxy}},
        {{"HTTP_PROXY", "socks5://" + proxy}},
        {{"ALL_PROXY", "socks5h://user:secret@" + proxy}},
        {{"HTTPS_PROXY", "socks5://" + proxy}},
        {{"HTTPS_PROXY", "https://" + proxy}},
    };
    for (size_t i = 0; i < std::size(settings); ++i) {
        const Addresses a{test_tag() + "-" + std::to_string(i)};
        TempFolder temp;
        TestApp app;
        std::expected<void, std::string> result;
        {
            ProxyVariables variables(settings[i]);
            result = update::download_and_install_update(app, a.proxied("status/200"));
        }
        ASSERT_FALSE(result) << settings[i][0].second;
        EXPECT_EQ(result.error(), "Erro cliente: builder error") << settings[i][0].second;
        EXPECT_TRUE(requests(a.tag).empty());
        EXPECT_TRUE(proxy_requests(a.tag).empty());
        EXPECT_TRUE(temp.entries().empty());
    }
}

}  // namespace
