#pragma once
// Start-up: from the entry point to the running event loop.
#include "webshell/config.hpp"
#include "webshell/plugins.hpp"
#include "win/handle.hpp"

#include <windows.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace webshell {
class RunningApp;
}

namespace shell {

// The folder in which the web view keeps its profile, for the normal and the
// elevated instance alike.
inline constexpr wchar_t webview_data_folder[] = L"C:\\ProgramData\\Corvindle_WebView2_Data";
inline constexpr wchar_t webview_data_variable[] = L"WEBVIEW2_USER_DATA_FOLDER";
inline constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;

// Creates the data folder with its parents and, when it made the folder,
// lets the current user modify everything in it; every error is ignored. A
// folder that is there already is left as it is.
void prepare_webview_data_folder() noexcept;

namespace detail {
inline void free_local(PACL acl) noexcept { ::LocalFree(acl); }
}  // namespace detail
// An access list the system allocated.
using unique_acl = win::handle<win::detail::null_traits<PACL, detail::free_local>>;

// `base` (none: empty) with an entry that lets `user` modify a folder and
// everything made in it (inherited by files and folders). Fails with the
// system's error code.
[[nodiscard]] std::expected<unique_acl, DWORD> with_user_modify_entry(const ACL* base, PSID user);

// The user of the process's token: the same in an elevated run and in the
// same user's normal one. None when the token cannot be read.
[[nodiscard]] std::optional<std::vector<std::byte>> current_user_sid();

// Points the web view's loader at the data folder.
[[nodiscard]] std::expected<void, std::string> set_webview_data_variable();

struct StartupThreadFailure {
    enum class Kind { not_created, faulted };
    Kind kind;
    std::string text;
};

// Runs `body` on a new thread with an 8 MiB stack and waits for it. A body
// that throws, or ends its thread, has faulted.
[[nodiscard]] std::expected<void, StartupThreadFailure> run_on_startup_thread(std::function<void()> body);

// The program's choice among the shell's optional plug-ins, in order: the
// opener (its link script on) and the file system, each with its default
// options. The page may call them besides the shell's own.
[[nodiscard]] std::vector<webshell::PluginFactory> program_plugins();

// The parts of start-up that tests replace.
struct StartupParts {
    // Builds the application context on the start-up thread.
    std::function<webshell::AppContext(webshell::Assets)> build_context;
    // The assets object over the embedded asset table.
    std::function<webshell::Assets()> assets;
    // False: windows without a web view (tests on machines without WebView2).
    bool webview = true;
    // Called once the setup hook has succeeded (tests drive the running
    // program from here); none in the program.
    std::function<void(webshell::RunningApp&)> on_ready;
};

// The program's own parts.
[[nodiscard]] StartupParts program_parts();

// The start-up steps in order; ends the process, never returns.
[[noreturn]] void run_with(StartupParts parts);
[[noreturn]] void run();
[[noreturn]] void entry_point();

}  // namespace shell
