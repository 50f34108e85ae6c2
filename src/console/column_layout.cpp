// The vertical box layout.
#include "console/column_layout.h"

#include <algorithm>

namespace talvik::console {

std::vector<ColumnSlot> layoutColumn(std::span<const ColumnItem> items, float available,
                                     float spacing) {
    std::vector<ColumnSlot> slots(items.size());
    // Must come before the subtraction below: size() is unsigned, so 0 - 1 would wrap to a huge
    // count.
    if (items.empty()) return slots;
    float fixed = spacing * static_cast<float>(items.size() - 1);
    int expanding = 0;
    for (const ColumnItem& item : items) {
        if (item.expands) {
            ++expanding;
        } else {
            fixed += item.height;
        }
    }
    // With 100 available, spacing 10 and heights 20, expanding, 30, fixed is 70, so the spacer
    // gets 30 and the tops are 0, 30 and 70.
    const float share = expanding == 0 ? 0.0f : std::max(0.0f, available - fixed) / expanding;
    float top = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        slots[i].top = top;
        slots[i].height = items[i].expands ? share : items[i].height;
        top += slots[i].height + spacing;
    }
    return slots;
}

}  // namespace talvik::console
