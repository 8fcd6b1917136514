#pragma once
// UTF-16 (Windows) ⇄ UTF-8 (everything else in the program).
#include <string>
#include <string_view>

namespace win {

// Lossy: each unpaired surrogate becomes U+FFFD; everything else is exact.
[[nodiscard]] std::string to_utf8(std::wstring_view text);

// Exact for valid UTF-8; an invalid byte sequence becomes U+FFFD.
[[nodiscard]] std::wstring to_utf16(std::string_view text);

}  // namespace win
