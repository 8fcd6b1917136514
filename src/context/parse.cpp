/*
 * Parses the context's URL and semantic version by hand, returning std::expected with an error
 * message instead of throwing. parse_url splits the text into scheme, authority and path, then the
 * authority into host and port. parse_semver cuts off build metadata, then the pre-release part,
 * and splits the rest into three numbers. The helpers test characters as ASCII, independent of the
 * locale.
 */
#include "context/parse.hpp"

#include <charconv>

namespace context {

namespace {

// Bytes above 0x7F, as in UTF-8 text, count as neither letter nor digit.
bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// Host names and IPv4 addresses: letters, digits, "-" and ".". Enough for
// the addresses this program configures; IPv6 literals are not accepted.
bool valid_host(std::string_view host) noexcept {
    if (host.empty()) return false;
    for (char c : host)
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.') return false;
    return true;
}

// The checks run in order: empty, non-digit, leading zero, then conversion. Since only digits
// reach from_chars, it fails only past the uint64 range, e.g. "18446744073709551616". A lone "0"
// passes because its size is 1.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, std::string_view what) {
    if (part.empty()) return std::unexpected("empty " + std::string(what) + " version number");
    for (char c : part)
        if (!is_digit(c)) return std::unexpected("invalid character in " + std::string(what) + " version number");
    if (part.size() > 1 && part.front() == '0')
        return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return std::unexpected("value of " + std::string(what) + " version number is too large");
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a
// pre-release part without leading zeros.
std::expected<void, std::string> check_identifiers(std::string_view part, bool numeric_rule, std::string_view what) {
    // Takes one dot-separated identifier at a time. "a..b" and "a." yield an empty segment and
    // fail. With numeric_rule, "rc.01" fails on "01", while build metadata, with the rule off,
    // accepts it.
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = part.find('.', start);
        const std::string_view id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
        bool all_digits = true;
        for (char c : id) {
            if (!is_alpha(c) && !is_digit(c) && c != '-')
                return std::unexpected("unexpected character in " + std::string(what));
            all_digits = all_digits && is_digit(c);
        }
        if (numeric_rule && all_digits && id.size() > 1 && id.front() == '0')
            return std::unexpected("invalid leading zero in " + std::string(what) + " identifier");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

std::expected<webshell::Url, std::string> parse_url(std::string_view text) {
    const std::size_t colon = text.find(':');
    // A missing colon or one at position 0 rejects the text, so the scheme below always has a
    // first character.
    if (colon == std::string_view::npos || colon == 0) return std::unexpected(std::string("relative URL without a base"));
    const std::string_view scheme = text.substr(0, colon);
    if (!is_alpha(scheme.front())) return std::unexpected(std::string("invalid scheme"));
    for (char c : scheme)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected(std::string("invalid scheme"));
    // substr clamps at the end of the text, so "http:/" compares "/" with "//" and fails. On
    // success, colon + 3 is at most the size.
    if (text.substr(colon + 1, 2) != "//") return std::unexpected(std::string("URL has no host"));

    const std::string_view rest = text.substr(colon + 3);
    const std::size_t path_at = rest.find('/');
    const std::string_view authority = rest.substr(0, path_at);
    const std::string_view path = path_at == std::string_view::npos ? std::string_view("/") : rest.substr(path_at);
    if (authority.find('@') != std::string_view::npos) return std::unexpected(std::string("user info is not supported"));
    if (path.find_first_of("?#") != std::string_view::npos)
        return std::unexpected(std::string("query and fragment are not supported"));

    webshell::Url url;
    url.scheme = lowered(scheme);
    url.path = std::string(path);
    url.text = std::string(text);

    // The last colon splits off the port, since bracketed IPv6 hosts are not accepted.
    // "localhost:1420" gives host "localhost" and port "1420". Without a colon the whole authority
    // is the host, and "host:" leaves the port unset.
    const std::size_t port_at = authority.rfind(':');
    const std::string_view host = authority.substr(0, port_at);
    if (!valid_host(host)) return std::unexpected(std::string(host.empty() ? "empty host" : "invalid domain character"));
    url.host = lowered(host);
    if (port_at != std::string_view::npos) {
        const std::string_view port = authority.substr(port_at + 1);
        if (!port.empty()) {
            unsigned value = 0;
            // from_chars takes no sign or blanks, so "+80" and "80 " fail the full-length test.
            // Values above 65535 fail too.
            const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
                return std::unexpected(std::string("invalid port number"));
            url.port = static_cast<std::uint16_t>(value);
        }
    }
    return url;
}

std::expected<webshell::SemVer, std::string> parse_semver(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    std::string_view core = text;
    std::string_view build;
    std::string_view pre;
    // Build metadata is cut off first, so a dash inside it starts no pre-release: "1.0.0+b-7" has
    // build "b-7" and core "1.0.0". The first dash left then starts the pre-release.
    if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (auto ok = check_identifiers(build, false, "build metadata"); !ok) return std::unexpected(ok.error());
    }
    if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (auto ok = check_identifiers(pre, true, "pre-release"); !ok) return std::unexpected(ok.error());
    }

    const std::size_t dot1 = core.find('.');
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
    if (dot1 == std::string_view::npos || dot2 == std::string_view::npos || core.find('.', dot2 + 1) != std::string_view::npos)
        return std::unexpected(std::string("expected major.minor.patch"));

    webshell::SemVer version;
    auto major = parse_number(core.substr(0, dot1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(core.substr(dot2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    version.pre = std::string(pre);
    version.build = std::string(build);
    return version;
}

}  // namespace context
