// Makes one size of the icon theme's icon from our 512-pixel picture.
// Usage: scale_icon IN.png SIZE OUT.png
// The colours are sRGB and the edges are soft with alpha, so the picture is
// scaled in linear light with colours weighted by alpha; the source's own
// size is kept pixel for pixel.
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "srgb_png.h"

namespace {

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN.png SIZE OUT.png\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || size < 1 || size > 4096) {
        std::fprintf(stderr, "scale_icon: bad size %s\n", argv[2]);
        return 2;
    }
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<unsigned char, StbFree> source(
        stbi_load(argv[1], &width, &height, &channels, 4));
    if (!source) {
        std::fprintf(stderr, "scale_icon: cannot read %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    if (width != height) {
        std::fprintf(stderr, "scale_icon: %s is %dx%d, not square\n", argv[1], width, height);
        return 1;
    }
    const int side = static_cast<int>(size);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    if (side == width) {
        pixels.assign(source.get(), source.get() + pixels.size());
    } else if (!stbir_resize_uint8_srgb_edgemode(source.get(), width, height, 0, pixels.data(),
                                                 side, side, 0, 4, 3, 0, STBIR_EDGE_CLAMP)) {
        std::fprintf(stderr, "scale_icon: could not scale to %d\n", side);
        return 1;
    }
    return talvik::tools::writeSrgbPng("scale_icon", argv[3], pixels, side, side);
}
