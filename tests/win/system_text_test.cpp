#include "win/system_text.hpp"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// A system call of the usual buffer-and-size form, over a fixed text.
struct FakeCall {
    std::wstring text;
    DWORD error = ERROR_SUCCESS;  // set and 0 answered instead of the text
    int calls = 0;

    DWORD operator()(wchar_t* buffer, DWORD size) {
        ++calls;
        if (error != ERROR_SUCCESS) {
            ::SetLastError(error);
            return 0;
        }
        if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
};

TEST(SizedText, ReadsTextsOfEveryLength) {
    // Around the first buffer's size (MAX_PATH) and well past it.
    for (std::size_t length : {0u, 3u, 259u, 260u, 261u, 5000u, 32767u}) {
        FakeCall call{std::wstring(length, L'x')};
        const auto text = win::sized_text([&call](wchar_t* b, DWORD s) { return call(b, s); });
        ASSERT_TRUE(text) << length;
        EXPECT_EQ(*text, call.text) << length;
        EXPECT_LE(call.calls, 2) << length;
    }
}

TEST(SizedText, FailureCarriesTheCodeAndAStaleCodeIsNoFailure) {
    FakeCall failing{L"", ERROR_ACCESS_DENIED};
    const auto failed = win::sized_text([&failing](wchar_t* b, DWORD s) { return failing(b, s); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // An empty text answers 0 without touching the error code, which an
    // earlier call may have left set.
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    FakeCall empty{L""};
    const auto text = win::sized_text([&empty](wchar_t* b, DWORD s) { return empty(b, s); });
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->empty());
}

TEST(EnvironmentVariable, UnsetEmptyAndLongValues) {
    const wchar_t* name = L"CORVINDLE_TEST_VARIABLE";
    ASSERT_TRUE(::SetEnvironmentVariableW(name, nullptr) || ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(win::environment_variable(name), std::nullopt);

    ASSERT_TRUE(::SetEnvironmentVariableW(name, L""));
    EXPECT_EQ(win::environment_variable(name), std::wstring());

    const std::wstring long_value(3000, L'\u00e7');
    ASSERT_TRUE(::SetEnvironmentVariableW(name, long_value.c_str()));
    EXPECT_EQ(win::environment_variable(name), long_value);

    ::SetEnvironmentVariableW(name, nullptr);
}

TEST(ModulePath, IsThisProgramsFullPath) {
    const auto path = win::module_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with(L"\\win_tests.exe"));
    ASSERT_GE(path->size(), 3u);
    EXPECT_EQ((*path)[1], L':');
}

}  // namespace
