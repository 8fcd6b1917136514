/*
 * Turns proxy settings from environment variables and the registry into per-scheme rules, then
 * decides for each address which proxy, if any, to use. proxy_environment gathers the variables
 * through a lookup the caller passes in. ProxyRules::from picks and parses a setting for http and
 * for https, and fails as a whole when either one is not an http proxy. for_address then takes the
 * proxy for the address's scheme and drops it for a host that NO_PROXY matches, or, only when
 * NO_PROXY is absent and the registry setting is enabled, one that the override list matches.
 */
#include "update/proxy.hpp"

#include <ada.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

namespace update {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Strips only space, tab, CR and LF, on both ends.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Every character of `separators` splits on its own. Parts are trimmed and empty ones dropped, so
// split("a;; b", "; ") gives "a" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find_first_of(separators);
        const std::string_view part = trim(text.substr(0, end));
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

// A proxy's address as the variables and the registry give it: an http
// address ("http://user:pw@proxy:3128/") or, without a scheme, its host and
// port ("proxy:3128"). WinHTTP takes host and port alone; the credentials,
// percent-decoded, answer the proxy's challenge. A proxy with another scheme
// (socks5://, https://) is one WinHTTP cannot speak to: it talks plain HTTP
// to a proxy, and would hand such a proxy a password in the clear.
std::optional<Proxy> parse_proxy(std::string_view value) {
    value = trim(value);
    const std::string address = value.find("://") == std::string_view::npos ? "http://" + std::string(value)
                                                                            : std::string(value);
    const auto parsed = ada::parse<ada::url_aggregator>(address);
    if (!parsed || parsed->get_protocol() != "http:" || parsed->get_hostname().empty()) return std::nullopt;
    const auto decoded = [](std::string_view text) { return ada::unicode::percent_decode(text, text.find('%')); };
    const std::string_view port = parsed->get_port();
    // Under WHATWG rules an http URL written with port 80 reports an empty port, so both "proxy"
    // and "proxy:80" give "proxy:80".
    return Proxy{
        .server = std::string(parsed->get_hostname()) + ":" + (port.empty() ? std::string("80") : std::string(port)),
        .username = decoded(parsed->get_username()),
        .password = decoded(parsed->get_password()),
    };
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
    uint32_t address = 0;
    int parts = 0;
    for (std::string_view part : split(text, ".")) {
        if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](unsigned char c) { return std::isdigit(c); })) {
            return std::nullopt;
        }
        const int value = std::stoi(std::string(part));
        if (value > 255) return std::nullopt;
        address = (address << 8) | static_cast<uint32_t>(value);
        ++parts;
    }
    // split drops empty parts, so a leading or trailing dot is checked here. parts != 4 is tested
    // first, so an empty text never reaches front() or back().
    if (parts != 4 || text.back() == '.' || text.front() == '.') return std::nullopt;
    return address;
}

// A NO_PROXY entry: "*" for every host, "example.com" or ".example.com" for
// that domain and its subdomains, an IPv4 address with an optional prefix
// length ("10.0.0.0/8").
bool no_proxy_matches(std::string_view entry, std::string_view host) {
    if (entry == "*") return true;
    if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
        const auto network = parse_ipv4(entry.substr(0, slash));
        const auto address = parse_ipv4(host);
        const std::string_view bits_text = entry.substr(slash + 1);
        if (!network || !address || bits_text.empty() || bits_text.size() > 2 ||
            !std::ranges::all_of(bits_text, [](unsigned char c) { return std::isdigit(c); })) {
            return false;
        }
        const int bits = std::stoi(std::string(bits_text));
        if (bits > 32) return false;
        const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
        return (*network & mask) == (*address & mask);
    }
    // "example.com" and ".example.com" both match example.com and a.example.com. They do not match
    // badexample.com, because the character before the suffix must be a dot.
    if (entry.starts_with('.')) entry.remove_prefix(1);
    const std::string name = lower(entry);
    const std::string target = lower(host);
    return target == name || (target.size() > name.size() && target.ends_with(name) &&
                              target[target.size() - name.size() - 1] == '.');
}

