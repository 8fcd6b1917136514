#pragma once
#include <expected>
#include <string>

namespace update {

// Starts `path` as a new process with no arguments and does not wait for
// it. Fails with the system's text.
[[nodiscard]] std::expected<void, std::string> start_program(const std::wstring& path);

}  // namespace update
