#include "update/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using update::Proxy;
using update::ProxyEnvironment;
using update::ProxyRules;
using update::RegistryProxy;

// The proxy's "host:port" for the address, "direct", or "unusable" when the
// settings cannot make a client.
std::string choose(const ProxyEnvironment& env, const RegistryProxy& registry, std::string_view scheme,
                   std::string_view host) {
    const auto rules = ProxyRules::from(env, registry);
    if (!rules) return "unusable";
    const auto proxy = rules->for_address(scheme, host);
    return proxy ? proxy->server : "direct";
}

TEST(UpdateProxy, EnvironmentUpperCaseBeforeLowerCaseEmptyIsUnset) {
    const std::map<std::string, std::string> vars{
        {"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:2"}, {"https_proxy", "http://only-lower:3"},
        {"ALL_PROXY", ""},                {"all_proxy", "http://all:4"},    {"NO_PROXY", "  "},
    };
    const auto env = update::proxy_environment([&](std::string_view name) -> std::optional<std::string> {
        const auto found = vars.find(std::string(name));
        if (found == vars.end()) return std::nullopt;
        return found->second;
    });
    EXPECT_EQ(env.http, "http://upper:1");
    EXPECT_EQ(env.https, "http://only-lower:3");
    EXPECT_EQ(env.all, "http://all:4");
    EXPECT_EQ(env.no, std::nullopt);
}

struct Case {
    const char* what;
    ProxyEnvironment env;
    RegistryProxy registry;
    const char* scheme;
    const char* host;
    std::string proxy;
};

TEST(UpdateProxy, Choice) {
    const RegistryProxy off{false, "reg:8080", ""};
    const RegistryProxy on{true, "reg:8080", "<local>;*.corp.example;10.*"};
    const RegistryProxy per_scheme{true, "http=reg-http:81;https=reg-https:82;ftp=reg-ftp:21", ""};
    const RegistryProxy http_only{true, "http=reg-http:81", ""};
    const Case cases[] = {
        {"nothing set", {}, off, "http", "example.com", "direct"},
        {"registry disabled", {}, off, "https", "example.com", "direct"},
        {"registry for every scheme", {}, on, "https", "example.com", "reg:8080"},
        {"registry per scheme, http", {}, per_scheme, "http", "example.com", "reg-http:81"},
        {"registry per scheme, https", {}, per_scheme, "https", "example.com", "reg-https:82"},
        {"registry without an https entry", {}, http_only, "https", "example.com", "direct"},
        {"override <local>", {}, on, "http", "intranet", "direct"},
        {"override wildcard", {}, on, "http", "files.corp.example", "direct"},
        {"override wildcard, case", {}, on, "http", "FILES.Corp.Example", "direct"},
        {"override address pattern", {}, on, "http", "10.1.2.3", "direct"},
        {"override other host", {}, on, "http", "corp.example.org", "reg:8080"},
        {"HTTP_PROXY for http", {.http = "http://user:pw@env:3128/"}, on, "http", "example.com", "env:3128"},
        {"HTTP_PROXY not for https", {.http = "http://env:3128"}, on, "https", "example.com", "reg:8080"},
        {"HTTPS_PROXY for https", {.https = "envs:443"}, off, "HTTPS", "example.com", "envs:443"},
        {"ALL_PROXY when the scheme's is unset", {.https = "envs:1", .all = "http://all:9"}, off, "http", "a.b",
         "all:9"},
        {"no port: the scheme's default", {.http = "http://env/"}, off, "http", "a.b", "env:80"},
        {"scheme in capitals", {.http = "HTTP://Env:81"}, off, "http", "a.b", "env:81"},
        {"IPv6 proxy", {.http = "http://[::1]:3128"}, off, "http", "a.b", "[::1]:3128"},
        {"registry per scheme with a scheme", {}, {true, "https=http://reg:83", ""}, "https", "a.b", "reg:83"},
        {"scheme's before ALL_PROXY", {.http = "h:1", .all = "all:9"}, off, "http", "a.b", "h:1"},
        {"environment before registry", {.all = "all:9"}, on, "https", "example.com", "all:9"},
        {"NO_PROXY domain", {.http = "h:1", .no = "example.com"}, off, "http", "example.com", "direct"},
        {"NO_PROXY subdomain", {.http = "h:1", .no = "x.org, example.com"}, off, "http", "dl.example.com",
         "direct"},
        {"NO_PROXY leading dot", {.http = "h:1", .no = ".example.com"}, off, "http", "example.com", "direct"},
        {"NO_PROXY suffix is not a domain", {.http = "h:1", .no = "example.com"}, off, "http", "badexample.com",
         "h:1"},
        {"NO_PROXY star", {.http = "h:1", .no = "*"}, off, "http", "anything", "direct"},
        {"NO_PROXY address", {.http = "h:1", .no = "127.0.0.1"}, off, "http", "127.0.0.1", "direct"},
        {"NO_PROXY network", {.http = "h:1", .no = "192.168.0.0/16"}, off, "http", "192.168.7.9", "direct"},
        {"NO_PROXY other network", {.http = "h:1", .no = "192.168.0.0/16"}, off, "http", "192.169.0.1", "h:1"},
        {"NO_PROXY IPv6 literal", {.http = "h:1", .no = "::1"}, off, "http", "[::1]", "direct"},
        {"NO_PROXY replaces the override list", {.no = "other.example"}, on, "http", "intranet", "reg:8080"},
        {"NO_PROXY also for the registry proxy", {.no = "example.com"}, on, "http", "example.com", "direct"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose(c.env, c.registry, c.scheme, c.host), c.proxy) << c.what;
    }
}

