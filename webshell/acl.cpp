/*
 * Reads a permission record from JSON into maps keyed by plug-in and command, and decides for each
 * call whether a caller may run a command. A glob keeps only its text: parse checks it once, and
 * matches tokenises it again on every call. Both pattern and text are turned into code points
 * first, so a multibyte character counts as one `?`. For plug-in commands, command_allowed looks
 * at refusals before grants. A grant matches when its origin rule and one of its window patterns
 * fit the caller.
 */
#include "webshell/acl.hpp"

#include "webshell/web_protocol.hpp"

#include <algorithm>

namespace webshell {
namespace {

using json = nlohmann::ordered_json;

// Code points of a UTF-8 text; a malformed byte stands for itself, so a
// pattern and a label compare the same way whatever they hold.
std::u32string code_points(std::string_view s) {
    // One pass over the bytes; each step emits exactly one code point and advances by the sequence
    // length, or by one byte when the sequence is rejected.
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4. Continuation bytes and anything else give 0,
        // which forces the one-byte fallback. Example: 0xC3 >> 5 is 6, so the length is 2.
        const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // Keeps only the payload bits of the lead byte. When len is 0 this value is computed but
        // never used, because ok is false.
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is rejected as a whole. Its lead byte goes out
        // on its own, and decoding resumes at the next byte.
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            // Each continuation byte adds six bits. If a byte fails the 10xxxxxx test, the loop
            // stops and the partial value is discarded below.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

// One element of a parsed glob.
struct Token {
    // `c` is used only by literal tokens, and `negated` and `ranges` only by set tokens. Each
    // range is an inclusive pair, and a single member is stored as (x, x).
    enum class Kind { literal, any_one, any_run, set } kind;
    char32_t c = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Turns a pattern into tokens. It fails on a trailing backslash, on a range whose ends are
// reversed, and on a `[` that never closes.
std::expected<std::vector<Token>, std::string> tokens_of(std::string_view pattern) {
    const std::u32string p = code_points(pattern);
    std::vector<Token> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == U'*') {
            // Consecutive stars collapse into one any_run, so "a**b" gives the same tokens as
            // "a*b" and the matcher keeps a single backtrack point for them.
            if (out.empty() || out.back().kind != Token::Kind::any_run) out.push_back({Token::Kind::any_run});
        } else if (c == U'?') {
            out.push_back({Token::Kind::any_one});
        } else if (c == U'\\') {
            // The escaped code point becomes a literal, even when it is `*`, `?`, `[` or `\`.
            if (++i == p.size()) return std::unexpected("pattern `" + std::string(pattern) + "` ends with an escape");
            out.push_back({Token::Kind::literal, p[i]});
        } else if (c == U'[') {
            Token set{Token::Kind::set};
            std::size_t j = i + 1;
            // Only a `!` right after `[` negates. Anywhere else in the set it is an ordinary
            // member.
            if (j < p.size() && p[j] == U'!') {
                set.negated = true;
                ++j;
            }
            // A `]` right after the opening bracket is a member.
            bool first = true;
            // Stops at the first `]` that is not the first member. Example: "[]a]" is the set of
            // `]` and `a`.
            for (; j < p.size() && (first || p[j] != U']'); ++j, first = false) {
                // A range needs a third code point that is not `]`. So "[a-]" yields the members
                // `a` and `-`: at `a`, p[j+2] is `]`; at `-`, there is no p[j+2].
                if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
                    // Ends are compared by code point, so "[z-a]" is rejected rather than treated
                    // as an empty set.
                    if (p[j] > p[j + 2]) return std::unexpected("invalid range in pattern `" + std::string(pattern) + "`");
                    set.ranges.emplace_back(p[j], p[j + 2]);
                    j += 2;
                } else {
                    set.ranges.emplace_back(p[j], p[j]);
                }
            }
            // The scan ran off the end without meeting a closing `]`.
            if (j >= p.size()) return std::unexpected("unclosed `[` in pattern `" + std::string(pattern) + "`");
            out.push_back(std::move(set));
            // i now points at the `]`, and the outer loop's ++i steps past it.
            i = j;
        } else {
            // Any other code point is a literal, including a stray `]` or `-` outside a set.
            out.push_back({Token::Kind::literal, c});
        }
    }
    return out;
}

// Whether token t accepts the single code point c. match_tokens deals with any_run itself and
// never passes it here.
bool token_matches(const Token& t, char32_t c) {
    switch (t.kind) {
        case Token::Kind::literal: return t.c == c;
        case Token::Kind::any_one: return true;
        case Token::Kind::set: {
            const bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                                        [c](const auto& r) { return r.first <= c && c <= r.second; });
            // Membership flips for a `[!...]` set: a negated set accepts every code point outside
            // its ranges.
            return in != t.negated;
        }
        case Token::Kind::any_run: return true;
    }
    // Reached only with a Kind value outside the enum.
    return false;
}

