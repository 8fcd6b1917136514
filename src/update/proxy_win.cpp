// The proxy inputs of the running process: its environment and the current
// user's Internet Settings.
#include "update/proxy.hpp"

#include "win/handle.hpp"
#include "win/system_text.hpp"
#include "win/utf.hpp"

#include <windows.h>


namespace update {
namespace {

// A variable set to the empty text counts as unset.
std::optional<std::string> environment_variable(std::string_view name) {
    // The name goes to the system as UTF-16 and the value comes back as UTF-8, so a missing
    // variable and an empty one both end as nullopt.
    const auto value = win::environment_variable(win::to_utf16(name).c_str());
    if (!value || value->empty()) return std::nullopt;
    return win::to_utf8(*value);
}

// Reads a string value in two calls: the first asks only for its size in bytes, the second fills a
// buffer of that size. RRF_NOEXPAND leaves the %NAME% references of an expandable value as
// written, and a failure of either call, such as a missing value, gives nullopt.
std::optional<std::wstring> registry_string(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value.data(),
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The buffer holds the terminator and one spare character, so the text is cut at its first
    // NUL.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// Any value that cannot be read keeps its default: not enabled, no server, no override list.
RegistryProxy registry_proxy() {
    RegistryProxy proxy;
    win::unique_hkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return proxy;
    }
    DWORD enable = 0;
    DWORD size = sizeof(enable);
    if (::RegGetValueW(key.get(), nullptr, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enable, &size) == ERROR_SUCCESS) {
        proxy.enabled = enable != 0;
    }
    if (auto server = registry_string(key.get(), L"ProxyServer")) proxy.server = win::to_utf8(*server);
    if (auto list = registry_string(key.get(), L"ProxyOverride")) proxy.override_list = win::to_utf8(*list);
    return proxy;
}

}  // namespace

std::optional<ProxyRules> system_proxy_rules() {
    return ProxyRules::from(proxy_environment(environment_variable), registry_proxy());
}

}  // namespace update
