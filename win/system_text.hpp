#pragma once
// Texts that the system writes into a caller's buffer, whatever their length.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>

namespace win {

// Calls `fill(buffer, size)` until the text fits. `fill` has the form most
// such calls share (GetEnvironmentVariableW, GetSystemDirectoryW,
// GetFullPathNameW): it answers the length it wrote, terminator not counted,
// when the buffer was large enough; the size it needs, terminator counted,
// when not; and 0 on failure or for an empty text, told apart by the thread's
// error code, which is cleared before each call (Wine leaves an old one set
// on success).
template <typename Fill>
[[nodiscard]] std::expected<std::wstring, DWORD> sized_text(Fill fill) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) {
            if (const DWORD error = ::GetLastError(); error != ERROR_SUCCESS) return std::unexpected(error);
            return std::wstring();
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.assign(length, L'\0');
    }
}

// The variable's value (empty when it is set to the empty text), or none when
// it is not set.
[[nodiscard]] std::optional<std::wstring> environment_variable(const wchar_t* name);

// The full path of the running program, or the OS error code.
[[nodiscard]] std::expected<std::wstring, DWORD> module_path();

}  // namespace win
