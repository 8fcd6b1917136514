/*
 * Checks that win::unique_handle closes its handle exactly once, when the owner it was moved to
 * leaves scope, and that an empty win::unique_file holds INVALID_HANDLE_VALUE.
 */
#include "win/handle.hpp"

#include <gtest/gtest.h>

namespace {

// GetHandleInformation succeeds only on an open handle.
bool is_open(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != 0;
}

TEST(Handle, ClosesOnceAndMoves) {
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        win::unique_handle a(raw);
        win::unique_handle b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_TRUE(b.valid());
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));
}

TEST(Handle, FileHandleEmptyIsInvalidHandleValue) {
    win::unique_file none(::CreateFileW(L"C:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(none.valid());
    win::unique_file file;
    EXPECT_EQ(file.get(), INVALID_HANDLE_VALUE);
}

}  // namespace
