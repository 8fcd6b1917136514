#pragma once
// Starting the program (or a test host) as a child and finding its windows.
#include "win/handle.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell_test {

// A build path (a Unix path under Wine) as Windows sees it.
inline std::wstring windows_path(std::string unix_path) {
    for (char& c : unix_path)
        if (c == '/') c = '\\';
    return L"Z:" + win::to_utf16(unix_path);
}

class Child {
public:
    // Starts `exe` with `args`; standard error goes to a pipe read by stderr_text().
    static std::optional<Child> start(const std::wstring& exe, const std::wstring& args = L"") {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read_end = nullptr, write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
        ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{sizeof(si)};
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdError = write_end;
        si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdInput = nullptr;
        std::wstring command = L"\"" + exe + L"\" " + args;
        PROCESS_INFORMATION pi{};
        const BOOL ok = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        ::CloseHandle(write_end);
        if (!ok) {
            ::CloseHandle(read_end);
            return std::nullopt;
        }
        ::CloseHandle(pi.hThread);
        Child child;
        child.process_.reset(pi.hProcess);
        child.pid_ = pi.dwProcessId;
        child.stderr_.reset(read_end);
        return child;
    }

    Child(Child&&) noexcept = default;
    ~Child() {
        if (process_ && running()) ::TerminateProcess(process_.get(), 1);
    }

    [[nodiscard]] DWORD pid() const { return pid_; }
    [[nodiscard]] bool running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // The exit code, or nothing when the child still runs after `timeout`.
    [[nodiscard]] std::optional<DWORD> wait(std::chrono::milliseconds timeout) const {
        if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // Everything the child wrote to standard error (after it ended).
    [[nodiscard]] std::string stderr_text() {
        std::string text;
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(stderr_.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
        return text;
    }

    // A top-level window of the child with this class (and title, if given).
    [[nodiscard]] HWND find_window(const wchar_t* class_name, bool visible_only = false) const {
        struct Search {
            DWORD pid;
            const wchar_t* class_name;
            bool visible_only;
            HWND found;
        } search{pid_, class_name, visible_only, nullptr};
        ::EnumWindows(
            [](HWND hwnd, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                DWORD pid = 0;
                ::GetWindowThreadProcessId(hwnd, &pid);
                wchar_t name[64]{};
                ::GetClassNameW(hwnd, name, 64);
                if (pid == s->pid && std::wstring(name) == s->class_name && (!s->visible_only || ::IsWindowVisible(hwnd))) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    [[nodiscard]] HWND wait_for_window(const wchar_t* class_name, bool visible_only = false,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until && running()) {
            if (HWND hwnd = find_window(class_name, visible_only)) return hwnd;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return find_window(class_name, visible_only);
    }

private:
    Child() = default;
    win::unique_process process_;
    win::unique_handle stderr_;
    DWORD pid_ = 0;
};

// Waits until `condition()` holds, or `timeout` passes; its last value.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// The icons in Wine's fallback notification area: with no tray on the X
// display, Wine draws one "Wine System Tray" window holding a child window
// per icon, in its own explorer process.
inline std::vector<HWND> wine_tray_icon_windows() {
    std::vector<HWND> icons;
    for (HWND tray = ::FindWindowExW(nullptr, nullptr, L"__winex11_standalone_tray", nullptr); tray;
         tray = ::FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr))
        for (HWND icon = ::FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon;
             icon = ::FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
            icons.push_back(icon);
    return icons;
}

// An icon window that was not among `before`, waited for; null when none came.
inline HWND wait_for_new_tray_icon(const std::vector<HWND>& before,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HWND found = nullptr;
    eventually(
        [&] {
            for (HWND icon : wine_tray_icon_windows())
                if (std::find(before.begin(), before.end(), icon) == before.end()) found = icon;
            return found != nullptr;
        },
        timeout);
    return found;
}

// Saves the X screen as a PNG under test-artifacts/shell/ (a Unix program,
// started from inside Wine). Wine does not wait for a Unix child, so the
// picture is written under a temporary name, renamed when done, and waited for.
inline bool save_screenshot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let the windows paint
    const std::string dir = std::string(CORVINDLE_SOURCE_DIR) + "/test-artifacts/shell";
    const std::string target = dir + "/" + name;
    const std::wstring windows_target = windows_path(target);
    ::DeleteFileW(windows_target.c_str());
    std::wstring command = win::to_utf16("/bin/sh -c \"mkdir -p '" + dir + "' && xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '" +
                                         target + ".part' && mv '" + target + ".part' '" + target + "'\"");
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return eventually([&] { return ::GetFileAttributesW(windows_target.c_str()) != INVALID_FILE_ATTRIBUTES; },
                      std::chrono::seconds(20));
}

}  // namespace shell_test
