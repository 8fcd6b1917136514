#pragma once
// Which proxy a request goes through. Pure functions over the values read
// from the environment and the user's Internet Settings.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The proxy ("host:port") for a request to `scheme`://`host`, or nullopt for
// a direct connection. The environment decides first; what it leaves unset
// comes from the registry when the registry's proxy is enabled.
[[nodiscard]] std::optional<std::string> choose_proxy(const ProxyEnvironment& env, const RegistryProxy& registry,
                                                      std::string_view scheme, std::string_view host);

// The same for the running process: its environment and the current user's
// settings.
[[nodiscard]] std::optional<std::string> system_proxy(std::string_view scheme, std::string_view host);

}  // namespace update
