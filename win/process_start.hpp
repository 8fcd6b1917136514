#pragma once
// The one lock of the program's process starts that pass handles on.
#include <atomic>
#include <mutex>

namespace win {

// A mutex that counts the threads waiting for it, so that a test holding
// it can see a start stand at the lock instead of inferring that from how
// long nothing happened.
class StartLock {
public:
    void lock() {
        ++waiting_;
        mutex_.lock();
        --waiting_;
    }
    void unlock() { mutex_.unlock(); }
    // The threads inside lock() that do not have it yet.
    [[nodiscard]] int waiting() const { return waiting_.load(); }

private:
    std::mutex mutex_;
    std::atomic<int> waiting_ = 0;
};

// Held from the moment a child's handles are made inheritable until they
// are closed again after its start, and around every start that inherits
// whatever is inheritable: so that no child gets handles meant for another.
[[nodiscard]] inline StartLock& inheriting_start() {
    static StartLock lock;
    return lock;
}

}  // namespace win
