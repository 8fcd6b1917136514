/*
 * Reads the TokenElevation field of the current process's own token, answering nullopt if the
 * token cannot be opened or queried.
 */
#include "win/elevation.hpp"

#include "win/handle.hpp"

#include <windows.h>

namespace win {

std::optional<bool> process_elevation() {
    unique_token token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &returned)) return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

}  // namespace win
