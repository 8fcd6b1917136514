// Start-up with a context builder that faults: "throw" throws from the
// builder, "context" takes the context's own fault path (a parse that fails).
#include "context/context.hpp"
#include "shell/startup.hpp"

#include <windows.h>

#include <stdexcept>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    const std::wstring how = command_line ? command_line : L"";
    shell::StartupParts parts = shell::program_parts();
    parts.webview = false;
    if (how == L"throw") {
        parts.build_context = [](webshell::Assets) -> webshell::AppContext { throw std::runtime_error("no context today"); };
    } else {
        parts.build_context = [](webshell::Assets assets) {
            return context::detail::build_app_context(std::move(assets), {"not an address", "1.0.9"});
        };
    }
    shell::run_with(std::move(parts));
}
