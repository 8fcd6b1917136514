#pragma once
// What the pages of an application may call of the shell's plug-ins: the
// record resolved at build time from the grant list of a window and the
// plug-ins' permission manifests (tools/permissions), and the check the
// bridge runs for every plug-in call.
#include "webshell/bridge.hpp"

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A glob over a whole text: `*` any run of characters, `?` one character,
// `[abc]`, `[a-z]` and `[!abc]` one character of (or not of) a set, `\x` the
// character x itself. Matching is by code point and case-sensitive.
class Glob {
public:
    [[nodiscard]] static std::expected<Glob, std::string> parse(std::string_view pattern);

    [[nodiscard]] bool matches(std::string_view text) const;
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    explicit Glob(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The page a grant is for: the program's own (local) or remote pages whose
// origin matches one of `urls`.
struct GrantOrigin {
    bool local = true;
    std::vector<Glob> urls;
};

// One grant of a command.
struct Grant {
    GrantOrigin origin;
    std::vector<Glob> windows;   // matched against the calling window's label
    std::vector<Glob> webviews;  // matched against the calling web view's label
    std::optional<std::uint64_t> scope;  // into PermissionSet::command_scopes
};

// Allow and deny entries of a plug-in's scope, as the manifests write them
// (objects such as {"path": "$RESOURCE/**"} or {"url": "https://*"}).
struct Scope {
    std::vector<nlohmann::ordered_json> allow;
    std::vector<nlohmann::ordered_json> deny;
};

struct CommandKey {
    std::string plugin;
    std::string command;
    friend auto operator<=>(const CommandKey&, const CommandKey&) = default;
};

struct PermissionSet {
    std::map<CommandKey, std::vector<Grant>> granted;
    std::map<CommandKey, std::vector<Grant>> refused;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> plugin_scopes;
    bool app_defines_permissions = false;  // the program's own commands have no grants

    [[nodiscard]] std::size_t grant_count() const noexcept;
    // The scope of `plugin`; empty when it has none.
    [[nodiscard]] const Scope& plugin_scope(std::string_view plugin) const noexcept;
};

// Reads a record written by the resolver. Fails on a malformed record or a
// pattern that is no glob.
[[nodiscard]] std::expected<PermissionSet, std::string> permission_set_from_json(std::string_view text);

// The compiled-in record of window "main" (generated at build time).
[[nodiscard]] std::expected<PermissionSet, std::string> main_window_permissions();

// Whether `caller` may call `full_name` ("<plugin>.<command>"): a refusal
// record that matches wins; else a grant record must match the caller's
// origin and window label. A name without a dot is one of the program's own
// commands: the local page may call it, nobody else.
[[nodiscard]] bool command_allowed(const PermissionSet& set, std::string_view full_name, const Caller& caller);

// The bridge's access check over `set`, which must outlive it.
[[nodiscard]] AccessCheck make_access_check(const PermissionSet& set);

}  // namespace webshell