// Iterative matching with one backtrack point per `*`: linear in practice
// and never recursive, whatever the pattern.
bool match_tokens(const std::vector<Token>& tokens, const std::u32string& text) {
    // t indexes tokens and s indexes text. star_t is the last any_run seen, and star_s is where
    // the text that run currently covers ends.
    std::size_t t = 0, s = 0;
    std::size_t star_t = std::string::npos, star_s = 0;
    while (s < text.size()) {
        // A star starts by covering nothing; the position is recorded so a later mismatch can make
        // it cover one more code point.
        if (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) {
            star_t = t++;
            star_s = s;
        } else if (t < tokens.size() && token_matches(tokens[t], text[s])) {
            ++t;
            ++s;
        } else if (star_t != std::string::npos) {
            t = star_t + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) ++t;
    // Every token must be used. An empty pattern therefore matches only empty text.
    return t == tokens.size();
}

// An empty pattern list matches nothing, so a grant with no window patterns never applies.
bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
    return std::any_of(globs.begin(), globs.end(), [text](const Glob& g) { return g.matches(text); });
}

// A remote grant's patterns compare with the caller's origin as the URL
// parser writes it. An opaque origin ("null") is shared by every document that
// has one, so no pattern names it, and the local page is never remote.
bool remote_origin_matches(const GrantOrigin& origin, const Caller& caller) {
    // The raw origin is compared before serialisation, so the local page fails here whatever the
    // grant's patterns say.
    if (caller.origin == local_origin) return false;
    const std::string serialised = origin_of(caller.origin);
    // The origin as origin_of serialises it is checked against the grant's URL globs. "null" and
    // the serialised local origin are refused before any pattern is tried.
    return serialised != "null" && serialised != local_origin && any_matches(origin.urls, serialised);
}

bool grant_matches(const Grant& grant, const Caller& caller) {
    // A local grant needs the caller's origin to equal local_origin exactly; a remote grant goes
    // through the URL globs.
    const bool origin_ok = grant.origin.local ? caller.origin == local_origin : remote_origin_matches(grant.origin, caller);
    // Callers are windows; the shell shows one web view per window and gives
    // it no label of its own, so web-view patterns never match a caller.
    return origin_ok && any_matches(grant.windows, caller.window_label);
}

// A key with no entry gives false. Otherwise one matching grant among the key's grants is enough.
bool holds_match(const std::map<CommandKey, std::vector<Grant>>& map, const CommandKey& key, const Caller& caller) {
    const auto it = map.find(key);
    return it != map.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const Grant& g) { return grant_matches(g, caller); });
}

// The first non-string entry or invalid glob fails the whole list. An empty array is accepted and
// yields no globs.
std::expected<std::vector<Glob>, std::string> globs_from(const json& list) {
    if (!list.is_array()) return std::unexpected(std::string("pattern list is not an array"));
    std::vector<Glob> out;
    for (const auto& p : list) {
        if (!p.is_string()) return std::unexpected(std::string("pattern is not a string"));
        auto glob = Glob::parse(p.get_ref<const std::string&>());
        if (!glob) return std::unexpected(glob.error());
        out.push_back(std::move(*glob));
    }
    return out;
}

// All three keys are required even for a local grant, whose webviews list is still parsed and
// checked.
std::expected<Grant, std::string> grant_from(const json& j) {
    if (!j.is_object() || !j.contains("origin") || !j.contains("windows") || !j.contains("webviews"))
        return std::unexpected(std::string("malformed grant record"));
    Grant g;
    const json& origin = j["origin"];
    // Only the exact string "local" marks a local grant; any other string falls through to the
    // malformed-origin error.
    if (origin == "local") {
        g.origin.local = true;
    } else if (origin.is_object() && origin.contains("remote")) {
        auto urls = globs_from(origin["remote"]);
        if (!urls) return std::unexpected(urls.error());
        g.origin = {false, std::move(*urls)};
    } else {
        return std::unexpected(std::string("malformed grant origin"));
    }
    auto windows = globs_from(j["windows"]);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = globs_from(j["webviews"]);
    if (!webviews) return std::unexpected(webviews.error());
    g.windows = std::move(*windows);
    g.webviews = std::move(*webviews);
    // A missing or null scope leaves the optional empty. Negative or fractional numbers fail,
    // because they are not unsigned integers.
    if (const auto s = j.find("scope"); s != j.end() && !s->is_null()) {
        if (!s->is_number_unsigned()) return std::unexpected(std::string("malformed scope number"));
        g.scope = s->get<std::uint64_t>();
    }
    return g;
}

std::expected<Scope, std::string> scope_from(const json& j) {
    // A missing allow or deny key counts as an empty array, but one that is present must be an
    // array.
    if (!j.is_object() || !j.value("allow", json::array()).is_array() || !j.value("deny", json::array()).is_array())
        return std::unexpected(std::string("malformed scope"));
    Scope s;
    // Entries are copied as they are; their shape is left to whoever reads the scope.
    for (const auto& e : j.value("allow", json::array())) s.allow.push_back(e);
    for (const auto& e : j.value("deny", json::array())) s.deny.push_back(e);
    return s;
}