// A proxy that the rules would use must be an HTTP proxy: WinHTTP speaks
// nothing else to it. Settings the rules never reach do not count.
TEST(UpdateProxy, OnlyHttpProxiesMakeAClient) {
    const RegistryProxy off{false, "", ""};
    const Case cases[] = {
        {"socks4", {.http = "socks4://p:1080"}, off, "http", "a.b", "unusable"},
        {"socks5", {.all = "socks5://p:1080"}, off, "http", "a.b", "unusable"},
        {"socks5h", {.https = "socks5h://user:pw@p:1080"}, off, "http", "a.b", "unusable"},
        {"https: TLS to the proxy", {.https = "https://p:443"}, off, "https", "a.b", "unusable"},
        {"ftp", {.http = "ftp://p:21"}, off, "http", "a.b", "unusable"},
        {"no host", {.http = "http://:3128"}, off, "http", "a.b", "unusable"},
        {"not an address", {.http = "http://exa mple:3128"}, off, "http", "a.b", "unusable"},
        {"the other scheme's proxy counts too", {.http = "p:1", .https = "socks5://p:1080"}, off, "http", "a.b",
         "unusable"},
        {"even where NO_PROXY takes the host out", {.http = "socks5://p:1", .no = "*"}, off, "http", "a.b",
         "unusable"},
        {"registry", {}, {true, "socks5://p:1080", ""}, "http", "a.b", "unusable"},
        {"ALL_PROXY that no scheme reaches", {.http = "h:1", .https = "s:2", .all = "socks5://p:1080"}, off, "http",
         "a.b", "h:1"},
        {"registry's socks entry is not a proxy of either scheme", {}, {true, "socks=p:1080;http=h:1", ""}, "http",
         "a.b", "h:1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose(c.env, c.registry, c.scheme, c.host), c.proxy) << c.what;
    }
}

// User name and password are percent-decoded; the server never carries them.
TEST(UpdateProxy, CredentialsAreDecoded) {
    const struct {
        const char* value;
        Proxy proxy;
    } cases[] = {
        {"http://user:pass@p:3128", {"p:3128", "user", "pass"}},
        {"http://corvindle%20user:p%40ss%3Aw%C3%B6rd@p:3128/", {"p:3128", "corvindle user", "p@ss:w\xc3\xb6rd"}},
        {"user:pass@p:3128", {"p:3128", "user", "pass"}},
        {"http://only-user@p:1", {"p:1", "only-user", ""}},
        {"http://:secret@p:1", {"p:1", "", "secret"}},
        {"http://p:1", {"p:1", "", ""}},
    };
    for (const auto& c : cases) {
        const auto rules = ProxyRules::from({.http = c.value}, {});
        ASSERT_TRUE(rules) << c.value;
        EXPECT_EQ(rules->for_address("http", "a.b"), c.proxy) << c.value;
    }
}

}  // namespace
