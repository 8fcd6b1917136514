#include "update/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using update::choose_proxy;
using update::ProxyEnvironment;
using update::RegistryProxy;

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
    std::optional<std::string> proxy;
};

TEST(UpdateProxy, Choice) {
    const RegistryProxy off{false, "reg:8080", ""};
    const RegistryProxy on{true, "reg:8080", "<local>;*.corp.example;10.*"};
    const RegistryProxy per_scheme{true, "http=reg-http:81;https=reg-https:82;ftp=reg-ftp:21", ""};
    const RegistryProxy http_only{true, "http=reg-http:81", ""};
    const Case cases[] = {
        {"nothing set", {}, off, "http", "example.com", std::nullopt},
        {"registry disabled", {}, off, "https", "example.com", std::nullopt},
        {"registry for every scheme", {}, on, "https", "example.com", "reg:8080"},
        {"registry per scheme, http", {}, per_scheme, "http", "example.com", "reg-http:81"},
        {"registry per scheme, https", {}, per_scheme, "https", "example.com", "reg-https:82"},
        {"registry without an https entry", {}, http_only, "https", "example.com", std::nullopt},
        {"override <local>", {}, on, "http", "intranet", std::nullopt},
        {"override wildcard", {}, on, "http", "files.corp.example", std::nullopt},
        {"override wildcard, case", {}, on, "http", "FILES.Corp.Example", std::nullopt},
        {"override address pattern", {}, on, "http", "10.1.2.3", std::nullopt},
        {"override other host", {}, on, "http", "corp.example.org", "reg:8080"},
        {"HTTP_PROXY for http", {.http = "http://user:pw@env:3128/"}, on, "http", "example.com", "env:3128"},
        {"HTTP_PROXY not for https", {.http = "http://env:3128"}, on, "https", "example.com", "reg:8080"},
        {"HTTPS_PROXY for https", {.https = "envs:443"}, off, "HTTPS", "example.com", "envs:443"},
        {"ALL_PROXY when the scheme's is unset", {.https = "envs:1", .all = "socks5://all:9"}, off, "http", "a.b",
         "all:9"},
        {"scheme's before ALL_PROXY", {.http = "h:1", .all = "all:9"}, off, "http", "a.b", "h:1"},
        {"environment before registry", {.all = "all:9"}, on, "https", "example.com", "all:9"},
        {"NO_PROXY domain", {.http = "h:1", .no = "example.com"}, off, "http", "example.com", std::nullopt},
        {"NO_PROXY subdomain", {.http = "h:1", .no = "x.org, example.com"}, off, "http", "dl.example.com",
         std::nullopt},
        {"NO_PROXY leading dot", {.http = "h:1", .no = ".example.com"}, off, "http", "example.com", std::nullopt},
        {"NO_PROXY suffix is not a domain", {.http = "h:1", .no = "example.com"}, off, "http", "badexample.com",
         "h:1"},
        {"NO_PROXY star", {.http = "h:1", .no = "*"}, off, "http", "anything", std::nullopt},
        {"NO_PROXY address", {.http = "h:1", .no = "127.0.0.1"}, off, "http", "127.0.0.1", std::nullopt},
        {"NO_PROXY network", {.http = "h:1", .no = "192.168.0.0/16"}, off, "http", "192.168.7.9", std::nullopt},
        {"NO_PROXY other network", {.http = "h:1", .no = "192.168.0.0/16"}, off, "http", "192.169.0.1", "h:1"},
        {"NO_PROXY IPv6 literal", {.http = "h:1", .no = "::1"}, off, "http", "[::1]", std::nullopt},
        {"NO_PROXY replaces the override list", {.no = "other.example"}, on, "http", "intranet", "reg:8080"},
        {"NO_PROXY also for the registry proxy", {.no = "example.com"}, on, "http", "example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_proxy(c.env, c.registry, c.scheme, c.host), c.proxy) << c.what;
    }
}

}  // namespace
