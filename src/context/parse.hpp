#pragma once
// The two parses of the application context.
#include "webshell/config.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace context {

// An absolute URL with an authority: "scheme://host[:port][/path]". The
// scheme and host are kept in lower case; no user info, query or fragment.
[[nodiscard]] std::expected<webshell::Url, std::string> parse_url(std::string_view text);

// A semantic version "major.minor.patch[-pre][+build]": numbers without
// leading zeros, dot-separated identifiers of [0-9A-Za-z-].
[[nodiscard]] std::expected<webshell::SemVer, std::string> parse_semver(std::string_view text);

}  // namespace context
