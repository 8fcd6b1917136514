#pragma once
// The page ⇄ native bridge, shared by every transport (WebView2's web
// messages, the command host's standard streams).
//
// A message from the page: {"key": K, "id": N, "cmd": "name", "args": {...}}.
// An answer: {"id": N, "ok": true, "value": V} or {"id": N, "ok": false, "error": E}.
// Plug-in commands are named "<plugin>.<command>"; the program's own have no dot.
#include "webshell/app_handle.hpp"
#include "webshell/call.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace webshell {

class EventLoop;

// The largest message the bridge reads from the page.
inline constexpr std::size_t max_message_bytes = 8 * 1024 * 1024;

// The program's own page is served under this origin.
inline constexpr std::string_view local_origin = "http://corvindle.localhost";

// Who sent a message: the page's origin (scheme://host[:port]) and the label
// of the window it lives in.
struct Caller {
    std::string origin;
    std::string window_label;
};

// One window's page as the bridge answers it: what hands a JSON text to the
// page shown, and the count of the documents the window has shown. Calls of
// two documents may carry the same id (the core script starts each
// document's ids apart, but nothing makes a page use it), so a call keeps
// the count of the document that sent it and its answer goes to that
// document only. Used on the UI thread only.
class PageChannel {
public:
    // `post` hands one text to the page; false when it could not.
    explicit PageChannel(std::function<bool(const std::string&)> post) : post_(std::move(post)) {}

    // The document shown is gone: a new one began, or the page was reloaded
    // or lost with its process.
    void begin_document() noexcept { ++document_; }
    [[nodiscard]] std::uint64_t document() const noexcept { return document_; }
    [[nodiscard]] bool post(const std::string& text) const { return post_(text); }

private:
    std::function<bool(const std::string&)> post_;
    std::uint64_t document_ = 0;
};

// The program's command handler: true when it took the call (answered or to
// be answered), false when the name is not one of its commands.
using CommandHandler = std::function<bool(Call)>;

// One command of a plug-in of the shell; `caller` is the checked sender.
using PluginCommand = std::function<void(Call, const Caller&)>;

struct Plugin {
    std::string name;                               // "window", "fs", "opener", ...
    std::map<std::string, PluginCommand, std::less<>> commands;
};

// Decides whether `caller` may call plug-in command `full_name`.
using AccessCheck = std::function<bool(std::string_view full_name, const Caller& caller)>;

class Bridge {
public:
    // `key` is the per-run invoke key; `app` the handle handed to commands.
    Bridge(std::string key, EventLoop& loop, std::shared_ptr<CommandAppHandle> app, CommandHandler handler);

    void add_plugin(Plugin plugin);
    void set_access_check(AccessCheck check);
    // Whether a plug-in carries `full_name` ("<plugin>.<command>").
    [[nodiscard]] bool has_command(std::string_view full_name) const;

    [[nodiscard]] const std::string& key() const noexcept { return key_; }

    // Takes one raw message on the UI thread. Its answer, if any, is posted
    // to `page` on the UI thread as one JSON text, possibly later, and only
    // while the document that sent the message is still the one shown.
    void receive(std::string_view message, const Caller& caller, std::shared_ptr<PageChannel> page);

private:
    [[nodiscard]] const PluginCommand* find_command(std::string_view full_name) const;

    std::string key_;
    EventLoop& loop_;
    std::shared_ptr<CommandAppHandle> app_;
    CommandHandler handler_;
    std::map<std::string, Plugin, std::less<>> plugins_;
    AccessCheck access_check_;
};

// A random invoke key from the system's random source (32 hex digits).
[[nodiscard]] std::string make_invoke_key();

}  // namespace webshell
