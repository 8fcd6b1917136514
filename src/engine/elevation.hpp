#pragma once
#include <string>

namespace engine {

// TokenIsElevated of the process token, read afresh; false when it cannot be read.
[[nodiscard]] bool is_running_as_admin();

// Asks Windows to start this executable elevated ("runas") and ends the
// process with code 0 whatever the shell answered. Returns only when the
// executable's own path cannot be found, with the OS error text.
[[nodiscard]] std::string relaunch_as_admin();

}  // namespace engine
