#pragma once
// The one lock of the program's process starts that pass handles on.
#include <mutex>

namespace win {

// Held from the moment a child's handles are made inheritable until they
// are closed again after its start, and around every start that inherits
// whatever is inheritable: so that no child gets handles meant for another.
[[nodiscard]] inline std::mutex& inheriting_start() {
    static std::mutex lock;
    return lock;
}

}  // namespace win
