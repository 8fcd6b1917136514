#pragma once
// The application-information plug-in.
#include "webshell/bridge.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace webshell::plugins {

inline constexpr std::string_view shell_version = "1.0.0";

struct AppInfo {
    std::string name;        // the product name
    std::string version;     // the program's version
    std::string identifier;  // the application identifier
    std::optional<std::string> bundle_type;  // none: not installed from a bundle
};

// version, name, shell_version, identifier, bundle_type → text (or null);
// supports_multiple_windows → true;
// register_listener {event, handler} / remove_listener {event, handler}:
// keep the page's listeners of application events ({handler} a number);
// removing one that is not registered is refused.
[[nodiscard]] Plugin app_plugin(AppInfo info);

}  // namespace webshell::plugins
