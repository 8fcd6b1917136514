// The program and its start-up as child processes under Wine + Xvfb: the
// missing-runtime dialog of Corvindle.exe, start-up faults, and the close and
// tray behaviour on the real window (tray-window-host: the program without its
// web view, which Wine cannot run).
#include "desktop.hpp"
#include "exit_hold.h"
#include "tray_host_signals.hpp"
#include "webshell/tray.hpp"
#include "webshell/window.hpp"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell_test::Child;
using shell_test::eventually;

const std::filesystem::path data_folder = L"C:\\ProgramData\\Corvindle_WebView2_Data";

std::wstring host(const char* name) { return shell_test::windows_path(std::string(TEST_HOST_DIR) + "/" + name); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The message box of the child: Wine's and Windows' dialog class.
HWND wait_for_dialog(const Child& child) { return child.wait_for_window(L"#32770", true); }

void click_ok(HWND dialog) {
    HWND ok = ::GetDlgItem(dialog, IDOK);
    if (!ok) ok = ::GetDlgItem(dialog, IDCANCEL);
    ::PostMessageW(ok, BM_CLICK, 0, 0);
}

// --- Corvindle.exe on a machine without the WebView2 runtime ---------------

void expect_runtime_dialog_then_101(const char* screenshot) {
    auto child = Child::start(shell_test::windows_path(CORVINDLE_EXE));
    ASSERT_TRUE(child);
    HWND dialog = wait_for_dialog(*child);
    ASSERT_NE(dialog, nullptr) << "no dialog about the missing runtime";
    wchar_t title[128]{};
    ::GetWindowTextW(dialog, title, 128);
    EXPECT_STREQ(title, L"Corvindle Setup");
    // The dialog names the download address.
    std::wstring text;
    ::EnumChildWindows(
        dialog,
        [](HWND child_window, LPARAM lp) -> BOOL {
            wchar_t buffer[1024]{};
            ::GetWindowTextW(child_window, buffer, 1024);
            *reinterpret_cast<std::wstring*>(lp) += buffer;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    EXPECT_NE(text.find(L"WebView2"), std::wstring::npos);
    EXPECT_NE(text.find(L"https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::wstring::npos);
    if (screenshot) shell_test::save_screenshot(screenshot);

    EXPECT_EQ(child->find_window(webshell::tray_window_class_name), nullptr) << "a tray icon before the window";
    EXPECT_EQ(child->find_window(webshell::window_class_name, true), nullptr) << "an empty window behind the dialog";
    EXPECT_EQ(child->wait(1s), std::nullopt) << "ended before the dialog was closed";

    click_ok(dialog);
    EXPECT_EQ(child->wait(20s), std::optional<DWORD>(101));
    EXPECT_EQ(child->find_window(webshell::tray_window_class_name), nullptr);
}

TEST(CorvindleWithoutRuntime, ShowsTheDialogCreatesTheDataFolderAndEndsWith101) {
    std::error_code ec;
    std::filesystem::remove_all(data_folder, ec);
    expect_runtime_dialog_then_101("runtime-missing-dialog.png");
    EXPECT_TRUE(std::filesystem::is_directory(data_folder));
}

TEST(CorvindleWithoutRuntime, AFileInPlaceOfTheDataFolderDoesNotStopStartUp) {
    std::error_code ec;
    std::filesystem::remove_all(data_folder, ec);
    { std::ofstream(data_folder) << "in the way"; }
    expect_runtime_dialog_then_101(nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(data_folder));
    std::filesystem::remove(data_folder, ec);
}

// --- DLLs beside the program ----------------------------------------------

// A copy of Corvindle.exe in a folder of its own, with DLLs of the system's
// names planted beside it, and a stand-in WebView2 runtime registered for the
// machine (Wine's processes are elevated, and an elevated one takes no
// per-user runtime): the program gets as far as creating the web view (window "main",
// the invoke key, the runtime's entry point) and fails there.
class PlantedDlls : public ::testing::Test {
protected:
    static constexpr const wchar_t* planted[] = {L"bcrypt.dll", L"crypt32.dll", L"dwmapi.dll", L"winhttp.dll", L"wintrust.dll"};
    const std::wstring runtime_key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path stand_in = fs::path(host("stand-in.dll"));
        root_ = fs::temp_directory_path() / "corvindle-planted";
        std::error_code ec;
        fs::remove_all(root_, ec);
        program_dir_ = root_ / "Downloads";
        runtime_dir_ = root_ / "EdgeWebView" / "140.0.0.1";
        fs::create_directories(program_dir_);
        fs::create_directories(runtime_dir_ / "EBWebView" / "x64");
        fs::copy_file(fs::path(shell_test::windows_path(CORVINDLE_EXE)), program_dir_ / "Corvindle.exe");
        for (const wchar_t* name : planted) fs::copy_file(stand_in, program_dir_ / name);
        fs::copy_file(stand_in, runtime_dll());

        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, runtime_key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::wstring folder = runtime_dir_.wstring();
        ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    void TearDown() override {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, runtime_key.c_str(), KEY_WOW64_32KEY, 0);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path runtime_dll() const { return runtime_dir_ / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"; }
    static std::wstring marker_text(const std::filesystem::path& marker) {
        std::ifstream in(marker, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }

    std::filesystem::path root_, program_dir_, runtime_dir_;
};

TEST_F(PlantedDlls, AreNeverLoadedAndTheRuntimeIsLoadedByItsPathUpToTheCreationFailure) {
    auto child = Child::start((program_dir_ / "Corvindle.exe").wstring());
    ASSERT_TRUE(child);
    const auto code = child->wait(30s);
    for (const wchar_t* name : planted) {
        auto marker = program_dir_ / name;
        marker += L".loaded";
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the program loaded the planted " << marker.string();
    }
    // A planted DLL that was loaded in place of the system's can stop the
    // program before its end: not waited for.
    ASSERT_TRUE(code) << "the program did not end";
    const std::string err = child->stderr_text();
    EXPECT_EQ(code, std::optional<DWORD>(101)) << err;
    EXPECT_NE(err.find("failed to setup app: failed to create the WebView2 environment: 0x80004005"), std::string::npos) << err;
    // The runtime was reached, and handed the program's profile folder.
    auto runtime_marker = runtime_dll();
    runtime_marker += L".loaded";
    ASSERT_TRUE(std::filesystem::exists(runtime_marker)) << err;
    EXPECT_EQ(marker_text(runtime_marker), L"C:\\ProgramData\\Corvindle_WebView2_Data");
}

// --- Start-up faults ----------------------------------------------------

TEST(StartupFault, AFaultingContextBuilderEndsWith101AndOneLineOfTheShellWithoutAWindow) {
    struct Case {
        const wchar_t* how;
        const char* fault_line_start;  // the fault's own report
    };
    for (const Case c : {Case{L"throw", "start-up thread faulted: no context today"},
                         Case{L"context", "application context: "}}) {
        auto child = Child::start(host("startup-fault-host.exe"), c.how);
        ASSERT_TRUE(child);
        const auto code = child->wait(20s);
        const std::string err = child->stderr_text();
        EXPECT_EQ(code, std::optional<DWORD>(101));
        const auto lines = lines_of(err);
        ASSERT_EQ(lines.size(), 2u) << err;
        EXPECT_EQ(lines[0].rfind(c.fault_line_start, 0), 0u) << err;
        EXPECT_EQ(lines[1], "the generated application context failed during its creation");
        EXPECT_EQ(child->find_window(webshell::window_class_name), nullptr);
    }
}

// --- Window "main" and the tray -----------------------------------------

class TrayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        icons_before_ = shell_test::wine_tray_icon_windows();
        auto started = Child::start(host("tray-window-host.exe"));
        ASSERT_TRUE(started);
        child_.emplace(std::move(*started));
        main_ = child_->wait_for_window(webshell::window_class_name, true);
        ASSERT_NE(main_, nullptr) << "window main did not appear";
        tray_ = child_->wait_for_window(webshell::tray_window_class_name);
        ASSERT_NE(tray_, nullptr) << "no tray icon";
        echo_reply_.reset(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(echo_reply_);
        menu_made_.reset(::OpenEventW(SYNCHRONIZE, FALSE, shell_test::menu_made_event(child_->pid()).c_str()));
        ASSERT_TRUE(menu_made_);
        menu_seen_mapping_.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, shell_test::menu_seen_mapping(child_->pid()).c_str()));
        ASSERT_TRUE(menu_seen_mapping_);
        menu_seen_.reset(static_cast<const shell_test::MenuSeen*>(
            ::MapViewOfFile(menu_seen_mapping_.get(), FILE_MAP_READ, 0, 0, sizeof(shell_test::MenuSeen))));
        ASSERT_TRUE(menu_seen_);
    }

    // Whether the child has made a menu window since this was last asked.
    bool menu_made(std::chrono::milliseconds timeout = 5s) const {
        return ::WaitForSingleObject(menu_made_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }

    bool visible() const { return ::IsWindowVisible(main_) != FALSE; }

    void close_main() {
        ::SendMessageW(main_, WM_CLOSE, 0, 0);
        ASSERT_TRUE(eventually([&] { return !visible(); }));
    }

    void tray_callback(UINT mouse_message) {
        if (mouse_message == WM_RBUTTONUP) ::SetCursorPos(640, 400);  // the menu opens at the cursor
        ::PostMessageW(tray_, webshell::tray_callback_message, 1, mouse_message);
    }

    // Returns once the child has handled everything posted to it so far: a
    // posted echo comes back only after the messages before it (a sent one
    // would be handled ahead of them).
    void settle() {
        const LPARAM token = ++echoes_ << 1;
        ASSERT_TRUE(::PostMessageW(tray_, shell_test::echo_message(), reinterpret_cast<WPARAM>(echo_reply_.get()), token));
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            MSG msg;
            while (::PeekMessageW(&msg, echo_reply_.get(), 0, 0, PM_REMOVE))
                if (msg.message == shell_test::echo_message() && msg.lParam == (token | 1)) return;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
        FAIL() << "the host did not answer the echo";
    }

    HWND menu() const { return child_->find_window(L"#32768", true); }

    void dismiss_menu() {
        HWND popup = menu();
        if (!popup) return;
        ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        ::PostMessageW(popup, WM_KEYUP, VK_ESCAPE, 0);
        if (!eventually([&] { return menu() == nullptr; }, 2s)) {
            ::PostMessageW(main_, WM_CANCELMODE, 0, 0);
            ::PostMessageW(tray_, WM_CANCELMODE, 0, 0);
        }
        ASSERT_TRUE(eventually([&] { return menu() == nullptr; })) << "the tray menu stayed open";
    }

    struct DestroyWindow {
        void operator()(HWND window) const { ::DestroyWindow(window); }
    };
    struct UnmapView {
        void operator()(const void* view) const { ::UnmapViewOfFile(view); }
    };
    std::optional<Child> child_;
    HWND main_ = nullptr;
    HWND tray_ = nullptr;
    std::unique_ptr<std::remove_pointer_t<HWND>, DestroyWindow> echo_reply_;
    win::unique_handle menu_made_;
    win::unique_handle menu_seen_mapping_;
    std::unique_ptr<const shell_test::MenuSeen, UnmapView> menu_seen_;  // read once menu_made() said so
    LPARAM echoes_ = 0;
    std::vector<HWND> icons_before_;
};

TEST_F(TrayWindow, MainOpensCentredAt820By560WithoutFrameAndWithItsTitle) {
    RECT client{}, outer{};
    ::GetClientRect(main_, &client);
    ::GetWindowRect(main_, &outer);
    EXPECT_EQ(client.right - client.left, 820);
    EXPECT_EQ(client.bottom - client.top, 560);
    EXPECT_EQ(outer.right - outer.left, 820) << "a frame of the system";
    const LONG style = ::GetWindowLongW(main_, GWL_STYLE);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
    MONITORINFO mi{sizeof(mi)};
    ::GetMonitorInfoW(::MonitorFromWindow(main_, MONITOR_DEFAULTTOPRIMARY), &mi);
    EXPECT_NEAR((outer.left + outer.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
    wchar_t title[64]{};
    ::GetWindowTextW(main_, title, 64);
    EXPECT_STREQ(title, L"Corvindle Setup");
    shell_test::save_screenshot("window-main.png");
}

TEST_F(TrayWindow, CloseHidesTheWindowAndTheProgramKeepsRunning) {
    close_main();
    EXPECT_TRUE(::IsWindow(main_));
    EXPECT_EQ(child_->wait(500ms), std::nullopt);
    EXPECT_NE(child_->find_window(webshell::tray_window_class_name), nullptr);
    close_main();  // a second close of the hidden window: still hidden, still running
    EXPECT_EQ(child_->wait(300ms), std::nullopt);
}

TEST_F(TrayWindow, PressRightClickDoubleClickAndMoveDoNotShowTheWindow) {
    close_main();
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_MBUTTONDOWN, WM_MBUTTONUP,
                         WM_RBUTTONDOWN, WM_RBUTTONUP}) {
        tray_callback(message);
        settle();
        if (message == WM_RBUTTONUP) {
            ASSERT_TRUE(menu_made()) << "the right button opens the menu";
            // With no window of the program in front, the tray's own window
            // owns the menu and is brought there, or the menu would stay
            // open when the user clicks elsewhere.
            const shell_test::MenuSeen seen = *menu_seen_;
            EXPECT_EQ(seen.owner, shell_test::handle_value(tray_));
            EXPECT_EQ(seen.foreground, shell_test::handle_value(tray_));
            shell_test::save_screenshot("tray-menu.png");
            dismiss_menu();
        } else {
            EXPECT_FALSE(menu_made(0ms)) << "message " << message << " opened the menu";
        }
        EXPECT_FALSE(visible()) << "message " << message;
    }
    EXPECT_EQ(child_->wait(200ms), std::nullopt);
}

TEST_F(TrayWindow, ALeftReleaseShowsAndFocusesTheWindowAndOpensTheMenu) {
    close_main();
    tray_callback(WM_LBUTTONUP);
    ASSERT_TRUE(eventually([&] { return visible(); })) << "not shown";
    ASSERT_TRUE(menu_made()) << "the left button opens the menu too";
    // The window was in front when the menu opened, and the menu is its own,
    // so it keeps the focus it was given. Seen by the host as the menu was
    // made: what Wine makes of the X server's focus events later is not the
    // program's (tray_host_signals.hpp).
    const shell_test::MenuSeen seen = *menu_seen_;
    EXPECT_EQ(seen.foreground, shell_test::handle_value(main_)) << "not focused when the menu opened";
    EXPECT_EQ(seen.owner, shell_test::handle_value(main_)) << "the menu is not the window's";
    dismiss_menu();
    EXPECT_TRUE(visible());
}

TEST_F(TrayWindow, MenuItemsShowQuitAndUnknownIdsChangeNothing) {
    close_main();
    // Unknown command ids: nothing.
    for (UINT id : {0u, 1u, webshell::tray_first_command + 2, webshell::tray_first_command + 100}) {
        ::PostMessageW(tray_, WM_COMMAND, id, 0);
        settle();
        EXPECT_FALSE(visible()) << id;
        EXPECT_EQ(child_->wait(0ms), std::nullopt) << id;
    }
    // Item 1 "Abrir Corvindle" shows it; a second time changes nothing visible.
    ::PostMessageW(tray_, WM_COMMAND, webshell::tray_first_command, 0);
    ASSERT_TRUE(eventually([&] { return visible(); }));
    ::PostMessageW(tray_, WM_COMMAND, webshell::tray_first_command, 0);
    settle();
    EXPECT_TRUE(visible());
    // Item 2 "Sair (Quit)", with the window hidden: the process ends with 0.
    close_main();
    ::PostMessageW(tray_, WM_COMMAND, webshell::tray_first_command + 1, 0);
    EXPECT_EQ(child_->wait(10s), std::optional<DWORD>(0));
}

TEST_F(TrayWindow, TheIconComesBackWhenTheDesktopShellAnnouncesItsRestart) {
    const HWND icon = shell_test::wait_for_new_tray_icon(icons_before_);
    ASSERT_NE(icon, nullptr) << "no icon in Wine's notification area";
    const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");

    // The announcement while the icon is there: still one icon of ours.
    ::SendMessageW(tray_, taskbar_created, 0, 0);
    settle();
    EXPECT_EQ(shell_test::wine_tray_icon_windows().size(), icons_before_.size() + 1);

    // A restarted shell has lost the icon (taken away here from outside);
    // the announcement brings it back.
    NOTIFYICONDATAW data{sizeof(data)};
    data.hWnd = tray_;
    data.uID = webshell::tray_icon_id;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_TRUE(eventually([&] { return !::IsWindow(icon); }));
    ::SendMessageW(tray_, taskbar_created, 0, 0);
    EXPECT_NE(shell_test::wait_for_new_tray_icon(icons_before_), nullptr) << "the icon did not come back";
    EXPECT_EQ(child_->wait(0ms), std::nullopt);
}

// --- Every end of the program takes its tray icon away --------------------
// Wine drops the icons of a process that has died on its own, some
// milliseconds after its end, where Windows keeps a dead icon until the
// pointer passes over it. So the icon is looked at while the ending process
// is held open after its own end ran (exit_hold.h): it is gone then only when
// the program took it away itself, however quickly Wine cleans up later.

// The two events of one process's held end.
class HeldEnd {
public:
    explicit HeldEnd(DWORD pid)
        : ending_(::CreateEventW(nullptr, TRUE, FALSE, name(pid, EXIT_HOLD_ENDING).c_str())),
          release_(::CreateEventW(nullptr, TRUE, FALSE, name(pid, EXIT_HOLD_RELEASE).c_str())) {}
    ~HeldEnd() { release(); }
    [[nodiscard]] bool ready() const { return ending_ && release_; }
    [[nodiscard]] bool reached(std::chrono::milliseconds timeout) const {
        return ::WaitForSingleObject(ending_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    void release() const {
        if (release_) ::SetEvent(release_.get());
    }

private:
    static std::wstring name(DWORD pid, const wchar_t* suffix) {
        return EXIT_HOLD_PREFIX + std::to_wstring(pid) + suffix;
    }
    win::unique_handle ending_;
    win::unique_handle release_;
};

// Holds the ends of every tray-window-host started while it lives.
struct HoldEnds {
    HoldEnds() { ::SetEnvironmentVariableW(EXIT_HOLD_VARIABLE, L"1"); }
    ~HoldEnds() { ::SetEnvironmentVariableW(EXIT_HOLD_VARIABLE, nullptr); }
};

// A tray-window-host instance of another process than `not_pid`: the one the
// elevated restart started.
DWORD other_tray_host(DWORD not_pid, HWND& tray) {
    struct Search {
        DWORD not_pid;
        DWORD pid;
        HWND tray;
    } search{not_pid, 0, nullptr};
    eventually(
        [&] {
            ::EnumWindows(
                [](HWND hwnd, LPARAM lp) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(lp);
                    wchar_t name[64]{};
                    ::GetClassNameW(hwnd, name, 64);
                    DWORD pid = 0;
                    ::GetWindowThreadProcessId(hwnd, &pid);
                    if (std::wstring(name) != webshell::tray_window_class_name || pid == s->not_pid) return TRUE;
                    s->pid = pid;
                    s->tray = hwnd;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.tray != nullptr;
        },
        20s);
    tray = search.tray;
    return search.pid;
}

void quit_from_the_tray(HWND tray) { ::PostMessageW(tray, WM_COMMAND, webshell::tray_first_command + 1, 0); }

TEST(TrayIconAtTheEnd, QuitTheUpdatesExitRequestAndTheElevatedRestartEachTakeTheIconAway) {
    const HoldEnds hold;
    for (const std::wstring how : {L"quit", L"update", L"relaunch"}) {
        SCOPED_TRACE(win::to_utf8(how));
        const std::wstring event_name = L"Local\\corvindle-tray-end-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + how;
        win::unique_handle end(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
        ASSERT_TRUE(end);

        const std::vector<HWND> before = shell_test::wine_tray_icon_windows();
        auto child = Child::start(host("tray-window-host.exe"), how == L"quit" ? L"" : how + L" " + event_name);
        ASSERT_TRUE(child);
        const HWND tray = child->wait_for_window(webshell::tray_window_class_name);
        ASSERT_NE(tray, nullptr);
        const HWND icon = shell_test::wait_for_new_tray_icon(before);
        ASSERT_NE(icon, nullptr) << "no icon in Wine's notification area";

        const HeldEnd held(child->pid());
        ASSERT_TRUE(held.ready());
        if (how == L"quit")
            quit_from_the_tray(tray);
        else
            ::SetEvent(end.get());
        ASSERT_TRUE(held.reached(20s)) << "the program did not end";
        EXPECT_FALSE(::IsWindow(icon)) << "the program ended with its icon still shown";
        held.release();
        ASSERT_EQ(child->wait(20s), std::optional<DWORD>(0));
        if (how != L"relaunch") continue;

        // The restarted instance has an icon of its own and takes it away in turn.
        HWND new_tray = nullptr;
        const DWORD new_pid = other_tray_host(child->pid(), new_tray);
        ASSERT_NE(new_tray, nullptr) << "the elevated restart started no instance";
        win::unique_process restarted(::OpenProcess(SYNCHRONIZE, FALSE, new_pid));
        ASSERT_TRUE(restarted);
        const HWND new_icon = shell_test::wait_for_new_tray_icon(before);
        ASSERT_NE(new_icon, nullptr);
        const HeldEnd new_held(new_pid);
        ASSERT_TRUE(new_held.ready());
        quit_from_the_tray(new_tray);
        ASSERT_TRUE(new_held.reached(20s)) << "the restarted instance did not end";
        EXPECT_FALSE(::IsWindow(new_icon)) << "the restarted instance ended with its icon still shown";
        new_held.release();
        ASSERT_EQ(::WaitForSingleObject(restarted.get(), 20000), WAIT_OBJECT_0);
    }
}

}  // namespace
