#pragma once
#include "webshell/call.hpp"

namespace shell {

// The program's command handler: picks the command by its exact name, reads
// its arguments and runs its body. False when the name is not a command.
bool dispatch_command(webshell::Call call);

}  // namespace shell
