#pragma once
// Icons made from straight RGBA pixels (the context's default window icon).
#include "win/handle.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace webshell {

// An RGBA image, 4 bytes a pixel (red, green, blue, alpha), rows top to
// bottom. A view: it refers to constant data of the program in place.
struct Image {
    const std::uint8_t* rgba = nullptr;
    std::size_t size = 0;  // width * height * 4
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A new icon with a copy of the pixels; fails when the sizes do not match
// the data or the system refuses the icon.
[[nodiscard]] std::expected<win::unique_hicon, std::string> make_icon(const Image& image);

}  // namespace webshell
