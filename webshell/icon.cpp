#include "webshell/icon.hpp"

#include "win/os_error.hpp"

#include <vector>

namespace webshell {

std::expected<win::unique_hicon, std::string> make_icon(const Image& image) {
    if (image.rgba == nullptr || image.width == 0 || image.height == 0 ||
        image.size != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::unexpected(std::string("invalid icon image: size does not match its pixels"));

    // CreateIcon takes 32-bit colour as B, G, R, A, rows top-down, and uses
    // the alpha channel when there is one; the AND mask is then all zeros
    // (rows padded to 16 bits).
    std::vector<std::uint8_t> bgra(image.rgba, image.rgba + image.size);
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    const std::size_t mask_stride = ((static_cast<std::size_t>(image.width) + 15) / 16) * 2;
    std::vector<std::uint8_t> and_mask(mask_stride * image.height, 0);

    HICON icon = ::CreateIcon(::GetModuleHandleW(nullptr), static_cast<int>(image.width), static_cast<int>(image.height), 1, 32,
                              and_mask.data(), bgra.data());
    if (!icon) return std::unexpected(win::last_error_text());
    return win::unique_hicon(icon);
}

}  // namespace webshell
