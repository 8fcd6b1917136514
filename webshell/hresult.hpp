#pragma once
// An HRESULT in the shell's failure texts: "0x80004005".
#include <windows.h>

#include <cstdio>
#include <string>

namespace webshell {

[[nodiscard]] inline std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace webshell
