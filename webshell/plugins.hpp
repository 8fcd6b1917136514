#pragma once
// The shell's own plug-ins that the page calls.
#include "webshell/acl.hpp"
#include "webshell/bridge.hpp"
#include "webshell/plugins/resources.hpp"
#include "webshell/plugins/window_queries.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace webshell {

class Application;

// What a plug-in is made from when the application is built: the permission
// set (its plug-in scopes), the resource folder and the table of open
// resources the plug-ins share.
struct PluginEnv {
    const PermissionSet& permissions;
    std::expected<std::filesystem::path, std::string> resource_dir;
    std::shared_ptr<plugins::ResourceTable> resources;
};
using PluginFactory = std::function<Plugin(const PluginEnv&)>;

// "window": minimize, close (a close request, which the window-event hook
// may cancel), start_dragging, internal_toggle_maximize (the drag region's
// double click), hide, show, set_focus; each on the calling window. With a
// directory of the windows, also the window queries.
[[nodiscard]] Plugin window_plugin(Application& app,
                                   std::shared_ptr<const plugins::WindowDirectory> windows = nullptr);

// "opener": open_url with the system's default handler, for URLs that the
// scheme check and `url_scope` admit; reveal_item shows a file in its folder.
[[nodiscard]] Plugin opener_plugin(const Scope& url_scope);

// The two page-side plug-ins as start-up registers them: each takes its
// scope from the permission set when the application is built.
[[nodiscard]] PluginFactory opener();
[[nodiscard]] PluginFactory file_system();

// `href` (a URL as the parser writes it) as the opener hands it to the
// system: quotes, backslashes, white space, control characters and any
// non-ASCII byte percent-encoded, so that a handler started as
// `"…exe" "%1"` gets it as one argument. Other characters stay as they are.
[[nodiscard]] std::string opener_command_text(std::string_view href);

// Whether the opener hands `url` to the system: an absolute URL (as the
// WHATWG URL parser reads it) of the schemes http, https, mailto or tel.
[[nodiscard]] bool opener_scheme_allowed(std::string_view url);

}  // namespace webshell
