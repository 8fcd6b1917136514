#pragma once
// What every one of the shell's plug-ins is made from.
#include "webshell/acl.hpp"
#include "webshell/bridge.hpp"
#include "webshell/plugins/resources.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace webshell {

// What a plug-in is made from when the application is built: the permission
// set (its plug-in scopes), the resource folder and the table of open
// resources the plug-ins share.
struct PluginEnv {
    const PermissionSet& permissions;
    std::expected<std::filesystem::path, std::string> resource_dir;
    std::shared_ptr<plugins::ResourceTable> resources;
};
using PluginFactory = std::function<Plugin(const PluginEnv&)>;

}  // namespace webshell
