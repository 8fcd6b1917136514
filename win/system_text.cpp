#include "win/system_text.hpp"

#include <vector>

namespace win {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    auto value = sized_text([name](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(name, buffer, size); });
    if (value) return std::move(*value);
    if (value.error() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
}

std::expected<std::wstring, DWORD> module_path() {
    // GetModuleFileNameW has a form of its own: it truncates silently and
    // answers the buffer's size; grow until the path fits (32767 units at most).
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(::GetLastError());
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return std::unexpected(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace win