// Merges a list of command entries into `into`. On error, `into` may already hold the earlier
// entries, and the caller then drops the whole set.
std::expected<void, std::string> commands_from(const json& list, std::map<CommandKey, std::vector<Grant>>& into) {
    if (!list.is_array()) return std::unexpected(std::string("command list is not an array"));
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("plugin") || !entry.contains("command") || !entry.contains("grants") ||
            !entry["plugin"].is_string() || !entry["command"].is_string() || !entry["grants"].is_array())
            return std::unexpected(std::string("malformed command entry"));
        // operator[] creates the key if it is missing. A repeated plugin/command pair therefore
        // appends to the same grant list, and an entry with an empty grants array leaves a key
        // that never matches.
        auto& grants = into[{entry["plugin"].get<std::string>(), entry["command"].get<std::string>()}];
        for (const auto& g : entry["grants"]) {
            auto grant = grant_from(g);
            if (!grant) return std::unexpected(grant.error());
            grants.push_back(std::move(*grant));
        }
    }
    return {};
}

}  // namespace

std::expected<Glob, std::string> Glob::parse(std::string_view pattern) {
    // The tokens serve only as validation and are discarded; the Glob keeps the pattern text.
    if (auto tokens = tokens_of(pattern); !tokens) return std::unexpected(tokens.error());
    return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
    // The text was checked by parse(); parsing again keeps the type a plain
    // string, and labels are short.
    const auto tokens = tokens_of(text_);
    // A failed re-parse counts as no match.
    return tokens && match_tokens(*tokens, code_points(text));
}

// Counts individual grants across all granted commands; refusals are not included.
std::size_t PermissionSet::grant_count() const noexcept {
    std::size_t n = 0;
    for (const auto& [key, grants] : granted) n += grants.size();
    return n;
}

const Scope& PermissionSet::plugin_scope(std::string_view plugin) const noexcept {
    // A function-local static gives callers a reference that stays valid when the plug-in has no
    // scope. The std::less<> comparator lets the string_view lookup run without building a
    // std::string.
    static const Scope none;
    const auto it = plugin_scopes.find(plugin);
    return it == plugin_scopes.end() ? none : it->second;
}

std::expected<PermissionSet, std::string> permission_set_from_json(std::string_view text) {
    // With exceptions off, text that is not valid JSON gives a discarded value, which fails the
    // object check below.
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::unexpected(std::string("permission record is not a JSON object"));
    PermissionSet set;
    // Missing lists count as empty, while a present value that is not an array is an error from
    // commands_from.
    if (auto r = commands_from(j.value("granted", json::array()), set.granted); !r) return std::unexpected(r.error());
    if (auto r = commands_from(j.value("refused", json::array()), set.refused); !r) return std::unexpected(r.error());
    for (const auto& entry : j.value("command_scopes", json::array())) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_unsigned())
            return std::unexpected(std::string("malformed command scope"));
        auto scope = scope_from(entry);
        if (!scope) return std::unexpected(scope.error());
        // emplace keeps the first scope for an id, so a later duplicate id is silently ignored.
        // The same holds for plug-in names below.
        set.command_scopes.emplace(entry["id"].get<std::uint64_t>(), std::move(*scope));
    }
    for (const auto& entry : j.value("plugin_scopes", json::array())) {
        if (!entry.is_object() || !entry.contains("plugin") || !entry["plugin"].is_string())
            return std::unexpected(std::string("malformed plug-in scope"));
        auto scope = scope_from(entry);
        if (!scope) return std::unexpected(scope.error());
        set.plugin_scopes.emplace(entry["plugin"].get<std::string>(), std::move(*scope));
    }
    // An absent flag means false; any value that is not a boolean is rejected.
    const json flag = j.value("app_defines_permissions", json(false));
    if (!flag.is_boolean()) return std::unexpected(std::string("malformed flag app_defines_permissions"));
    set.app_defines_permissions = flag.get<bool>();
    return set;
}

bool command_allowed(const PermissionSet& set, std::string_view full_name, const Caller& caller) {
    // The split is at the first dot, so "a.b.c" names plug-in "a" and command "b.c".
    const auto dot = full_name.find('.');
    if (dot == std::string_view::npos) {
        // The program defines no permissions for its own commands, so they are
        // the local page's without a grant.
        if (!set.app_defines_permissions) return caller.origin == local_origin;
        // The program's own commands are stored under an empty plug-in name. They need a matching
        // grant and no matching refusal.
        return holds_match(set.granted, {"", std::string(full_name)}, caller) &&
               !holds_match(set.refused, {"", std::string(full_name)}, caller);
    }
    const CommandKey key{std::string(full_name.substr(0, dot)), std::string(full_name.substr(dot + 1))};
    // A matching refusal wins over any grant for the same key.
    if (holds_match(set.refused, key, caller)) return false;
    return holds_match(set.granted, key, caller);
}

AccessCheck make_access_check(const PermissionSet& set) {
    // The lambda reads the set on every call, so changes made to it after this point are seen by
    // later checks.
    return [&set](std::string_view full_name, const Caller& caller) { return command_allowed(set, full_name, caller); };
}

}  // namespace webshell
