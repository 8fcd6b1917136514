/*
 * Checks that update::status_text turns an HTTP status code into the code followed by its
 * registered reason phrase, and that any other code gets the code followed by "<unknown status
 * code>".
 */
#include "update/status_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UpdateStatusText, RegisteredPhraseOrUnknown) {
    // The registered codes come from each of the five classes, and the unknown ones include zero
    // and codes above the range.
    const std::pair<int, const char*> cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {203, "203 Non-Authoritative Information"},
        {226, "226 IM Used"},
        {308, "308 Permanent Redirect"},
        {404, "404 Not Found"},
        {413, "413 Content Too Large"},
        {422, "422 Unprocessable Content"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        // Registered as unused, or never registered.
        {306, "306 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
        {0, "0 <unknown status code>"},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets one wrong phrase still report every other row of the
    // table.
    for (const auto& [code, text] : cases) EXPECT_EQ(update::status_text(code), text);
}

}  // namespace
