#include "shell/startup.hpp"

#include "context/context.hpp"
#include "shell/dispatch.hpp"
#include "shell/tray.hpp"
#include "webshell/app.hpp"
#include "webshell/plugins/fs.hpp"
#include "webshell/plugins/opener.hpp"
#include "webshell/stderr.hpp"
#include "win/os_error.hpp"

#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace shell {
namespace {

// The report of an unrecoverable fault of the first thread, then its end.
[[noreturn]] void fail_startup(const std::string& message) {
    webshell::write_stderr_line("fault on the main thread: " + message);
    webshell::end_process(webshell::startup_failure_exit_code);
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
    return start->finished ? 0 : webshell::startup_failure_exit_code;
}

// The web view of an elevated run (the restart for the plug-in) creates its
// files here owned by the Administrators group; under ProgramData's
// inherited entries the same user's normal run could then read them but not
// change them, and its web view would not start. An entry for the user,
// inherited by everything made inside, lets both runs change them.
void let_user_modify(const wchar_t* folder) {
    const auto user = current_user_sid();
    if (!user) return;
    const win::unique_file dir(::CreateFileW(folder, READ_CONTROL | WRITE_DAC,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
    if (!dir) return;
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(dir.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return;
    }
    // The list points into the descriptor: both go together.
    const auto acl = with_user_modify_entry(current, const_cast<std::byte*>(user->data()));
    ::LocalFree(descriptor);
    if (!acl) return;
    ::SetSecurityInfo(dir.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl->get(), nullptr);
}

}  // namespace

std::expected<unique_acl, DWORD> with_user_modify_entry(const ACL* base, PSID user) {
    EXPLICIT_ACCESS_W entry{};
    // "Modify": read, write, run and delete, no change of rights or owner.
    entry.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL made = nullptr;
    const DWORD error = ::SetEntriesInAclW(1, &entry, const_cast<PACL>(base), &made);
    if (error != ERROR_SUCCESS) return std::unexpected(error);
    return unique_acl(made);
}

std::optional<std::vector<std::byte>> current_user_sid() {
    win::unique_token token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid)) return std::nullopt;
    const auto* start = static_cast<const std::byte*>(sid);
    return std::vector<std::byte>(start, start + ::GetLengthSid(sid));
}

void prepare_webview_data_folder() noexcept {
    try {
        const std::filesystem::path folder(webview_data_folder);
        std::error_code ignored;
        std::filesystem::create_directories(folder.parent_path(), ignored);
        // Only a folder made here gets the entry: one that exists is left
        // as its maker set it.
        if (!::CreateDirectoryW(folder.c_str(), nullptr)) return;
        let_user_modify(folder.c_str());
    } catch (...) {
        // Ignored, as every failure here.
    }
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

std::vector<webshell::PluginFactory> program_plugins() {
    return {webshell::plugins::opener(), webshell::plugins::file_system()};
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
    for (webshell::PluginFactory& plugin : program_plugins()) builder.plugin(std::move(plugin));
    auto setup = [on_ready = std::move(parts.on_ready)](webshell::RunningApp& app) -> std::expected<void, std::string> {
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
        webshell::end_process(webshell::startup_failure_exit_code);
    }

    auto app = builder.build(webshell::shell_run_settings(std::move(*context)));
    if (!app) fail_startup("error while running webshell application: " + app.error());

    // The application is left alive: an update task may still hold it.
    webshell::end_process((*app)->run());
}

void run() { run_with(program_parts()); }

void entry_point() { run(); }

}  // namespace shell
