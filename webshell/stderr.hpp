#pragma once
#include <string_view>

namespace webshell {

// One line on the process's standard error, when the caller gave it one; a
// GUI program started normally has none, and then nothing is written.
void write_stderr_line(std::string_view line) noexcept;

}  // namespace webshell
