#pragma once
#include <expected>
#include <string>

namespace update {

// The file's embedded Authenticode signature is present, matches the
// content and chains to a root the system trusts. Fails with the system's
// text for the reason.
[[nodiscard]] std::expected<void, std::string> verify_signature(const std::wstring& path);

}  // namespace update
