// The cell refresh: sector ids when a corridor closes and opens, what a refresh without link
// changes keeps, and the pending routes it drops.
#include <gtest/gtest.h>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

// Two rooms joined by a one-cell corridor at (4, 2).
World corridor_world() {
    return World::create(testsupport::picture_grid({
                             "#########",
                             "#...#...#",
                             "#.......#",
                             "#...#...#",
                             "#########",
                             "#########",
                             "#########",
                             "#########",
                             "#########",
                         }),
                         JobTable{});
}

void set_blocked(World& w, std::uint16_t x, std::uint16_t y, bool blocked) {
    const std::uint16_t f = *w.grid.cell_flags(x, y);
    w.grid.set_flags(x, y, blocked ? f | kCellBlocked : f & ~kCellBlocked);
    w.refresh_cells_in_rect(x, y, x, y);
}

TEST(CellRefresh, CorridorSplitsAndJoins) {
    World w = corridor_world();
    const std::uint16_t joined = w.grid.sector(1, 1);
    ASSERT_NE(joined, 0);
    ASSERT_EQ(w.grid.sector(7, 1), joined);

    set_blocked(w, 4, 2, true);
    // The left room comes first in the row-by-row scan of the widened rectangle: it keeps the
    // id; the right room gets the smallest id no cell holds.
    EXPECT_EQ(w.grid.sector(3, 2), joined);
    const std::uint16_t right = w.grid.sector(5, 2);
    EXPECT_NE(right, joined);
    EXPECT_EQ(right, joined == 1 ? 2 : 1);
    EXPECT_EQ(w.grid.sector(4, 2), 0);  // the blocked cell lost its sector

    set_blocked(w, 4, 2, false);
    EXPECT_EQ(w.grid.sector(7, 1), std::min(joined, right));
    EXPECT_EQ(w.grid.sector(1, 1), std::min(joined, right));
}

TEST(CellRefresh, RoutesDropOnlyWhenLinksChange) {
    World w = corridor_world();
    FigureRecord& near = w.figures.insert(1, FigureRecord{});
    FigureRecord& far = w.figures.insert(2, FigureRecord{});
    near.job_flags = far.job_flags = World::kPendingRouteFlag | 0x1;
    w.figure_lists[1] = {5};
    w.figure_lists[2] = {6};
    w.figure_lists[9] = {7};  // no such figure: still removed

    // A flag bit that keeps walkability keeps routes, sectors and the quad tree.
    const auto nodes_before = w.quad.nodes.size();
    const std::uint16_t f = *w.grid.cell_flags(2, 2);
    w.grid.set_flags(2, 2, f | 0x0040);
    w.refresh_cells_in_rect(2, 2, 2, 2);
    EXPECT_EQ(w.figure_lists.size(), 3u);
    EXPECT_EQ(w.quad.nodes.size(), nodes_before);
    EXPECT_TRUE(w.figure(2)->job_flags & World::kPendingRouteFlag);

    set_blocked(w, 4, 2, true);
    EXPECT_TRUE(w.figure_lists.empty());
    EXPECT_EQ(w.figure(1)->job_flags, 0x1);
    EXPECT_EQ(w.figure(2)->job_flags, 0x1);

    // Rectangles reaching the edge or lying outside change nothing they should not.
    w.refresh_cells_in_rect(0, 0, 0xFFFF, 0xFFFF);
    w.refresh_cells_in_rect(100, 100, 200, 200);
    EXPECT_EQ(w.grid.sector(4, 2), 0);
}

}  // namespace
}  // namespace ks::game
