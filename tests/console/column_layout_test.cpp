// The vertical box layout: standard spacing between items and equal shares
// of the leftover height for the expanding spacers.
#include "console/column_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvik::console {
namespace {

// A spacer brings no height of its own, so whatever its slot gets comes from the room left over.
constexpr ColumnItem kSpacer{0, true};
ColumnItem fixed(float height) { return {height, false}; }

TEST(LayoutColumn, SpacersShareTheLeftoverEquallyAndFillTheBox) {
    // The RX tab's shape: spacer, two lines, spacer, two lines, spacer,
    // label, selector, spacer, status, spacer.
    const std::vector<ColumnItem> items = {kSpacer,   fixed(15), fixed(15), kSpacer,
                                           fixed(15), fixed(15), kSpacer,   fixed(15),
                                           fixed(25), kSpacer,   fixed(15), kSpacer};
    const float available = 290, spacing = 4;
    const auto slots = layoutColumn(items, available, spacing);
    // The loop below indexes slots by item, so a wrong count has to end the test here.
    ASSERT_EQ(slots.size(), items.size());
    // Twelve items have eleven gaps, so the fixed part is 90 + 25 + 44 = 159 and each of the five
    // spacers gets (290 - 159) / 5 = 26.2.
    const float fixedSum = 15 * 6 + 25 + spacing * 11;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const float expected = items[i].expands ? (available - fixedSum) / 5 : items[i].height;
        EXPECT_FLOAT_EQ(slots[i].height, expected) << "item " << i;
        if (i > 0) {
            EXPECT_FLOAT_EQ(slots[i].top, slots[i - 1].top + slots[i - 1].height + spacing);
        }
    }
    EXPECT_FLOAT_EQ(slots.front().top, 0);
    EXPECT_FLOAT_EQ(slots.back().top + slots.back().height, available);
}

TEST(LayoutColumn, TooLittleRoomGivesSpacersNothingAndNeverSqueezesItems) {
    // Items and gaps need 60 + 12 = 72 where 40 is available, so the leftover is negative and has
    // to count as zero.
    const std::vector<ColumnItem> items = {kSpacer, fixed(30), kSpacer, fixed(30)};
    const auto slots = layoutColumn(items, 40, 4);
    EXPECT_FLOAT_EQ(slots[0].height, 0);
    EXPECT_FLOAT_EQ(slots[2].height, 0);
    EXPECT_FLOAT_EQ(slots[1].height, 30);
    // A spacer of zero height still keeps the gaps around it: the last item starts at 42 and ends
    // at 72, past the box.
    EXPECT_FLOAT_EQ(slots[3].top, 0 + 4 + 30 + 4 + 0 + 4);
}

TEST(LayoutColumn, WithoutSpacersItemsStackFromTheTop) {
    const std::vector<ColumnItem> items = {fixed(10), fixed(20)};
    const auto slots = layoutColumn(items, 500, 4);
    EXPECT_FLOAT_EQ(slots[0].top, 0);
    EXPECT_FLOAT_EQ(slots[1].top, 14);
    EXPECT_TRUE(layoutColumn({}, 100, 4).empty());
}

}  // namespace
}  // namespace talvik::console
