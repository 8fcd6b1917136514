#pragma once
#include "win/handle.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace update {

// Creates `path` (emptying an existing file), writes `bytes`, closes it and
// opens it again for reading, shared for reading only: while the returned
// handle lives, nobody can write, delete or rename the file, and a program
// can still be started from it. Fails with the system's text; a partly
// written file stays.
[[nodiscard]] std::expected<win::unique_file, std::string> write_and_hold(const std::wstring& path,
                                                                         std::span<const std::byte> bytes);

}  // namespace update