// '*' stands for any run of characters, case ignored.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    // A star tries every remaining suffix of the text, shortest skip first. With "*.corp" against
    // "a.corp", skip 0 fails and skip 1 matches.
    if (pattern.front() == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (wildcard_matches(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    return !text.empty() && std::tolower(static_cast<unsigned char>(pattern.front())) ==
                                std::tolower(static_cast<unsigned char>(text.front())) &&
           wildcard_matches(pattern.substr(1), text.substr(1));
}

// A ProxyOverride entry: "<local>" for names without a dot, else a pattern
// with wildcards, matched against the host.
bool override_matches(std::string_view entry, std::string_view host) {
    // A host with a colon, such as a bare IPv6 address, is not counted as local.
    if (lower(entry) == "<local>") return host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
    return wildcard_matches(entry, host);
}

// ProxyServer: one "host:port" for every scheme, or "scheme=host:port" pairs.
std::optional<std::string> registry_server_for(std::string_view server, std::string_view scheme) {
    std::optional<std::string> any;
    // Entries split on ';' and on space. The first entry without '=' is kept as the fallback for
    // any scheme, and a matching "scheme=" entry wins as soon as it is found: "http=a:1;b:2" gives
    // "b:2" for https.
    for (std::string_view entry : split(server, "; ")) {
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!any) any = std::string(entry);
        } else if (lower(trim(entry.substr(0, equals))) == scheme) {
            return std::string(entry.substr(equals + 1));
        }
    }
    return any;
}

// The proxy setting that requests to `scheme` addresses go by, if any.
std::optional<std::string> setting_for(const ProxyEnvironment& env, const RegistryProxy& registry,
                                       std::string_view scheme) {
    // Precedence: the scheme's own variable, then ALL_PROXY, then the enabled registry setting.
    const std::optional<std::string>& specific = scheme == "https" ? env.https : env.http;
    if (specific) return specific;
    if (env.all) return env.all;
    if (registry.enabled) return registry_server_for(registry.server, scheme);
    return std::nullopt;
}

}  // namespace

ProxyEnvironment proxy_environment(const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    const auto read = [&](std::string_view upper_name) -> std::optional<std::string> {
        // The upper-case name is tried before the lower-case one. A value that is only blanks
        // counts as unset.
        for (const std::string& name : {std::string(upper_name), lower(upper_name)}) {
            if (auto value = lookup(name); value && !trim(*value).empty()) return value;
        }
        return std::nullopt;
    };
    return {read("HTTP_PROXY"), read("HTTPS_PROXY"), read("ALL_PROXY"), read("NO_PROXY")};
}

std::optional<ProxyRules> ProxyRules::from(const ProxyEnvironment& env, const RegistryProxy& registry) {
    ProxyRules rules;
    for (const auto& [scheme, proxy] : {std::pair{"http", &rules.http_}, std::pair{"https", &rules.https_}}) {
        const auto setting = setting_for(env, registry, scheme);
        if (!setting) continue;
        *proxy = parse_proxy(*setting);
        // One unusable setting rejects the rules for both schemes.
        if (!*proxy) return std::nullopt;
    }
    if (env.no) {
        rules.no_proxy_ = env.no;
    } else if (registry.enabled) {
        rules.override_list_ = registry.override_list;
    }
    return rules;
}

std::optional<Proxy> ProxyRules::for_address(std::string_view scheme_in, std::string_view host_in) const {
    const std::string scheme = lower(scheme_in);
    std::string_view host = host_in;
    // Brackets around an IPv6 host are removed, so entries compare against the bare address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    const std::optional<Proxy>& proxy = scheme == "https" ? https_ : http_;
    if (!proxy) return std::nullopt;
    if (no_proxy_) {
        // NO_PROXY entries are separated by commas only.
        for (std::string_view entry : split(*no_proxy_, ",")) {
            if (no_proxy_matches(entry, host)) return std::nullopt;
        }
    } else if (override_list_) {
        for (std::string_view entry : split(*override_list_, "; ")) {
            if (override_matches(entry, host)) return std::nullopt;
        }
    }
    return proxy;
}

}  // namespace update
