#pragma once
// The thread pool the asynchronous commands run on (the async runtime): the
// Windows thread pool, whose workers appear on first use.
#include <functional>

namespace webshell {

// Runs `task` on a worker thread, without waiting for it. False when the
// pool refused it (the task is then dropped).
bool spawn(std::move_only_function<void()> task);

}  // namespace webshell
