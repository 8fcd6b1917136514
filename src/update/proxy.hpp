#pragma once
// Which proxy a request goes through. Pure functions over the values read
// from the environment and the user's Internet Settings.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The proxy environment variables; each unset or empty one is nullopt.
struct ProxyEnvironment {
    std::optional<std::string> http;   // HTTP_PROXY
    std::optional<std::string> https;  // HTTPS_PROXY
    std::optional<std::string> all;    // ALL_PROXY
    std::optional<std::string> no;     // NO_PROXY
};

// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings.
struct RegistryProxy {
    bool enabled = false;  // ProxyEnable
    std::string server;    // ProxyServer: "host:port" or "http=host:port;https=host:port"
    std::string override_list;  // ProxyOverride: "<local>;*.example.com"
};

// Reads the variables through `lookup` (name → value), the upper-case name
// before the lower-case one.
[[nodiscard]] ProxyEnvironment proxy_environment(
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

// One HTTP proxy.
struct Proxy {
    std::string server;    // "host:port", as WinHTTP takes it
    std::string username;  // percent-decoded from the proxy's address
    std::string password;
    [[nodiscard]] bool has_credentials() const { return !username.empty() || !password.empty(); }
    friend bool operator==(const Proxy&, const Proxy&) = default;
};

// The proxies the settings name, read once for a client: one per scheme of
// the addresses it fetches, and the hosts that go direct.
class ProxyRules {
public:
    // Direct for every address.
    ProxyRules() = default;

    // The environment decides first; what it leaves unset comes from the
    // registry when the registry's proxy is enabled. None when a proxy that
    // the rules would use cannot be spoken to as an HTTP proxy (another
    // scheme than http, or no address at all).
    [[nodiscard]] static std::optional<ProxyRules> from(const ProxyEnvironment& env, const RegistryProxy& registry);

    // The proxy for a request to `scheme`://`host`, or nullopt for a direct
    // connection.
    [[nodiscard]] std::optional<Proxy> for_address(std::string_view scheme, std::string_view host) const;

private:
    std::optional<Proxy> http_;
    std::optional<Proxy> https_;
    std::optional<std::string> no_proxy_;       // NO_PROXY, when set
    std::optional<std::string> override_list_;  // ProxyOverride, when the registry counts
};

// The rules of the running process: its environment and the current user's
// settings.
[[nodiscard]] std::optional<ProxyRules> system_proxy_rules();

}  // namespace update
