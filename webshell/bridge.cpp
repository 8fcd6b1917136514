#include "webshell/bridge.hpp"

#include "webshell/app_handle.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/stderr.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <atomic>
#include <new>
#include <optional>

namespace webshell {
namespace {

using json = nlohmann::ordered_json;

std::string answer_text(const json& id, bool ok, json value) {
    json message = json::object();
    message["id"] = id;
    message["ok"] = ok;
    message[ok ? "value" : "error"] = std::move(value);
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Answers one call: the first answer given is the call's, whichever thread
// gives it, and reaches the transport on the UI thread, for the document
// that made the call only. An answer that cannot be written (a huge value:
// out of memory) or that the transport refuses is replaced by a short error,
// so the page's promise settles. The texts for those cases are made when the
// call arrives: nothing is left to make when they are needed.
class BridgeResponder final : public Responder, public std::enable_shared_from_this<BridgeResponder> {
public:
    BridgeResponder(json id, std::string_view cmd, EventLoop& loop, std::shared_ptr<PageChannel> page)
        : loop_(loop),
          page_(std::move(page)),
          document_(page_->document()),
          undelivered_(answer_text(id, false, command_failed_text(cmd, "its answer could not be delivered"))),
          stale_line_("webshell: dropped the answer to call " + id.dump() + " of an earlier document"),
          id_(std::move(id)) {}

    void answer(bool ok, json value) override {
        if (answered_.exchange(true)) return;
        std::optional<std::string> text;  // none: the answer could not be written
        try {
            text = answer_text(id_, ok, std::move(value));
        } catch (...) {
        }
        try {
            if (loop_.post([self = shared_from_this(), text = std::move(text)] { self->deliver(text); })) return;
        } catch (...) {
        }
        write_stderr_line("webshell: the answer to a call could not be handed to the UI thread");
    }

private:
    // On the UI thread.
    void deliver(const std::optional<std::string>& text) const noexcept {
        if (page_->document() != document_) {
            write_stderr_line(stale_line_);
            return;
        }
        if (text && post(*text)) return;
        if (post(undelivered_)) return;
        write_stderr_line("webshell: the answer to a call could not be delivered");
    }

    bool post(const std::string& text) const noexcept {
        try {
            return page_->post(text);
        } catch (...) {
            return false;
        }
    }

    std::atomic<bool> answered_ = false;
    EventLoop& loop_;
    std::shared_ptr<PageChannel> page_;
    std::uint64_t document_;
    std::string undelivered_;
    std::string stale_line_;
    json id_;
};

// A message larger than max_message_bytes or more deeply nested than this is
// dropped unread. The page's own calls are a few hundred bytes and at most
// three levels deep, and no call of the shell's plug-ins needs more than
// four; the size still takes a file write of two megabytes sent as an array
// of numbers (at most four characters a byte).
constexpr int max_message_depth = 64;

// Counts the nesting of a JSON text as it is read and stops at the first
// level past the limit, keeping nothing: a deep message is refused before
// any value is built from it (building or copying one recurses per level).
class DepthCheck final : public nlohmann::json_sax<json> {
public:
    bool too_deep = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    bool enter() {
        too_deep = ++depth_ > max_message_depth;
        return !too_deep;
    }
    bool leave() {
        --depth_;
        return true;
    }
};

// The reason to drop `text` unread, or none.
std::optional<std::string> over_limits(std::string_view text) {
    if (text.size() > max_message_bytes)
        return "webshell: dropped a message of more than " + std::to_string(max_message_bytes) + " bytes";
    DepthCheck check;
    json::sax_parse(text, &check);
    if (check.too_deep)
        return "webshell: dropped a message nested more than " + std::to_string(max_message_depth) + " levels deep";
    return std::nullopt;
}

// Runs a command on the UI thread. Whatever it throws answers the call with
// the shell's error, so the page's promise settles.
template <typename Body>
void run_command(const std::string& name, const std::shared_ptr<Responder>& responder, Body&& body) {
    const auto failed = [&](std::string_view what) {
        Call(name, json::object(), nullptr, responder).reject(command_failed_text(name, what));
    };
    try {
        body();
    } catch (const std::bad_alloc&) {
        failed("out of memory");
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unknown error");
    }
}

}  // namespace

Bridge::Bridge(std::string key, EventLoop& loop, std::shared_ptr<CommandAppHandle> app, CommandHandler handler)
    : key_(std::move(key)), loop_(loop), app_(std::move(app)), handler_(std::move(handler)) {}

void Bridge::add_plugin(Plugin plugin) {
    std::string name = plugin.name;
    plugins_.insert_or_assign(std::move(name), std::move(plugin));
}

const PluginCommand* Bridge::find_command(std::string_view full_name) const {
    const auto dot = full_name.find('.');
    if (dot == std::string_view::npos) return nullptr;
    const auto plugin = plugins_.find(full_name.substr(0, dot));
    if (plugin == plugins_.end()) return nullptr;
    const auto command = plugin->second.commands.find(full_name.substr(dot + 1));
    return command == plugin->second.commands.end() ? nullptr : &command->second;
}

bool Bridge::has_command(std::string_view full_name) const { return find_command(full_name) != nullptr; }

void Bridge::set_access_check(AccessCheck check) { access_check_ = std::move(check); }

void Bridge::receive(std::string_view text, const Caller& caller, std::shared_ptr<PageChannel> page) {
    if (const auto reason = over_limits(text)) {
        write_stderr_line(*reason);
        return;
    }
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) {
        write_stderr_line("webshell: dropped a message that is not a JSON object");
        return;
    }
    // A wrong key is not answered: whoever sent it learns nothing.
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != key_) {
        write_stderr_line("webshell: dropped a call with a wrong invoke key");
        return;
    }
    const auto id = message.find("id");
    const auto cmd = message.find("cmd");
    if (id == message.end() || cmd == message.end() || !cmd->is_string()) {
        write_stderr_line("webshell: dropped a call without id or command name");
        return;
    }
    const std::string& name = cmd->get_ref<const std::string&>();
    json args = message.contains("args") ? message["args"] : json::object();

    auto responder = std::make_shared<BridgeResponder>(*id, name, loop_, std::move(page));
    Call call(name, std::move(args), app_, responder);

    if (const auto dot = name.find('.'); dot != std::string::npos) {
        // Until a permission set is installed, the shell's plug-ins serve the
        // program's own page only.
        const bool allowed = access_check_ ? access_check_(name, caller) : caller.origin == local_origin;
        if (!allowed) {
            call.reject(not_allowed_text(name));
            return;
        }
        if (const PluginCommand* command = find_command(name)) {
            run_command(name, responder, [&] { (*command)(std::move(call), caller); });
            return;
        }
        call.reject(command_not_found_text(name));
        return;
    }

    // The program's own commands stand outside the permission set: the local
    // page may call them, nobody else.
    if (caller.origin != local_origin) {
        call.reject(not_allowed_text(name));
        return;
    }
    bool taken = true;
    run_command(name, responder, [&] { taken = handler_ && handler_(std::move(call)); });
    if (!taken) {
        // The handler releases a call it does not know unanswered; the shell
        // answers it here.
        Call(name, json::object(), nullptr, responder).reject(command_not_found_text(name));
    }
}

std::string make_invoke_key() {
    std::array<unsigned char, 16> bytes{};
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without the system's random source no key can be trusted.
        ::ExitProcess(startup_failure_exit_code);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 0xF];
    }
    return key;
}

}  // namespace webshell
