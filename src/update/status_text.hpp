#pragma once
#include <string>

namespace update {

// "404 Not Found": the code and the reason phrase registered for it, or
// "<unknown status code>" for a code without one.
[[nodiscard]] std::string status_text(int code);

}  // namespace update
