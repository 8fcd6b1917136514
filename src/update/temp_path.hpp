#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace update {

// The temporary folder Windows reports for the process, ending with a
// backslash. Fails with the system's text.
[[nodiscard]] std::expected<std::wstring, std::string> temp_folder();

}  // namespace update
