#include "update/temp_path.hpp"

#include "win/os_error.hpp"

#include <windows.h>

namespace update {

std::expected<std::wstring, std::string> temp_folder() {
    // GetTempPath2W (a per-user folder also for SYSTEM processes) exists only
    // on newer systems; older ones and Wine have GetTempPathW alone.
    using temp_path_fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    temp_path_fn get_temp_path = ::GetTempPathW;
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
        if (FARPROC found = ::GetProcAddress(kernel, "GetTempPath2W")) {
            get_temp_path = reinterpret_cast<temp_path_fn>(reinterpret_cast<void*>(found));
        }
    }
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = get_temp_path(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return std::unexpected(win::last_error_text());
    return std::wstring(buffer, length);
}

}  // namespace update
