/*
 * Builds a call from the bridge's parts and funnels resolve and reject into one private answer
 * that reaches the responder at most once. It also makes the shell's error texts for missing or
 * mistyped arguments and for commands it cannot carry out.
 */
#include "webshell/call.hpp"


namespace webshell {

Call::Call(std::string cmd, nlohmann::ordered_json args, std::shared_ptr<CommandAppHandle> app, std::shared_ptr<Responder> responder)
    : cmd_(std::move(cmd)), args_(std::move(args)), app_(std::move(app)), responder_(std::move(responder)) {}

void Call::resolve(nlohmann::ordered_json value) { answer(true, std::move(value)); }
void Call::reject(nlohmann::ordered_json error) { answer(false, std::move(error)); }

void Call::answer(bool ok, nlohmann::ordered_json value) {
    // Moving the responder out leaves the member null, so any later resolve or reject on this call
    // finds nothing and is dropped.
    if (auto responder = std::move(responder_)) responder->answer(ok, std::move(value));
}

std::string Call::missing_arg_text(std::string_view key) const {
    const std::string k(key);
    // Key "path" of command "fs.read" gives "invalid args `path` for command `fs.read`: command
    // fs.read missing required key path".
    return "invalid args `" + k + "` for command `" + cmd_ + "`: command " + cmd_ + " missing required key " + k;
}

std::string Call::invalid_arg_text(std::string_view key, std::string_view why) const {
    // nlohmann prefixes its messages with "[json.exception.type_error.302] ";
    // the page needs the description, not the library's error id.
    if (why.starts_with("[json.exception.")) {
        // "[json.exception.type_error.302] type must be string" becomes "type must be string";
        // without a "] " the text stays whole.
        if (const auto end = why.find("] "); end != std::string_view::npos) why.remove_prefix(end + 2);
    }
    return "invalid args `" + std::string(key) + "` for command `" + cmd_ + "`: " + std::string(why);
}

std::string command_not_found_text(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

std::string not_allowed_text(std::string_view cmd) { return "Command " + std::string(cmd) + " not allowed by ACL"; }

std::string command_failed_text(std::string_view cmd, std::string_view what) {
    return "Command " + std::string(cmd) + " failed: " + std::string(what);
}

}  // namespace webshell
