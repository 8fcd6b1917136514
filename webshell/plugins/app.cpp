/*
 * Builds the app plug-in: fixed answers read from one shared, immutable copy of AppInfo, and a
 * per-event set of handler numbers that the page registers and removes.
 */
#include "webshell/plugins/app.hpp"

namespace webshell::plugins {

Plugin app_plugin(AppInfo info) {
    const auto shared = std::make_shared<const AppInfo>(std::move(info));
    // Application events (such as a mobile back button) have no source on
    // the desktop; the listeners are kept so that removing one answers truly.
    const auto listeners = std::make_shared<std::map<std::string, std::set<std::uint64_t>>>();
    Plugin p{"app", {}};
    // Adds a command that resolves with `value` applied to the shared info; it captures p by
    // reference, so it is only called before p is returned.
    const auto text = [&](const char* name, std::function<nlohmann::ordered_json(const AppInfo&)> value) {
        p.commands.emplace(name, [shared, value](Call call, const Caller&) { call.resolve(value(*shared)); });
    };
    text("version", [](const AppInfo& a) { return a.version; });
    text("name", [](const AppInfo& a) { return a.name; });
    text("shell_version", [](const AppInfo&) { return std::string(shell_version); });
    text("identifier", [](const AppInfo& a) { return a.identifier; });
    text("bundle_type", [](const AppInfo& a) { return a.bundle_type ? nlohmann::ordered_json(*a.bundle_type) : nullptr; });
    text("supports_multiple_windows", [](const AppInfo&) { return true; });
    p.commands.emplace("register_listener", [listeners](Call call, const Caller&) {
        const auto event = call.arg<std::string>("event");
        if (!event) return call.reject(event.error());
        const auto handler = call.arg<std::uint64_t>("handler");
        if (!handler) return call.reject(handler.error());
        (*listeners)[*event].insert(*handler);
        call.resolve(nullptr);
    });
    p.commands.emplace("remove_listener", [listeners](Call call, const Caller&) {
        const auto event = call.arg<std::string>("event");
        if (!event) return call.reject(event.error());
        const auto handler = call.arg<std::uint64_t>("handler");
        if (!handler) return call.reject(handler.error());
        const auto it = listeners->find(*event);
        // Refused both when the event was never registered and when the handler is not in its set;
        // removing the last handler leaves the event's empty set in the map.
        if (it == listeners->end() || it->second.erase(*handler) == 0)
            return call.reject("no listener " + std::to_string(*handler) + " for event " + *event);
        call.resolve(nullptr);
    });
    return p;
}

}  // namespace webshell::plugins
