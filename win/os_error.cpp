#include "win/os_error.hpp"

#include "win/utf.hpp"

#include <cwctype>

namespace win {
namespace {

std::wstring system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 && code >= 12000 && code <= 12999) {
        // WinHTTP keeps its texts in its own module, not in the system table.
        if (HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll")) {
            length = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, winhttp, code, 0,
                                      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        }
    }
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    return text;
}

}  // namespace

std::string os_error_text(DWORD code) {
    std::string message = to_utf8(system_message(code));
    // Some codes have no message in the system's table (Wine has none for
    // 740, for one); the text must still say what happened.
    if (message.empty()) message = "Unknown error";
    return message + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return os_error_text(::GetLastError()); }

}  // namespace win
