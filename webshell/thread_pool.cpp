#include "webshell/thread_pool.hpp"

#include <windows.h>

#include <memory>

namespace webshell {
namespace {

using Task = std::move_only_function<void()>;

void CALLBACK run_task(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<Task> task(static_cast<Task*>(context));
    (*task)();
}

}  // namespace

// The process's default thread pool: its workers are created on first use and
// it grows with blocked work (the network waits of a download).
bool spawn(Task task) {
    auto owned = std::make_unique<Task>(std::move(task));
    if (!::TrySubmitThreadpoolCallback(&run_task, owned.get(), nullptr)) return false;
    owned.release();
    return true;
}

}  // namespace webshell
