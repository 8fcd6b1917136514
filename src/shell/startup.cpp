#include "shell/startup.hpp"

#include "context/context.hpp"
#include "shell/dispatch.hpp"
#include "shell/tray.hpp"
#include "webshell/app.hpp"
#include "webshell/plugins.hpp"
#include "webshell/stderr.hpp"
#include "win/os_error.hpp"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace shell {
namespace {

// The report of an unrecoverable fault of the first thread, then its end.
[[noreturn]] void fail_startup(const std::string& message) {
    webshell::write_stderr_line("fault on the main thread: " + message);
    webshell::end_process(startup_failure_exit_code);
}

struct ThreadStart {
    std::function<void()> body;
    bool finished = false;
};

void describe_thread() {
    // SetThreadDescription is newer than some systems the program may meet:
    // looked up, not imported.
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription"))))
            describe(::GetCurrentThread(), L"creation of the generated application context");
}

DWORD WINAPI startup_thread(void* parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    describe_thread();
    // Nothing throws across the thread's boundary: an exception is this
    // thread's unrecoverable fault, reported here; the waiting thread sees
    // that the body did not finish.
    try {
        start->body();
        start->finished = true;
    } catch (const std::exception& e) {
        webshell::write_stderr_line(std::string("start-up thread faulted: ") + e.what());
    } catch (...) {
        webshell::write_stderr_line("start-up thread faulted: unknown exception");
    }
    return start->finished ? 0 : 101;
}

}  // namespace

void prepare_webview_data_folder() noexcept {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(webview_data_folder), ignored);
}

std::expected<void, std::string> set_webview_data_variable() {
    if (!::SetEnvironmentVariableW(webview_data_variable, webview_data_folder))
        return std::unexpected("failed to set WEBVIEW2_USER_DATA_FOLDER: " + win::last_error_text());
    return {};
}

std::expected<void, StartupThreadFailure> run_on_startup_thread(std::function<void()> body) {
    ThreadStart start{std::move(body)};
    // The stack size as a reservation: the thread's stack is 8 MiB of address
    // space, committed only as it grows.
    win::unique_handle thread(::CreateThread(nullptr, startup_stack_size, &startup_thread, &start,
                                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread)
        return std::unexpected(StartupThreadFailure{StartupThreadFailure::Kind::not_created,
                                                    "unable to create thread with 8MiB stack: " + win::last_error_text()});
    ::WaitForSingleObject(thread.get(), INFINITE);
    if (!start.finished)
        return std::unexpected(StartupThreadFailure{StartupThreadFailure::Kind::faulted,
                                                    "the start-up thread ended without finishing"});
    return {};
}

StartupParts program_parts() {
    return StartupParts{
        .build_context = [](webshell::Assets assets) { return context::call_build_app_context(std::move(assets)); },
        .assets = [] { return context::embedded_assets(); },
        .webview = true,
    };
}

void run_with(StartupParts parts) {
    prepare_webview_data_folder();
    if (auto set = set_webview_data_variable(); !set) fail_startup(set.error());

    webshell::Builder builder;
    builder.plugin(webshell::opener()).plugin(webshell::file_system());
    auto setup = [on_ready = std::move(parts.on_ready)](webshell::App& app) -> std::expected<void, std::string> {
        auto tray = setup_tray(app);
        if (tray && on_ready) on_ready(app);
        return tray;
    };
    builder.setup(std::move(setup)).on_window_event(hide_on_close).invoke_handler(dispatch_command);
    if (!parts.webview) builder.without_webview();

    webshell::Assets assets = parts.assets ? parts.assets() : webshell::Assets();

    std::optional<webshell::AppContext> context;
    auto built = run_on_startup_thread([&] { context.emplace(parts.build_context(std::move(assets))); });
    if (!built) {
        if (built.error().kind == StartupThreadFailure::Kind::not_created) fail_startup(built.error().text);
        webshell::write_stderr_line("the generated application context failed during its creation");
        webshell::end_process(startup_failure_exit_code);
    }

    auto app = builder.build(webshell::to_shell_context(std::move(*context)));
    if (!app) fail_startup("error while running webshell application: " + app.error());

    // The application is left alive: an update task may still hold it.
    webshell::end_process((*app)->run());
}

void run() { run_with(program_parts()); }

void entry_point() { run(); }

}  // namespace shell
