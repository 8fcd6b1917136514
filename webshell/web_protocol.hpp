#pragma once
// The pure parts of the web-view host: addresses, origins, the invoke key in
// the core script.
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// "scheme://host[:port]" of an absolute http(s) URI, scheme and host in lower
// case; "null" for every other URI (as a browser writes an opaque origin).
[[nodiscard]] std::string origin_of(std::string_view uri);

// For a URL under the program's own origin: its path as written (still
// percent-encoded: the assets' serving rule decodes it), without query and
// fragment, "/" for an empty path. Nothing for a URL of any other origin.
[[nodiscard]] std::optional<std::string> local_request_path(std::string_view url);

// Whether the shell serves this document URL from its own origin: the one
// rule for the invoke key, the caller's origin and where the main frame may go.
[[nodiscard]] bool is_local_document(std::string_view url);

// The core script with its key placeholder replaced by the key as a script
// string literal.
[[nodiscard]] std::string inject_invoke_key(std::string_view script, std::string_view key);

// The headers of a page file's answer: one "Name: value" line.
[[nodiscard]] std::string response_headers(std::string_view content_type);

// The placeholder the core script holds where the key goes.
inline constexpr std::string_view invoke_key_placeholder = "__WEBSHELL_INVOKE_KEY__";

}  // namespace webshell
