#include "engine/elevation.hpp"

#include "webshell/app_handle.hpp"
#include "win/handle.hpp"
#include "win/os_error.hpp"

#include <windows.h>
#include <shellapi.h>

#include <expected>
#include <vector>

namespace engine {

bool is_running_as_admin() {
    win::unique_token token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &returned)) return false;
    return elevation.TokenIsElevated != 0;
}

namespace {

std::expected<std::wstring, DWORD> own_executable_path() {
    // GetModuleFileNameW truncates silently; grow until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(::GetLastError());
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return std::unexpected(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string relaunch_as_admin() {
    auto exe = own_executable_path();
    if (!exe) return win::os_error_text(exe.error());
    // The wide call hands the path over unchanged, whatever characters it holds.
    ::ShellExecuteW(nullptr, L"runas", exe->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Whether the user agreed or not, this instance is done: the elevated one
    // (if any) takes over from a fresh start.
    webshell::end_process(0);
}

}  // namespace engine
