// Window and tray icons made from the context's RGBA images.
#include "webshell/icon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MakeIcon, ThirtyTwoBitIconWithTheImagesSizeAndSizeMismatchIsAnError) {
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0x8c;  // red
        pixels[i + 1] = 0x52;
        pixels[i + 2] = 0xff;
        pixels[i + 3] = (i / 4) % 2 ? 255 : 0;
    }
    auto icon = webshell::make_icon({pixels.data(), pixels.size(), 32, 32});
    ASSERT_TRUE(icon.has_value()) << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon->get(), &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    EXPECT_EQ(bitmap.bmHeight, 32);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
    // The colour bitmap holds B, G, R, A: the red byte went to the third place.
    std::vector<std::uint8_t> bits(32 * 32 * 4);
    ::GetBitmapBits(info.hbmColor, static_cast<LONG>(bits.size()), bits.data());
    EXPECT_EQ(bits[4 + 0], 0xff);
    EXPECT_EQ(bits[4 + 2], 0x8c);
    EXPECT_EQ(bits[4 + 3], 255);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);

    EXPECT_FALSE(webshell::make_icon({pixels.data(), 100, 32, 32}).has_value());
    EXPECT_FALSE(webshell::make_icon({pixels.data(), pixels.size(), 0, 0}).has_value());
}

}  // namespace
