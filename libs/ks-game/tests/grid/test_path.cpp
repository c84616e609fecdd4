#include <gtest/gtest.h>

#include "ks/game/grid/path.hpp"
#include "ks/game/grid/route.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

using testsupport::open_grid;
using testsupport::picture_grid;

std::optional<std::uint32_t> route_len(const MapGrid& g, Cell a, Cell b) {
    PathScratchLease lease(g);
    PathContext ctx{lease.get(), g};
    return path::find_route(ctx, a.x, a.y, b.x, b.y);
}

TEST(PathSearch, OpenGroundLengthsAreChebyshev) {
    MapGrid g = open_grid(40);
    struct Row {
        Cell a, b;
        std::uint32_t len;
    } rows[] = {
        {{5, 5}, {5, 5}, 0},   {{5, 5}, {6, 5}, 1},    {{5, 5}, {6, 6}, 1},    {{5, 5}, {15, 9}, 10},
        {{5, 5}, {5, 20}, 15}, {{3, 3}, {20, 20}, 17}, {{30, 2}, {2, 30}, 28}, {{1, 1}, {38, 38}, 37},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(route_len(g, r.a, r.b), std::optional<std::uint32_t>(r.len))
            << r.a.x << "," << r.a.y << " -> " << r.b.x << "," << r.b.y;
        EXPECT_EQ(route_len(g, r.b, r.a), std::optional<std::uint32_t>(r.len));
    }
}

TEST(PathSearch, DetoursAroundWallsAndRefusesOtherSectors) {
    MapGrid g = picture_grid({
        "################",
        "#......#.......#",
        "#......#.......#",
        "#......#.......#",
        "#......#.......#",
        "#......#.......#",
        "#..............#",
        "#......#########",
        "#......#.......#",
        "#......#.......#",
        "################",
        "................",
        "................",
        "................",
        "................",
        "................",
    });
    // Over the wall at x = 7 through the gap at y = 6.
    // Chebyshev distance 6, but 5 + 5 steps through the gap.
    EXPECT_EQ(route_len(g, {4, 1}, {10, 1}), std::optional<std::uint32_t>(10));
    // The closed room on the right is another sector: no route, either way.
    EXPECT_NE(g.sector(3, 2), g.sector(11, 9));
    EXPECT_FALSE(route_len(g, {3, 2}, {11, 9}));
    EXPECT_FALSE(route_len(g, {11, 9}, {3, 2}));
    // A blocked goal has exit mask 0 and is never reached.
    EXPECT_FALSE(route_len(g, {3, 2}, {7, 2}));
}

TEST(PathSearch, OuterRingIsGoalButNeverPassage) {
    MapGrid g = open_grid(12);
    EXPECT_EQ(route_len(g, {5, 5}, {0, 5}), std::optional<std::uint32_t>(5));
    EXPECT_EQ(route_len(g, {5, 5}, {11, 11}), std::optional<std::uint32_t>(6));
    // Two halves joined only through the outer ring: no route.
    std::vector<std::string> rows(12, "............");
    for (int y = 1; y < 11; ++y) rows[y][6] = '#';
    MapGrid split = picture_grid(rows);
    EXPECT_FALSE(route_len(split, {3, 5}, {9, 5}));
}

// A corridor along y = 1 whose goal's backward side cannot leave towards the corridor, so the
// forward side walks the whole route and steps onto the goal itself.
MapGrid corridor(std::uint16_t goal_x) {
    MapGrid g = MapGrid::new_square(static_cast<std::uint16_t>(goal_x + 3));
    g.tiles().assign(2, TileEntry{});
    g.tiles()[1][10] = 10;
    for (std::uint16_t x = 0; x <= goal_x + 1; ++x) {
        g.set_cell(x, 1, 0, 1, 1);
        g.set_exit_mask(x, 1, 0x01);  // +x only
    }
    g.set_exit_mask(static_cast<std::uint16_t>(goal_x + 1), 1, 0x10);  // the dead end leads back only
    return g;
}

