#pragma once
#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace update {

// Creates `path` (emptying an existing file), writes `bytes`, closes it.
// Fails with the system's text; a partly written file stays.
[[nodiscard]] std::expected<void, std::string> write_file(const std::wstring& path, std::span<const std::byte> bytes);

}  // namespace update
