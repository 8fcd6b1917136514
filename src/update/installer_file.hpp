#pragma once
#include "win/handle.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace update {

// Writes `bytes` to `path` as a new file (whatever the path named before is
// removed first), closes it and opens it again for reading, shared for
// reading only: while the returned handle lives, nobody can write, delete or
// rename the file, and a program can still be started from it. The file
// behind the handle is then compared with `bytes`; one that differs, has
// another name as well or is a link fails as changed after it was written.
// Fails with the system's text otherwise; a partly written file stays.
// `after_close` runs between the close and the reopen (a test's other
// process).
[[nodiscard]] std::expected<win::unique_file, std::string> write_and_hold(
    const std::wstring& path, std::span<const std::byte> bytes, const std::function<void()>& after_close = {});

// The reason given for a file that is not what was written.
inline constexpr char changed_after_writing[] = "o arquivo foi alterado depois de gravado";

}  // namespace update