TEST(PathSearch, RouteHalfOf999StepsIsTracedButNot1000) {
    MapGrid g = corridor(1001);
    EXPECT_EQ(route_len(g, {1, 1}, {1001, 1}), std::optional<std::uint32_t>(1000));  // half 999 + 1 step
    EXPECT_FALSE(route_len(g, {0, 1}, {1001, 1}));                                   // half 1000
}

TEST(PathSearch, StampWrapClearsGridsAndAnswersAsTheFirst) {
    MapGrid g = open_grid(16);
    const auto first = route_len(g, {2, 2}, {12, 9});
    ASSERT_EQ(first, std::optional<std::uint32_t>(10));
    // The first search above ran with stamp 1 (or later when this thread searched before).
    for (;;) {
        PathScratch s = PathScratch::take(g.cell_count());
        const std::uint16_t stamp = s.stamp;
        PathScratch::release(s);
        if (stamp == 65534) break;
    }
    EXPECT_EQ(route_len(g, {2, 2}, {12, 9}), first);  // stamp 65535
    PathScratch s = PathScratch::take(g.cell_count());
    EXPECT_EQ(s.stamp, 1);
    for (const CellVisit& v : s.forward) ASSERT_EQ(v.stamp, 0);
    PathScratch::release(s);
    EXPECT_EQ(route_len(g, {2, 2}, {12, 9}), first);
}

TEST(PathSearch, ScratchOfAnotherSizeIsRebuilt) {
    PathScratch a = PathScratch::take(100);
    a.stamp = 77;
    PathScratch::release(a);
    EXPECT_TRUE(a.forward.empty());
    PathScratch b = PathScratch::take(100);
    EXPECT_EQ(b.stamp, 78);
    PathScratch::release(b);
    PathScratch c = PathScratch::take(64);
    EXPECT_EQ(c.stamp, 1);
    EXPECT_EQ(c.forward.size(), 64u);
    PathScratch::release(c);
}

TEST(PathSearch, FifthOpenListBufferIsDropped) {
    std::vector<OpenList> lists;
    for (int i = 0; i < 5; ++i) lists.push_back(PathScratch::take_open_list({2, 3, 4, 5}));
    EXPECT_EQ(PathScratch::cached_open_lists(), 0u);
    EXPECT_EQ(lists[0].threshold, 5u);
    EXPECT_EQ(lists[0].tail, 1u);
    for (auto& l : lists) PathScratch::release_open_list(l);
    EXPECT_EQ(PathScratch::cached_open_lists(), 4u);
    EXPECT_TRUE(lists[0].entries.empty());
    MapGrid g = open_grid(16);
    EXPECT_TRUE(route_len(g, {2, 2}, {9, 9}));
    EXPECT_EQ(PathScratch::cached_open_lists(), 4u);
}

TEST(PathSearch, NestedSearchLeavesOuterResultAlone) {
    MapGrid g = open_grid(24);
    PathScratchLease outer(g);
    PathContext ctx{outer.get(), g};
    RouteStep r = path::step_search(ctx, 3, 3, 18, 12);
    ASSERT_EQ(r.kind, RouteKind::Step);
    auto before = path::trace_forward(ctx, 3, 3);
    ASSERT_TRUE(before);
    const auto stamp = outer.get().stamp;
    const auto records = outer.get().forward;
    {
        // The inner search finds the slot empty and builds its own scratch.
        EXPECT_EQ(route_len(g, {18, 12}, {3, 3}), std::optional<std::uint32_t>(15));
        EXPECT_EQ(route_len(g, {5, 20}, {20, 5}), std::optional<std::uint32_t>(15));
    }
    EXPECT_EQ(outer.get().stamp, stamp);
    EXPECT_TRUE(outer.get().forward == records);
    EXPECT_EQ(path::trace_forward(ctx, 3, 3), before);
}

