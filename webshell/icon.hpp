#pragma once
// Icons made from straight RGBA pixels (the context's default window icon).
#include "win/handle.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace webshell {

// A view of an RGBA image: 4 bytes a pixel (red, green, blue, alpha), rows
// from top to bottom.
struct RgbaView {
    std::span<const std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// A new icon with a copy of the pixels; fails when the sizes do not match
// the data or the system refuses the icon.
[[nodiscard]] std::expected<win::unique_hicon, std::string> make_icon(RgbaView image);

}  // namespace webshell
