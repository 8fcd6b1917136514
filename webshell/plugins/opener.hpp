#pragma once
// The opener plug-in: URLs and files handed to the system's own handlers.
#include "webshell/acl.hpp"
#include "webshell/bridge.hpp"
#include "webshell/plugins.hpp"

#include <string>
#include <string_view>

namespace webshell::plugins {

// "opener": open_url with the system's default handler, for URLs that the
// scheme rule and `url_scope` admit; reveal_item_in_dir shows a file in its
// folder.
[[nodiscard]] Plugin opener_plugin(const Scope& url_scope);

// The plug-in as start-up registers it, its scope taken from the permission
// set when the application is built.
[[nodiscard]] PluginFactory opener();

// The scheme rule: whether the opener hands `url` to the system, an
// absolute URL (as the WHATWG URL parser reads it) of the schemes http,
// https, mailto or tel.
[[nodiscard]] bool opener_scheme_allowed(std::string_view url);

// `href` (a URL as the parser writes it) as the opener hands it to the
// system: quotes, backslashes, white space, control characters and any
// non-ASCII byte percent-encoded, so that a handler started as
// `"…exe" "%1"` gets it as one argument. Other characters stay as they are.
[[nodiscard]] std::string opener_command_text(std::string_view href);

}  // namespace webshell::plugins
