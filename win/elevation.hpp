#pragma once
// Whether this process runs elevated, as its token says.
#include <optional>

namespace win {

// The token's elevation, or nothing when the token cannot be read: each
// caller decides what not knowing counts as.
[[nodiscard]] std::optional<bool> process_elevation();

}  // namespace win
