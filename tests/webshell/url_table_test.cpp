// The shell's own URL decisions (local or not, the origin, the path it
// serves) over the web-platform tests' URL table that ships with the URL
// parser, read at run time: every http(s) row, as the row says it parses.
#include "webshell/bridge.hpp"
#include "webshell/web_protocol.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using json = nlohmann::json;

bool is_hex4(std::string_view s) {
    return s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The table holds inputs with unpaired UTF-16 surrogates (\uD800 alone),
// which a JSON reader that yields UTF-8 refuses. A browser turns each into
// U+FFFD before parsing a URL, so the rows' expectations are those of U+FFFD.
std::string with_lone_surrogates_replaced(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto unit = [&](std::size_t at) { return std::stoi(text.substr(at + 2, 4), nullptr, 16); };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        if (text[i + 1] != 'u' || !is_hex4(std::string_view(text).substr(i + 2))) {
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        const int u = unit(i);
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        const bool paired = high && i + 12 <= text.size() && text.compare(i + 6, 2, "\\u") == 0 &&
                            is_hex4(std::string_view(text).substr(i + 8)) && unit(i + 6) >= 0xDC00 && unit(i + 6) <= 0xDFFF;
        if (paired) {
            out.append(text, i, 12);
            i += 12;
        } else {
            out += high || low ? std::string("\\uFFFD") : text.substr(i, 6);
            i += 6;
        }
    }
    return out;
}

const json& rows() {
    static const json table = [] {
        std::ifstream in(CORVINDLE_URLTESTDATA, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(with_lone_surrogates_replaced(text.str()), nullptr, false);
    }();
    return table;
}

std::string field(const json& row, const char* name) { return row.value(name, std::string()); }

bool http_protocol(const std::string& protocol) { return protocol == "http:" || protocol == "https:"; }

// The scheme a failing input would have, as the parser reads it: leading
// controls and spaces, tabs and line breaks do not count.
bool starts_with_http_scheme(std::string input) {
    std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    std::size_t start = 0;
    while (start < input.size() && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
    std::string head = input.substr(start, 6);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head.starts_with("http:") || head.starts_with("https:");
}

TEST(UrlTable, TheTableIsReadAndHoldsHttpRows) {
    ASSERT_TRUE(rows().is_array()) << "cannot read " << CORVINDLE_URLTESTDATA;
    std::size_t http_rows = 0;
    for (const json& row : rows())
        if (row.is_object() && http_protocol(field(row, "protocol"))) ++http_rows;
    // A table that went missing or empty must not pass by testing nothing.
    EXPECT_GE(http_rows, 200u);
}

// Every URL of the table is another host's: never local, and its caller
// origin is its own origin as the row gives it.
TEST(UrlTable, AnHttpRowIsNeverLocalAndSpeaksForItsOwnOrigin) {
    for (const json& row : rows()) {
        if (!row.is_object() || row.value("failure", false) || !http_protocol(field(row, "protocol"))) continue;
        // The shell reads absolute URLs only: a row resolved against a base
        // is taken as its result.
        const std::string url = row.value("base", json()).is_null() ? field(row, "input") : field(row, "href");
        const std::string origin = row.contains("origin") ? field(row, "origin") : field(row, "protocol") + "//" + field(row, "host");
        EXPECT_EQ(webshell::origin_of(url), origin) << url;
        EXPECT_EQ(webshell::caller_origin(url), origin) << url;
        EXPECT_FALSE(webshell::is_local_document(url)) << url;
        EXPECT_EQ(webshell::local_request_path(url), std::nullopt) << url;
        EXPECT_EQ(webshell::canonical_url(url), field(row, "href")) << url;
    }
}

// Each http(s) row moved onto the shell's host, its user name, password,
// port, path, query and fragment kept: local exactly when it is plain http
// on the default port without a user name or password.
TEST(UrlTable, AnHttpRowOnTheLocalHostIsLocalExactlyWhenTheShellServesIt) {
    std::size_t local = 0, refused = 0;
    for (const json& row : rows()) {
        if (!row.is_object() || row.value("failure", false) || !http_protocol(field(row, "protocol"))) continue;
        const std::string protocol = field(row, "protocol"), user = field(row, "username"), password = field(row, "password"),
                          port = field(row, "port");
        std::string credentials = user + (password.empty() ? "" : ":" + password);
        if (!credentials.empty()) credentials += "@";
        const std::string url = protocol + "//" + credentials + "corvindle.localhost" + (port.empty() ? "" : ":" + port) +
                                field(row, "pathname") + field(row, "search") + field(row, "hash");

        const bool served = protocol == "http:" && port.empty() && user.empty() && password.empty();
        const std::string own_origin = protocol + "//corvindle.localhost" + (port.empty() ? "" : ":" + port);
        EXPECT_EQ(webshell::is_local_document(url), served) << url;
        EXPECT_EQ(webshell::local_request_path(url), served ? std::optional(field(row, "pathname")) : std::nullopt) << url;
        EXPECT_EQ(webshell::origin_of(url), own_origin) << url;
        // A document reached with credentials has the local origin but is not
        // the shell's: it gets no origin at all.
        const std::string caller = served ? std::string(webshell::local_origin)
                                   : own_origin == webshell::local_origin ? "null"
                                                                          : own_origin;
        EXPECT_EQ(webshell::caller_origin(url), caller) << url;
        ++(served ? local : refused);
    }
    EXPECT_GT(local, 100u);
    EXPECT_GT(refused, 20u);
}

// A row that fails to parse is no URL: nothing local, no origin.
TEST(UrlTable, AFailingHttpRowIsNoUrlForTheShell) {
    std::size_t failures = 0;
    for (const json& row : rows()) {
        // Only rows without a base: with one, the input might still parse alone.
        if (!row.is_object() || !row.value("failure", false) || !row.value("base", json()).is_null()) continue;
        const std::string input = field(row, "input");
        if (!starts_with_http_scheme(input)) continue;
        EXPECT_EQ(webshell::origin_of(input), "null") << input;
        EXPECT_EQ(webshell::caller_origin(input), "null") << input;
        EXPECT_FALSE(webshell::is_local_document(input)) << input;
        EXPECT_EQ(webshell::canonical_url(input), std::nullopt) << input;
        ++failures;
    }
    EXPECT_GT(failures, 100u);
}

}  // namespace
