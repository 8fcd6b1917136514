#pragma once
// What the shell's tests see of the desktop: the program (or a test host)
// started as a child and its windows, the icons of Wine's tray, screenshots,
// and waiting for a condition.
#include "tests/support/child_process.hpp"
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
        test_support::ChildOptions options;
        options.program = exe;
        options.error = test_support::Stream::pipe;
        auto process = test_support::ChildProcess::start(L"\"" + exe + L"\" " + args, options);
        if (!process) return std::nullopt;
        return Child(std::move(*process));
    }

    [[nodiscard]] DWORD pid() const { return process_.pid(); }
    [[nodiscard]] bool running() const { return process_.running(); }
    // The exit code, or nothing when the child still runs after `timeout`.
    [[nodiscard]] std::optional<DWORD> wait(std::chrono::milliseconds timeout) const { return process_.wait(timeout); }
    // Everything the child wrote to standard error (after it ended).
    [[nodiscard]] std::string stderr_text() { return process_.error().read_to_end(); }

    // A top-level window of the child with this class (and visible, if asked).
    [[nodiscard]] HWND find_window(const wchar_t* class_name, bool visible_only = false) const {
        struct Search {
            DWORD pid;
            const wchar_t* class_name;
            bool visible_only;
            HWND found;
        } search{pid(), class_name, visible_only, nullptr};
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
    explicit Child(test_support::ChildProcess process) : process_(std::move(process)) {}
    test_support::ChildProcess process_;  // ended with the child when still running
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
