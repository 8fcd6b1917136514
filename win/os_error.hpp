#pragma once
#include <windows.h>

#include <string>

namespace win {

// "{system message, trailing white space removed} (os error N)". The message
// is the system's own, in the language Windows picks.
[[nodiscard]] std::string os_error_text(DWORD code);

// The same for GetLastError().
[[nodiscard]] std::string last_error_text();

}  // namespace win
