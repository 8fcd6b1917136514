#pragma once
// The events plug-in: the page's listeners, and events sent to them from
// the page or from the native side.
#include "webshell/bridge.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webshell::plugins {

// Hands one event to the page in window `window_label`:
// {"event": name, "id": listener id, "handler": page handler, "payload": …}.
using EventSink = std::function<void(const std::string& window_label, nlohmann::ordered_json message)>;

class EventHub {
public:
    explicit EventHub(EventSink sink) : sink_(std::move(sink)) {}

    std::uint64_t listen(std::string window_label, std::string event, std::uint64_t handler);
    bool unlisten(std::string_view event, std::uint64_t id);
    // To every listener of `event`; with a target, only to those of that window.
    void emit(std::string_view event, const nlohmann::ordered_json& payload, const std::string* target = nullptr);
    // The window's document is gone (a reload, a navigation, a new web view):
    // its listeners with it.
    void forget_window(std::string_view window_label);

private:
    struct Listener {
        std::uint64_t id;
        std::string window_label;
        std::string event;
        std::uint64_t handler;
    };
    EventSink sink_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::vector<Listener> listeners_;
};

// Event names hold letters, digits, '-', '/', ':' and '_' only.
[[nodiscard]] bool valid_event_name(std::string_view name);

// listen {event, handler} → listener id (in the calling window)
// unlisten {event, id}    → null
// emit {event, payload?}  emit_to {target, event, payload?} → null
[[nodiscard]] Plugin event_plugin(std::shared_ptr<EventHub> hub);

}  // namespace webshell::plugins
