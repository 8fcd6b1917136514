#include "webshell/web_protocol.hpp"

#include "webshell/bridge.hpp"
#include "win/utf.hpp"

#include <ada.h>
#include <nlohmann/json.hpp>

namespace webshell {
namespace {

std::optional<ada::url_aggregator> parse(std::string_view text) {
    // The parser takes valid UTF-8 only; a lossy round trip changes anything else.
    if (win::to_utf8(win::to_utf16(text)) != text) return std::nullopt;
    auto url = ada::parse<ada::url_aggregator>(text);
    if (!url) return std::nullopt;
    return std::move(*url);
}

// Exactly the URLs the web view's resource filter hands to the shell. The
// scheme is tested on its own: a blob: URL over the local origin has that
// origin too, but its document is not the shell's.
bool served(const ada::url_aggregator& url) {
    return url.type == ada::scheme::HTTP && !url.has_credentials() && url.get_origin() == local_origin;
}

}  // namespace

std::string origin_of(std::string_view url) {
    const auto parsed = parse(url);
    return parsed ? parsed->get_origin() : std::string("null");
}

std::optional<std::string> local_request_path(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed || !served(*parsed)) return std::nullopt;
    return std::string(parsed->get_pathname());
}

bool is_local_document(std::string_view url) {
    const auto parsed = parse(url);
    return parsed && served(*parsed);
}

std::string caller_origin(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed) return "null";
    if (served(*parsed)) return std::string(local_origin);
    std::string origin = parsed->get_origin();
    // A document the shell does not serve never speaks for the local origin
    // (one reached with a user name, a blob: document): the network or
    // another process may have written it.
    if (origin == local_origin) return "null";
    return origin;
}

std::optional<std::string> canonical_url(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed) return std::nullopt;
    return std::string(parsed->get_href());
}

std::string inject_invoke_key(std::string_view script, std::string_view key) {
    // A JSON string is a valid script string literal; with every non-ASCII
    // character escaped, U+2028/U+2029 and "</script>" cannot break out of it
    // either ("/" needs no escape in a script injected as text).
    const std::string literal = nlohmann::json(std::string(key)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string out(script);
    for (std::size_t at = out.find(invoke_key_placeholder); at != std::string::npos;
         at = out.find(invoke_key_placeholder, at + literal.size()))
        out.replace(at, invoke_key_placeholder.size(), literal);
    return out;
}

std::string response_headers(std::string_view content_type) {
    // A header value cannot hold a line break; anything after one is dropped.
    content_type = content_type.substr(0, content_type.find_first_of("\r\n"));
    if (content_type.empty()) content_type = "application/octet-stream";
    return "Content-Type: " + std::string(content_type);
}

}  // namespace webshell
