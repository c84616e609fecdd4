#include <gtest/gtest.h>

#include "ks/game/ranged/ranged.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

TEST(Ranged, DirectionIsAnEighthPerQuarterOfTheOffsets) {
    struct Case {
        std::uint16_t x, y;
        std::uint32_t want;
    };
    const Case cases[] = {{20, 10, 0},      {10, 0, 131072}, {0, 10, 262144}, {10, 20, 393216},
                          {20, 20, 458752}, {10, 10, 0},     {20, 15, 491520}, {20, 5, 32768},
                          {0, 0, 196608},   {15, 0, 98304}};
    for (const Case& c : cases) EXPECT_EQ(ranged::direction(10, 10, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Points, IdNearAnswersTheFirstPointBelowThree) {
    const points::Point list[] = {{12, 10, 7}, {10, 10, 8}};
    EXPECT_EQ(points::id_near(list, 10, 10), (std::pair<bool, std::uint16_t>{true, 7}));
    const points::Point far[] = {{13, 10, 1}};
    EXPECT_FALSE(points::id_near(far, 10, 10).first);
    const points::Point diagonal[] = {{12, 12, 4}};  // 2 + (2 * 13 >> 5) = 2
    EXPECT_TRUE(points::id_near(diagonal, 10, 10).first);
}

TEST(WorldAccessors, OutsideTheMapAnswersNeutralValues) {
    World w = World::create(MapGrid::new_square(4), JobTable{});
    w.grid.set_cell(3, 1, 0x44, 2, 9);
    w.grid.heights().assign(6, 0);
    w.grid.heights()[5] = 300;
    EXPECT_EQ(w.cell_flags(3, 1), 0x44);
    EXPECT_EQ(w.cell_tile(3, 1), 9);
    EXPECT_TRUE(w.cell_in_map(3, 1));
    // x = w would still index inside the array (row 2, cell 0), but lies outside the map.
    EXPECT_EQ(w.cell_flags(4, 1), 0);
    EXPECT_EQ(w.cell_tile(4, 1), 0);
    EXPECT_FALSE(w.cell_in_map(4, 1));
    EXPECT_EQ(w.height_at(1, 1), 300);
    EXPECT_EQ(w.height_at(2, 1), 0);  // past the height array's own length
    EXPECT_EQ(w.height_at(5, 0), 0);

    EXPECT_EQ(w.chest_items(3), nullptr);
    w.stored_items[3] = {};
    ASSERT_NE(w.chest_items(3), nullptr);
    EXPECT_TRUE(w.chest_items(3)->empty());
}

}  // namespace
}  // namespace ks::game
