/*
 * Table-driven tests of parse_url and parse_semver: each accepted input is checked field by field,
 * and each rejected input only for having no value. Both parsers return a result with has_value()
 * and error(), and error() appears in the message when an accepted case fails.
 */
#include "context/parse.hpp"

#include <gtest/gtest.h>

namespace {

// The cases show the scheme and host lowercased, a missing path becoming "/", and an empty port
// after the colon read as no port. Port 0 and 65535 are both accepted.
TEST(ParseUrl, AbsoluteAddresses) {
    const struct {
        std::string_view text;
        std::string_view scheme, host;
        std::optional<std::uint16_t> port;
        std::string_view path;
    } cases[] = {
        {"http://localhost:1420", "http", "localhost", 1420, "/"},
        {"HTTP://LocalHost:1420/", "http", "localhost", 1420, "/"},
        {"https://example.com/a/b", "https", "example.com", std::nullopt, "/a/b"},
        {"http://127.0.0.1:0", "http", "127.0.0.1", 0, "/"},
        {"http://host:65535/x", "http", "host", 65535, "/x"},
        {"http://host:", "http", "host", std::nullopt, "/"},
    };
    for (const auto& c : cases) {
        const auto url = context::parse_url(c.text);
        ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
        // text keeps the input exactly as written, even when scheme and host were lowercased.
        EXPECT_EQ(url->text, c.text);
    }
}

TEST(ParseUrl, RejectsWhatIsNotAnAbsoluteAddress) {
    // Rejected: no scheme, a scheme starting with a digit, a missing "//", an empty host, a port
    // above 65535 or with non-digits or a sign, user info, a space, a query, and a fragment.
    for (std::string_view text : {"", "localhost:1420", "/index.html", "://host", "1http://host", "http:host",
                                  "http://", "http://:80", "http://host:65536", "http://host:12a",
                                  "http://host:-1", "http://user@host", "http://ho st", "http://host/?q",
                                  "http://host/#f"}) {
        EXPECT_FALSE(context::parse_url(text).has_value()) << '"' << text << '"';
    }
}

// Pre-release and build parts are split at the first '-' and '+', and a hyphen inside a
// pre-release identifier is kept, as in "alpha-1". The largest 64-bit value is accepted as a major
// number.
TEST(ParseSemver, Versions) {
    const struct {
        std::string_view text;
        std::uint64_t major, minor, patch;
        std::string_view pre, build;
    } cases[] = {
        {"1.0.9", 1, 0, 9, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"10.20.30-rc.1+build.5", 10, 20, 30, "rc.1", "build.5"},
        {"1.2.3-alpha-1", 1, 2, 3, "alpha-1", ""},
        {"1.2.3+001", 1, 2, 3, "", "001"},  // build identifiers may have leading zeros
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto v = context::parse_semver(c.text);
        ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(ParseSemver, RejectsMalformedVersions) {
    // Rejected: too few or too many parts, a prefix, leading zeros in the core or in a numeric
    // pre-release identifier, empty pre-release or build parts, empty identifiers, '_',
    // surrounding spaces, and one above the largest 64-bit value, so an overflowing number fails
    // instead of wrapping.
    for (std::string_view text : {"", "1", "1.0", "1.0.9.0", "v1.0.9", "01.0.9", "1.00.9", "1.0.09", "1.0.9-",
                                  "1.0.9+", "1.0.9-01", "1.0.9-a..b", "1.0.9-a_b", " 1.0.9", "1.0.9 ", "1..9",
                                  "-1.0.9", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(context::parse_semver(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
