#pragma once
// The one registration of what the page may call: the permission set's
// check, the shell's own plug-ins and the program's chosen ones. The
// application and the test's command host both register through here; the
// host brings only its own stand-in for the native window.
#include "webshell/acl.hpp"
#include "webshell/bridge.hpp"
#include "webshell/plugins.hpp"
#include "webshell/plugins/app.hpp"
#include "webshell/plugins/event.hpp"
#include "webshell/plugins/window.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace webshell {

struct PluginSources {
    const PermissionSet& permissions;
    plugins::AppInfo app_info;
    std::expected<std::filesystem::path, std::string> resource_dir;
    // The windows, for the window plug-in's actions and queries.
    std::shared_ptr<const plugins::WindowDirectory> windows;
    // The page's event listeners, and where their events go.
    std::shared_ptr<plugins::EventHub> events;
};

// Every call of a plug-in goes through the permission set's check first.
// The shell's own plug-ins come first, then `program_plugins` in their order.
void add_page_plugins(Bridge& bridge, const PluginSources& sources, const std::vector<PluginFactory>& program_plugins);

}  // namespace webshell
