#pragma once
// The application context: the compiled-in record the shell is started with.
#include "context/version.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"

#include <span>
#include <string_view>

namespace context {

// The address of the page server used while developing the page.
inline constexpr std::string_view dev_server_address = "http://localhost:1420";

// The embedded asset table made from web/ when the program is built.
[[nodiscard]] std::span<const webshell::AssetEntry> embedded_asset_table() noexcept;

// The content-security hash that goes with every page: the SHA-256 of the
// shell's core script. No policy is configured, so nothing uses it.
[[nodiscard]] std::span<const webshell::CspHash> embedded_csp_hashes() noexcept;

// The assets object over the embedded asset table, as start-up builds it.
[[nodiscard]] webshell::Assets embedded_assets() noexcept;

// The default window icon: 32 × 32 RGBA, constant data of the program.
[[nodiscard]] webshell::Image default_window_icon() noexcept;

// The complete application context; `assets` is taken over. Its only failing
// steps are the parses of the constant address and version: a failure is an
// unrecoverable fault (see fault()).
[[nodiscard]] webshell::AppContext build_app_context(webshell::Assets assets);

// The body of the start-up thread: builds the context and hands it back
// unchanged.
[[nodiscard]] webshell::AppContext call_build_app_context(webshell::Assets assets);

// What a fault does. The default writes the reason as one line to standard
// error and ends the calling thread with the start-up failure's exit code
// (webshell::startup_failure_exit_code); start-up, which finds the context
// missing, then ends the program. A handler that
// returns falls back to the default.
using FaultHandler = void (*)(std::string_view reason);
FaultHandler set_fault_handler(FaultHandler handler) noexcept;
[[noreturn]] void fault(std::string_view reason);

namespace detail {
// The texts build_app_context parses; a seam for its fault path.
struct ParsedTexts {
    std::string_view dev_server_address;
    std::string_view version;
};
[[nodiscard]] webshell::AppContext build_app_context(webshell::Assets assets, const ParsedTexts& texts);
}  // namespace detail

}  // namespace context
