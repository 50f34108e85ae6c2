// The icon decoded and scaled for a notification's picture.
#include "console/icon_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/identity.h"

namespace talvik::console {
namespace {

// The icon scaling, alone.
std::vector<std::uint8_t> pngOf(int width, int height) {
    // The new pixbuf's memory is uninitialised, so the fill below gives the PNG definite content.
    // The fill value is read as RGBA, which makes a half-transparent grey.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x80808080);
    gchar* buffer = nullptr;
    gsize size = 0;
    std::vector<std::uint8_t> png;
    // A failed encode leaves png empty. The GLib buffer is copied out before it is freed.
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
        png.assign(buffer, buffer + size);
        g_free(buffer);
    }
    g_object_unref(pixbuf);
    return png;
}

TEST(ScaledIcon, ScalesDownKeepingProportionsAndNeverUp) {
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    // The longer side becomes 64 and the other follows: 100x300 gives 100*64/300 = 21. For 1000x2
    // the short side works out at 0.128 and must still be 1, not 0. 16x16 already fits and stays
    // as it is.
    for (const Case c : {Case{512, 512, 64, 64}, Case{200, 100, 64, 32}, Case{100, 300, 21, 64},
                         Case{16, 16, 16, 16}, Case{64, 1, 64, 1}, Case{1000, 2, 64, 1}}) {
        const auto icon = scaledIcon(pngOf(c.width, c.height), 64);
        ASSERT_TRUE(icon) << c.width << "x" << c.height;
        EXPECT_EQ(icon->width, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(icon->height, c.wantHeight) << c.width << "x" << c.height;
        EXPECT_EQ(icon->rgba.size(), std::size_t(c.wantWidth) * c.wantHeight * 4);
    }
}

TEST(ScaledIcon, OurIconKeepsItsTransparentCornerAndOpaqueMiddle) {
    const auto icon = scaledIcon(resourceIconPng(), 64);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 64);
    EXPECT_EQ(icon->rgba[3], 0) << "top-left corner is transparent";
    // Row 32, column 32 of a 64-pixel-wide image is pixel 2080, so byte 8320, with alpha three
    // bytes on. The width assertion above keeps this arithmetic valid.
    const std::size_t middle = (32 * 64 + 32) * 4;
    EXPECT_GT(icon->rgba[middle + 3], 0) << "the pager's body is opaque";
}

TEST(ScaledIcon, BytesThatDoNotDecodeGiveNothing) {
    const auto png = resourceIconPng();
    const std::vector<std::uint8_t> garbage(1000, 0xAB);
    EXPECT_FALSE(scaledIcon({}, 64));
    EXPECT_FALSE(scaledIcon(garbage, 64));
    EXPECT_FALSE(scaledIcon(png.first(100), 64)) << "a cut PNG";
    // A size limit of zero yields nothing even for a good PNG.
    EXPECT_FALSE(scaledIcon(png, 0));
}

}  // namespace
}  // namespace talvik::console
