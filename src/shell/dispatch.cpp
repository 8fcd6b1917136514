#include "shell/dispatch.hpp"

namespace shell {

bool dispatch_command(webshell::Call) { return false; }

}  // namespace shell
