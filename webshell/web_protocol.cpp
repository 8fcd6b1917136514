#include "webshell/web_protocol.hpp"

#include "webshell/bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace webshell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
    const auto colon = uri.find("://");
    if (colon == std::string_view::npos) return "null";
    const std::string scheme = lower(uri.substr(0, colon));
    if (scheme != "http" && scheme != "https") return "null";
    std::string_view rest = uri.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials are not part of the origin.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.empty()) return "null";
    std::string host = lower(rest);
    // The default port is not written in an origin. (An IPv6 host always
    // ends with "]", so a match is always the port.)
    const std::string default_port = scheme == "http" ? ":80" : ":443";
    if (host.ends_with(default_port)) host.resize(host.size() - default_port.size());
    return scheme + "://" + host;
}

std::optional<std::string> local_request_path(std::string_view url) {
    const std::string_view origin = local_origin;
    if (url.size() < origin.size() || lower(url.substr(0, origin.size())) != origin) return std::nullopt;
    std::string_view rest = url.substr(origin.size());
    // "http://corvindle.localhost.example/" or ":8080/" is another origin.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty()) return std::string("/");
    return std::string(rest);
}

bool is_local_document(std::string_view url) { return local_request_path(url).has_value(); }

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
