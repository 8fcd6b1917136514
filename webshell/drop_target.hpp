#pragma once
// Files dragged onto a window: an OLE drop target that reports enter, over,
// drop and leave with the dragged paths and the pointer's position.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace webshell {

enum class DropPhase { enter, over, drop, leave };

// The files of a drag and where the pointer is, in the window's client
// coordinates (physical pixels).
struct DragDrop {
    std::vector<std::filesystem::path> paths;
    POINT position{};
};

using DropHandler = std::function<void(DropPhase, const DragDrop&)>;

// Registers a drop target for `window` (OLE must be initialised on the
// thread); it stays until revoke_drops(window). Only drags that carry files
// are reported and accepted, as a copy; any other drag is refused.
[[nodiscard]] HRESULT take_drops(HWND window, DropHandler handler);

// Puts the same kind of target, in `window`'s coordinates, on the windows
// inside it that belong to this process (a web view's own), in place of theirs.
void take_drops_over_children(HWND window, DropHandler handler);

void revoke_drops(HWND window);

}  // namespace webshell
