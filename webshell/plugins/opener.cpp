#include "webshell/plugins/opener.hpp"

#include "webshell/plugins/scope.hpp"
#include "webshell/web_protocol.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace webshell::plugins {
namespace {

// Shows `path` selected in its folder. The shell's own call, not a command
// line for explorer.exe: a path is never parsed as arguments.
std::expected<void, std::string> reveal_in_folder(const std::wstring& path) {
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = ::SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(hr)) return std::unexpected("cannot find " + win::to_utf8(path));
    hr = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ::CoTaskMemFree(item);
    if (FAILED(hr)) return std::unexpected("cannot show " + win::to_utf8(path));
    return {};
}

}  // namespace

bool opener_scheme_allowed(std::string_view url) {
    const auto href = canonical_url(url);
    if (!href) return false;
    // The parser writes the scheme in lower case and accepts an http(s) URL
    // only with a host.
    const std::string_view text = *href;
    const std::string_view scheme = text.substr(0, text.find(':'));
    if (scheme == "http" || scheme == "https") return true;
    if (scheme == "mailto" || scheme == "tel") return text.size() > scheme.size() + 1;
    return false;
}

std::string opener_command_text(std::string_view href) {
    // The system puts the text into the handler's command line ("…exe" "%1"),
    // where a quote or a blank would end the argument and a backslash before
    // the closing quote would escape it. The parser already writes every
    // non-ASCII character percent-encoded, but blanks, quotes and backslashes
    // stay in a mailto: or tel: path. Encoding them keeps the address one
    // argument and the same address.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(href.size());
    for (const char ch : href) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

Plugin opener_plugin(const Scope& url_scope) {
    Plugin plugin{"opener", {}};
    plugin.commands.emplace("reveal_item_in_dir", [](Call call, const Caller&) {
        auto path = call.arg<std::string>("path");
        if (!path) {
            call.reject(path.error());
            return;
        }
        const auto normalised = normalise_drive_path(win::to_utf16(*path));
        if (!normalised) {
            call.reject("Not allowed to reveal " + *path);
            return;
        }
        if (auto shown = reveal_in_folder(*normalised); !shown) {
            call.reject(shown.error());
            return;
        }
        call.resolve(nullptr);
    });
    plugin.commands.emplace("open_url", [url_scope](Call call, const Caller&) {
        auto url = call.arg<std::string>("url");
        if (!url) {
            call.reject(url.error());
            return;
        }
        // What was checked is what the system opens: the URL as the parser
        // writes it, in its command-line form, never the text as sent.
        const auto parsed = canonical_url(*url);
        const std::string target = parsed ? opener_command_text(*parsed) : std::string();
        if (!parsed || !opener_scheme_allowed(target) || !url_allowed(target, url_scope)) {
            call.reject("Not allowed to open url " + *url);
            return;
        }
        // ShellExecuteW answers a value above 32 on success.
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", win::to_utf16(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) {
            call.reject("Failed to open url " + *url + " (error " + std::to_string(result) + ")");
            return;
        }
        call.resolve(nullptr);
    });
    return plugin;
}

PluginFactory opener() {
    return [](const PluginEnv& env) { return opener_plugin(env.permissions.plugin_scope("opener")); };
}

}  // namespace webshell::plugins
