/*
 * Wires the page's callable surface onto a bridge: the permission check first, then the shell's
 * plug-ins, then each program factory in order, all built from one shared PluginEnv.
 */
#include "webshell/page_plugins.hpp"

#include "webshell/plugins/path.hpp"
#include "webshell/plugins/resources.hpp"
#include "webshell/plugins/unsupported.hpp"

namespace webshell {

void add_page_plugins(Bridge& bridge, const PluginSources& sources, const std::vector<PluginFactory>& program_plugins) {
    bridge.set_access_check(make_access_check(sources.permissions));
    // One resource table for the whole bridge: the resources plug-in and every program factory
    // receive the same shared pointer, so a resource opened through one is seen by the others.
    const PluginEnv env{sources.permissions, sources.resource_dir, std::make_shared<plugins::ResourceTable>()};

    bridge.add_plugin(plugins::window_plugin(sources.windows));
    bridge.add_plugin(plugins::app_plugin(sources.app_info));
    bridge.add_plugin(plugins::event_plugin(sources.events));
    bridge.add_plugin(plugins::path_plugin(env.resource_dir.value_or(std::filesystem::path()), sources.app_info.identifier));
    bridge.add_plugin(plugins::resources_plugin(env.resources));
    bridge.add_plugin(plugins::image_plugin());
    bridge.add_plugin(plugins::menu_plugin());
    bridge.add_plugin(plugins::tray_plugin());
    bridge.add_plugin(plugins::webview_plugin());
    for (const PluginFactory& make : program_plugins) bridge.add_plugin(make(env));
}

}  // namespace webshell
