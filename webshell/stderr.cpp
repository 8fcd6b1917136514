#include "webshell/stderr.hpp"

#include <windows.h>

#include <string>

namespace webshell {

void write_stderr_line(std::string_view line) noexcept {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    try {
        // One write, so that lines from several threads do not interleave.
        std::string text(line);
        text += '\n';
        ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } catch (...) {
        // Out of memory: the line and its end apart.
        ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        ::WriteFile(err, "\n", 1, &written, nullptr);
    }
}

}  // namespace webshell