TEST(PathSearch, MismatchedScratchFindsNothing) {
    MapGrid g = open_grid(16);
    PathScratch s = PathScratch::take(10);
    PathContext ctx{s, g};
    EXPECT_FALSE(path::find_route(ctx, 2, 2, 5, 5));
    EXPECT_EQ(path::step_search(ctx, 2, 2, 5, 5).kind, RouteKind::NoRoute);
    PathScratch::release(s);
}

TEST(MapGrid, SideFromFileIsBounded) {
    auto ok = MapGrid::from_side(kMaxMapSide);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->cell_count(), std::size_t{kMaxMapSide} * kMaxMapSide);
    auto bad = MapGrid::from_side(kMaxMapSide + 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(bad.error().to_string(),
              "ks error [limit]: map grid: side 4097 exceeds the limit of 4096 cells");
}

TEST(PathSearch, OversizedScratchRequestsAllocateNothing) {
    PathScratch s = PathScratch::take(std::size_t{65535} * 65535);
    EXPECT_TRUE(s.forward.empty());
    EXPECT_TRUE(s.backward.empty());
    MapGrid g = open_grid(8);
    PathContext ctx{s, g};
    EXPECT_FALSE(path::find_route(ctx, 2, 2, 5, 5));
    PathScratch::release(s);
    EXPECT_TRUE(FigureOccupancy::take_window(std::size_t{65535} * 65535).empty());
}

TEST(MapGrid, NeighbourAndOutsideCells) {
    EXPECT_EQ(grid::neighbour(5, 5, 1), (Cell{6, 4}));
    EXPECT_EQ(grid::neighbour(5, 5, 5), (Cell{4, 6}));
    EXPECT_EQ(grid::neighbour(5, 5, 9), (Cell{5, 5}));
    EXPECT_FALSE(grid::neighbour(0, 5, 4));
    EXPECT_FALSE(grid::neighbour(65535, 5, 7));
    MapGrid g = open_grid(8);
    EXPECT_EQ(g.sector(8, 0), 0);
    EXPECT_EQ(g.exit_mask(0, 8), 0);
    EXPECT_FALSE(g.cell_flags(8, 8));
    EXPECT_FALSE(g.set_cell(8, 0, 1, 1, 1));
    EXPECT_EQ(fmt::format("{}", Area{{1, 2}, {5, 6}}),
              "Area { min: Cell { x: 1, y: 2 }, max: Cell { x: 5, y: 6 } }");
}

TEST(MapGrid, RelinkSplitsAndJoinsSectors) {
    MapGrid g = open_grid(10);
    const std::uint16_t s = g.sector(2, 2);
    EXPECT_NE(s, 0);
    EXPECT_EQ(g.exit_mask(0, 0), 0x01 | 0x40 | 0x80);
    EXPECT_FALSE(g.relink_rect(3, 3, 4, 4));  // nothing changed
    // A wall across the grid splits it in two sectors; the first area keeps the old id.
    for (std::uint16_t y = 0; y < 10; ++y) g.set_flags(5, y, kCellBlocked);
    auto changed = g.relink_rect(5, 0, 5, 9);
    ASSERT_TRUE(changed);
    EXPECT_EQ(g.sector(2, 2), s);
    EXPECT_NE(g.sector(8, 2), s);
    EXPECT_NE(g.sector(8, 2), 0);
    EXPECT_EQ(g.exit_mask(5, 3), 0);
    EXPECT_EQ(changed->min, (Cell{4, 0}));
    EXPECT_EQ(changed->max, (Cell{9, 9}));
    // Opening one cell joins them again under the smaller id.
    g.set_flags(5, 4, 0);
    ASSERT_TRUE(g.relink_rect(5, 4, 5, 4));
    EXPECT_EQ(g.sector(8, 2), std::min(s, g.sector(2, 2)));
    EXPECT_EQ(g.sector(8, 2), g.sector(2, 2));
}

}  // namespace
}  // namespace ks::game
