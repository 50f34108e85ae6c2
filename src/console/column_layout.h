// Vertical box layout: items top to bottom with a fixed spacing, the
// expanding spacers sharing the height left over in equal parts.
#pragma once

#include <span>
#include <vector>

namespace talvik::console {

struct ColumnItem {
    float height = 0;  // ignored for an expanding item
    bool expands = false;
};

struct ColumnSlot {
    float top = 0;
    float height = 0;
};

// One slot per item. When the fixed items do not fit, expanding items get
// no height and the column runs past `available`; it is never squeezed.
std::vector<ColumnSlot> layoutColumn(std::span<const ColumnItem> items, float available,
                                     float spacing);

}  // namespace talvik::console
