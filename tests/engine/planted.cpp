// Stands in for a program planted where a search by name would find it
// first: started at all, it leaves "<its own path>.ran" behind and succeeds.
#include <windows.h>

#include <string>

int wmain() {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::wstring marker = self + L".ran";
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return 0;
}
