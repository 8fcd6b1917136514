#include "win/os_error.hpp"

#include <gtest/gtest.h>

namespace {

// The system's own words differ between Windows, its languages and Wine:
// only the shape and the code are checked.
TEST(OsError, SystemMessageThenCode) {
    for (DWORD code : {2u, 3u, 5u, 32u, 183u}) {
        const std::string text = win::os_error_text(code);
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(tail)) << text;
        const std::string message = text.substr(0, text.size() - tail.size());
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back()))) << text;
    }
}

TEST(OsError, CodeWithoutSystemMessageHasFallback) {
    // Wine has no message for 740; a code no system knows shows the same path.
    for (DWORD code : {740u, 0x2FFFFFFu}) {
        const std::string text = win::os_error_text(code);
        EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
        EXPECT_FALSE(text.starts_with(" ")) << text;
    }
}

TEST(OsError, LastError) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(win::last_error_text().ends_with(" (os error 2)"));
}

}  // namespace
