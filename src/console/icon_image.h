// Notification pictures: the icon decoded and scaled for a bubble's
// "image-data" hint.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talvik::console {

// An RGBA picture, rows packed (the rowstride is width * 4).
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG and scales it down so neither side exceeds maxSide, keeping
// its proportions; a smaller picture keeps its size. Empty for bytes that do
// not decode.
std::optional<IconImage> scaledIcon(std::span<const std::uint8_t> png, int maxSide);

}  // namespace talvik::console
