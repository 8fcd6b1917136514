#pragma once
#include "win/handle.hpp"

#include <expected>
#include <string>

namespace update {

// The file's embedded Authenticode signature is present, matches the
// content and chains to a root the system trusts. The content is read
// through `file`, a handle to `path` opened for reading; `path` only names
// it. Fails with the system's text for the reason.
[[nodiscard]] std::expected<void, std::string> verify_signature(const std::wstring& path, const win::unique_file& file);

}  // namespace update
