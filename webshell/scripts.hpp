#pragma once
// The shell's global-object scripts (webshell/scripts/*.js, compiled in).
#include <string_view>

namespace webshell {

// Defines window.webshell: core.invoke, the window object and the drag
// region. Holds invoke_key_placeholder where the per-run key goes.
[[nodiscard]] std::string_view core_script() noexcept;
// Adds webshell.fs when window.webshell exists.
[[nodiscard]] std::string_view fs_script() noexcept;
// Adds webshell.opener and routes link clicks to it, when window.webshell exists.
[[nodiscard]] std::string_view opener_script() noexcept;

}  // namespace webshell
