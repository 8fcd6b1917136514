/*
 * Keeps the page's event listeners in one mutex-guarded list and delivers events to them through a
 * sink; the event plug-in's commands validate the event name, then listen, unlisten or emit
 * through the shared hub.
 */
#include "webshell/plugins/event.hpp"

#include <algorithm>

namespace webshell::plugins {

using json = nlohmann::ordered_json;

// Nonempty and only ASCII letters, digits, '-', '/', ':' and '_'; for example "app:ready/1"
// passes, while "a b" and the empty name fail.
bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::uint64_t EventHub::listen(std::string window_label, std::string event, std::uint64_t handler) {
    const std::lock_guard lock(mutex_);
    // Each listen takes the next counter value; the page needs this id to unlisten.
    const std::uint64_t id = next_id_++;
    listeners_.push_back({id, std::move(window_label), std::move(event), handler});
    return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    // Both the id and the event must match, so an id given with another event name is refused.
    const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                                 [&](const Listener& l) { return l.id == id && l.event == event; });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

void EventHub::forget_window(std::string_view window_label) {
    const std::lock_guard lock(mutex_);
    // Drops every listener the window registered, whatever its event.
    std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

// A null target reaches matching listeners in every window; otherwise only those of the window
// with that label.
void EventHub::emit(std::string_view event, const json& payload, const std::string* target) {
    std::vector<Listener> to;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& l : listeners_)
            if (l.event == event && (!target || l.window_label == *target)) to.push_back(l);
    }
    // The sink runs unlocked: a listener may listen or emit in turn.
    for (const auto& l : to)
        sink_(l.window_label, json{{"event", l.event}, {"id", l.id}, {"handler", l.handler}, {"payload", payload}});
}

namespace {

// A missing or mistyped argument passes its error through; a present name that fails
// valid_event_name becomes an error here.
std::expected<std::string, std::string> event_arg(const Call& call) {
    auto event = call.arg<std::string>("event");
    if (event && !valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
    return event;
}

json payload_of(const Call& call) {
    const auto& args = call.args();
    // Arguments that are not an object, or that lack payload, give a null payload.
    return args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr);
}

}  // namespace

Plugin event_plugin(std::shared_ptr<EventHub> hub) {
    Plugin p{"event", {}};
    p.commands.emplace("listen", [hub](Call call, const Caller& caller) {
        const auto event = event_arg(call);
        if (!event) return call.reject(event.error());
        const auto handler = call.arg<std::uint64_t>("handler");
        if (!handler) return call.reject(handler.error());
        // Resolves with the hub's id, not the handler number.
        call.resolve(hub->listen(caller.window_label, *event, *handler));
    });
    p.commands.emplace("unlisten", [hub](Call call, const Caller&) {
        const auto event = event_arg(call);
        if (!event) return call.reject(event.error());
        const auto id = call.arg<std::uint64_t>("id");
        if (!id) return call.reject(id.error());
        if (!hub->unlisten(*event, *id)) return call.reject("no listener " + std::to_string(*id) + " for event " + *event);
        call.resolve(nullptr);
    });
    p.commands.emplace("emit", [hub](Call call, const Caller&) {
        const auto event = event_arg(call);
        if (!event) return call.reject(event.error());
        hub->emit(*event, payload_of(call));
        call.resolve(nullptr);
    });
    p.commands.emplace("emit_to", [hub](Call call, const Caller&) {
        const auto event = event_arg(call);
        if (!event) return call.reject(event.error());
        const auto target = call.arg<std::string>("target");
        if (!target) return call.reject(target.error());
        // The pointer refers to the local string, which outlives the emit call.
        hub->emit(*event, payload_of(call), &*target);
        call.resolve(nullptr);
    });
    return p;
}

}  // namespace webshell::plugins
