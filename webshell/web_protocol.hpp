#pragma once
// The pure parts of the web-view host: addresses, origins, the invoke key in
// the core script.
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// Addresses are read as the WHATWG URL Standard prescribes (the ada parser):
// what a browser makes of a URL is what the shell decides on.

// The origin of `url`: "scheme://host[:port]" for http(s) (and for a blob: URL
// over one), the default port left out; "null" for every other URL and for
// text that is no absolute URL.
[[nodiscard]] std::string origin_of(std::string_view url);

// For a URL the shell serves (is_local_document): its path as the parser
// writes it (still percent-encoded: the assets' serving rule decodes it),
// without query and fragment. Nothing for any other URL.
[[nodiscard]] std::optional<std::string> local_request_path(std::string_view url);

// Whether the shell serves this document URL from its own origin: scheme
// http, host corvindle.localhost, the default port, no user name or password.
// The one rule for the invoke key, the caller's origin and where the main
// frame may go.
[[nodiscard]] bool is_local_document(std::string_view url);

// The origin the bridge's checks see for a message from the document at
// `url`: the local origin for a document the shell serves, otherwise that
// URL's own origin, or "null" where that would pass for the local one.
[[nodiscard]] std::string caller_origin(std::string_view url);

// `url` as the parser serialises it; nothing for text that is no absolute URL.
[[nodiscard]] std::optional<std::string> canonical_url(std::string_view url);

// The core script with its key placeholder replaced by the key as a script
// string literal.
[[nodiscard]] std::string inject_invoke_key(std::string_view script, std::string_view key);

// The headers of a page file's answer: one "Name: value" line.
[[nodiscard]] std::string response_headers(std::string_view content_type);

// The placeholder the core script holds where the key goes.
inline constexpr std::string_view invoke_key_placeholder = "__WEBSHELL_INVOKE_KEY__";

}  // namespace webshell
