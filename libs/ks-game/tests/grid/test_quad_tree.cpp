#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ks/game/grid/quad_tree.hpp"
#include "ks/game/world/rng.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

using testsupport::open_grid;

MapGrid uniform(std::uint16_t w, std::uint16_t sector) {
    MapGrid g = open_grid(w);
    for (std::uint16_t y = 0; y < w; ++y)
        for (std::uint16_t x = 0; x < w; ++x) g.set_sector(x, y, sector);
    return g;
}

// Every cell of the grid lies in exactly one leaf, and region_at finds it.
void expect_tiling(const QuadTree& t, std::uint16_t w) {
    std::vector<int> hits(std::size_t{w} * w, 0);
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        const QuadNode& n = t.nodes[i];
        if (n.size == 0 || n.has_children()) continue;
        const int h = n.size / 2;
        const int x0 = n.size == 1 ? n.cx : n.cx - h, x1 = n.size == 1 ? n.cx : n.cx + h - 1;
        const int y0 = n.size == 1 ? n.cy : n.cy - h, y1 = n.size == 1 ? n.cy : n.cy + h - 1;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) ++hits[static_cast<std::size_t>(y * w + x)];
    }
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i], 1) << "cell " << i % w << "," << i / w;
    for (std::uint16_t y = 0; y < w; y += 3)
        for (std::uint16_t x = 0; x < w; x += 3) {
            auto r = t.region_at(x, y);
            ASSERT_TRUE(r);
            ASSERT_FALSE(t.nodes[*r].has_children());
        }
}

// Neighbour lists are symmetric and list exactly the touching leaves.
void expect_neighbours(const QuadTree& t) {
    for (std::uint32_t i = 0; i < t.nodes.size(); ++i) {
        const QuadNode& n = t.nodes[i];
        if (n.size == 0 || n.has_children()) {
            ASSERT_TRUE(n.neighbours.empty()) << i;
            continue;
        }
        for (std::uint32_t v : n.neighbours.to_vector()) {
            ASSERT_TRUE(t.nodes[v].neighbours.contains(i)) << i << " lists " << v;
            ASSERT_FALSE(t.nodes[v].has_children());
        }
    }
}

TEST(QuadBlock, TestAnswers) {
    MapGrid g = uniform(16, 5);
    EXPECT_EQ(quad::test_block(g, {16, 8, 8}), (BlockAnswer{5, true}));
    MapGrid inner = g;
    inner.set_flags(6, 6, kCellBlocked);
    EXPECT_EQ(quad::test_block(inner, {16, 8, 8}), (BlockAnswer{5, true}));
    MapGrid corner = g;
    corner.set_flags(0, 0, kCellBlocked);
    EXPECT_EQ(quad::test_block(corner, {16, 8, 8}), (BlockAnswer{0, true}));
    MapGrid edge = g;
    edge.set_flags(5, 0, kCellBlocked);  // edge cell whose outside neighbours leave the grid
    EXPECT_EQ(quad::test_block(edge, {16, 8, 8}), (BlockAnswer{0, true}));
    EXPECT_EQ(quad::test_block(edge, {8, 12, 12}), (BlockAnswer{5, true}));
    MapGrid none = uniform(16, 0);
    EXPECT_EQ(quad::test_block(none, {8, 4, 4}), (BlockAnswer{0, false}));
    MapGrid two = g;
    two.set_sector(3, 3, 6);
    EXPECT_EQ(quad::test_block(two, {8, 4, 4}), (BlockAnswer{0, true}));
    // As many bad cells as the side: mixed.
    MapGrid many = g;
    for (std::uint16_t i = 0; i < 8; ++i)
        many.set_flags(static_cast<std::uint16_t>(2 + i % 4), static_cast<std::uint16_t>(2 + i / 4 * 2),
                       kCellBlocked);
    EXPECT_EQ(quad::test_block(many, {8, 4, 4}).sector, 0);
}

TEST(QuadBlock, CacheLevelsAndInvalidation) {
    QuadBlockCache c;
    c.reset(256);
    std::vector<std::pair<int, int>> levels;
    for (const auto& l : c.levels()) levels.push_back({l.size, static_cast<int>(l.side)});
    EXPECT_EQ(levels,
              (std::vector<std::pair<int, int>>{{8, 32}, {16, 16}, {32, 8}, {64, 4}, {128, 2}, {256, 1}}));
    c.reset(100);
    levels.clear();
    for (const auto& l : c.levels()) levels.push_back({l.size, static_cast<int>(l.side)});
    EXPECT_EQ(levels, (std::vector<std::pair<int, int>>{{8, 13}, {16, 7}, {32, 4}, {64, 2}}));
    c.reset(7);
    EXPECT_TRUE(c.levels().empty());

    MapGrid g = uniform(64, 5);
    QuadBlockCache cache;
    EXPECT_EQ(cache.test(g, {16, 24, 8}), (BlockAnswer{5, true}));
    EXPECT_EQ(cache.filled(), 1u);
    EXPECT_EQ(cache.test(g, {12, 6, 6}), (BlockAnswer{5, true}));   // size 12: not cached
    EXPECT_EQ(cache.test(g, {16, 20, 8}), (BlockAnswer{5, true}));  // unaligned: not cached
    EXPECT_EQ(cache.filled(), 1u);
    // A stale answer stays until the change is announced.
    g.set_flags(16, 0, kCellBlocked);
    EXPECT_EQ(cache.test(g, {16, 24, 8}), (BlockAnswer{5, true}));
    cache.invalidate(64, {{16, 0}, {16, 0}});
    EXPECT_EQ(cache.filled(), 0u);
    EXPECT_EQ(cache.test(g, {16, 24, 8}), (BlockAnswer{0, true}));
}

TEST(QuadBlock, StepCounts) {
    struct Row {
        Area a;
        std::uint32_t nx, ny;
    } rows[] = {
        {{{0, 0}, {31, 0}}, 1, 1},   {{{0, 0}, {32, 63}}, 2, 2},  {{{0, 0}, {600, 479}}, 16, 15},
        {{{100, 0}, {36, 0}}, 0, 1}, {{{100, 0}, {69, 0}}, 1, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(area::step_counts(r.a), std::make_pair(r.nx, r.ny));
}

TEST(QuadTree, NodeCountsForWidths) {
    struct Row {
        std::uint16_t w;
        std::size_t nodes;
    } rows[] = {{16, 1}, {64, 5}, {128, 21}};
    for (const auto& r : rows) {
        MapGrid g = uniform(r.w, 5);
        QuadTree t = QuadTree::for_grid(g);
        EXPECT_EQ(t.nodes.size(), r.nodes) << r.w;
        EXPECT_EQ(t.nodes[0].size, r.w);
        for (const auto& n : t.nodes) {
            if (!n.has_children()) {
                EXPECT_EQ(n.sector, 5);
            }
        }
        expect_tiling(t, r.w);
        expect_neighbours(t);
    }
}

TEST(QuadTree, SplitOfASizeTwoBlockAndCornerNeighbours) {
    QuadTree t;
    QuadNode root;
    root.size = 2;
    root.cx = root.cy = 11;
    t.nodes.push_back(root);
    t.split(0, 1, 0);
    std::vector<std::pair<int, int>> centres;
    for (std::uint32_t c : t.nodes[0].children) centres.push_back({t.nodes[c].cx, t.nodes[c].cy});
    EXPECT_EQ(centres, (std::vector<std::pair<int, int>>{{10, 11}, {11, 11}, {10, 10}, {11, 10}}));
    // Diagonal children (slots 0 and 3) list each other.
    EXPECT_TRUE(t.nodes[1].neighbours.contains(4));
    EXPECT_TRUE(t.nodes[4].neighbours.contains(1));
}

TEST(QuadTree, RegionRoutesAndCosts) {
    MapGrid g = uniform(16, 5);
    QuadTree t = QuadTree::for_grid(g);
    EXPECT_FALSE(t.region_at(16, 3));
    EXPECT_FALSE(t.region_route(1, 1, 14, 14));  // one leaf
    t.split(0, 8, 0);
    t.split(1, 4, 0);
    expect_neighbours(t);
    // Heap costs: from a size-4 leaf, a straight size-4 neighbour costs 40, a diagonal one 56.
    std::vector<RegionVisit> visits(t.nodes.size());
    std::vector<RegionEntry> heap;
    const std::uint32_t a = *t.region_at(0, 8);  // slot 0 child of node 1: centre (2, 10)
    const std::uint32_t straight = *t.region_at(4, 8), diagonal = *t.region_at(4, 12);
    ASSERT_TRUE(t.region_search(0, 0, a, straight, visits, 7, heap));
    EXPECT_EQ(visits[straight].cost, 4u + 40);
    EXPECT_EQ(visits[diagonal].cost, 4u + 56);
    auto route = t.region_route(1, 9, 14, 1);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->front(), *t.region_at(1, 9));
    EXPECT_EQ(route->back(), *t.region_at(14, 1));
    for (std::size_t i = 1; i < route->size(); ++i)
        EXPECT_TRUE(t.nodes[(*route)[i - 1]].neighbours.contains((*route)[i]));
    // Leaves of different sectors have no route.
    t.nodes[*t.region_at(14, 1)].sector = 6;
    EXPECT_FALSE(t.region_route(1, 9, 14, 1));
    // A start equal to the goal is never found.
    EXPECT_FALSE(t.region_search(0, 0, a, a, visits, 8, heap));
}

TEST(QuadTree, RandomizedRefreshKeepsTilingAndSymmetry) {
    MapGrid g = open_grid(128);
    QuadBlockCache cache;
    QuadTree t = QuadTree::build(g, cache);
    GameRng rng;
    for (std::uint32_t round = 0; round < 120; ++round) {
        const auto x = static_cast<std::uint16_t>(1 + rng.roll(118)),
                   y = static_cast<std::uint16_t>(1 + rng.roll(118));
        const bool close = rng.roll(2) != 0;
        for (std::uint16_t dy = 0; dy < 8; ++dy)
            for (std::uint16_t dx = 0; dx < 8; ++dx) {
                if ((dx + dy + round) % 3 == 0) continue;
                auto cx = static_cast<std::uint16_t>(std::min(x + dx, 127)),
                     cy = static_cast<std::uint16_t>(std::min(y + dy, 127));
                g.set_flags(cx, cy, close ? kCellBlocked : 0);
            }
        auto changed =
            g.relink_rect(x, y, static_cast<std::uint16_t>(x + 7), static_cast<std::uint16_t>(y + 7));
        Area rect =
            changed ? *changed
                    : Area{{x, y}, {static_cast<std::uint16_t>(x + 7), static_cast<std::uint16_t>(y + 7)}};
        t.refresh(g, rect, cache, round * 10);
        ASSERT_NO_FATAL_FAILURE(expect_tiling(t, 128)) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(expect_neighbours(t)) << "round " << round;
    }
    // Each leaf agrees with a fresh block test of its block.
    for (const QuadNode& n : t.nodes) {
        if (n.size == 0 || n.has_children()) continue;
        const BlockAnswer a = quad::test_block(g, {n.size, n.cx, n.cy});
        if (n.size > 1) {
            EXPECT_FALSE(a.sector == 0 && a.covered) << n.cx << "," << n.cy << " size " << n.size;
        }
    }
    EXPECT_TRUE(QuadTree::from_parts(t.nodes, t.free, 128));
}

TEST(QuadTree, FreedSlotsWait600Generations) {
    auto tree_with_free = [](std::uint32_t gen) {
        QuadTree t;
        QuadNode root;
        root.size = 8;
        root.cx = root.cy = 4;
        t.nodes.push_back(root);
        t.split(0, 4, 0);
        t.merge(0, 3, gen);
        return t;
    };
    QuadTree t = tree_with_free(1000);
    ASSERT_EQ(t.free.size(), 4u);
    EXPECT_EQ(t.free[0].stamp, 1600u);
    EXPECT_EQ(t.nodes[0].sector, 3);
    EXPECT_EQ(t.nodes[1], QuadNode{});
    t.split(0, 4, 1600);
    EXPECT_EQ(t.nodes.size(), 9u);  // not reused
    QuadTree u = tree_with_free(1000);
    u.split(0, 4, 1601);
    EXPECT_EQ(u.nodes.size(), 5u);  // reused
    EXPECT_TRUE(u.free.empty());
    QuadTree v = tree_with_free(0xFFFFFDA8);
    EXPECT_EQ(v.free[0].stamp, 0xFFFFFFFFu);
    QuadTree w = tree_with_free(0xFFFFFDA7);
    EXPECT_EQ(w.free[0].stamp, 0xFFFFFFFFu);
    w.split(0, 4, 0xFFFFFFFF);
    EXPECT_EQ(w.nodes.size(), 9u);
}

TEST(QuadTree, SlotsReusedAfter600GenerationsKeepTheTreeSound) {
    MapGrid g = open_grid(64);
    QuadBlockCache cache;
    QuadTree t = QuadTree::build(g, cache);
    const Area rect{{20, 20}, {27, 27}};
    for (std::uint16_t y = 20; y < 28; ++y)
        for (std::uint16_t x = 20; x < 28; x += 2) g.set_flags(x, y, kCellBlocked);
    g.relink_rect(20, 20, 27, 27);
    t.refresh(g, rect, cache, 100);
    const std::size_t grown = t.nodes.size();
    for (std::uint16_t y = 20; y < 28; ++y)
        for (std::uint16_t x = 20; x < 28; x += 2) g.set_flags(x, y, 0);
    g.relink_rect(20, 20, 27, 27);
    t.refresh(g, rect, cache, 200);
    EXPECT_FALSE(t.free.empty());
    for (std::uint16_t y = 20; y < 28; ++y)
        for (std::uint16_t x = 20; x < 28; x += 2) g.set_flags(x, y, kCellBlocked);
    g.relink_rect(20, 20, 27, 27);
    t.refresh(g, rect, cache, 300);  // too early: new slots
    EXPECT_GT(t.nodes.size(), grown);
    const std::size_t before = t.nodes.size();
    for (std::uint16_t y = 20; y < 28; ++y)
        for (std::uint16_t x = 20; x < 28; x += 2) g.set_flags(x, y, 0);
    g.relink_rect(20, 20, 27, 27);
    t.refresh(g, rect, cache, 400);
    for (std::uint16_t y = 20; y < 28; ++y)
        for (std::uint16_t x = 20; x < 28; x += 2) g.set_flags(x, y, kCellBlocked);
    g.relink_rect(20, 20, 27, 27);
    t.refresh(g, rect, cache, 1001);  // the slots freed at 200 may be reused now
    EXPECT_EQ(t.nodes.size(), before);
    expect_tiling(t, 64);
    expect_neighbours(t);
}

TEST(QuadTree, FromPartsChecks) {
    MapGrid g = uniform(64, 5);
    QuadTree t = QuadTree::for_grid(g);
    EXPECT_TRUE(QuadTree::from_parts(t.nodes, t.free, 64));
    EXPECT_FALSE(QuadTree::from_parts(t.nodes, t.free, 128));
    EXPECT_FALSE(QuadTree::from_parts({}, {}, 0));
    auto bad_child = t.nodes;
    bad_child[1].size = 16;
    EXPECT_FALSE(QuadTree::from_parts(bad_child, t.free, 64));
    EXPECT_FALSE(QuadTree::from_parts(t.nodes, {{2, 0}}, 64));  // a live node
    auto freed = t.nodes;
    freed.push_back(QuadNode{});
    EXPECT_TRUE(QuadTree::from_parts(freed, {{5, 0}}, 64));
    EXPECT_FALSE(QuadTree::from_parts(freed, {{5, 0}, {5, 0}}, 64));
    auto bad_neighbour = t.nodes;
    bad_neighbour[2].neighbours.push_back(99);
    EXPECT_FALSE(QuadTree::from_parts(bad_neighbour, t.free, 64));
}

TEST(QuadTree, RegionScratchGenerationWrapAndResize) {
    MapGrid g = uniform(16, 5);
    QuadTree t = QuadTree::for_grid(g);
    t.split(0, 8, 0);
    ASSERT_TRUE(t.route_with_scratch(12, 12, 1, 4));
    // A tree of another size replaces the records: generation 1, stamps 1 written.
    QuadTree bigger = t;
    bigger.split(1, 4, 0);
    const auto route = bigger.route_with_scratch(12, 12, 5, 4);
    ASSERT_TRUE(route);
    EXPECT_EQ(region_scratch_generation(), 1u);
    // The 2^32-th search wraps: the stale stamps 1 would look current unless they are cleared.
    region_scratch_generation(0xFFFFFFFF);
    EXPECT_EQ(bigger.route_with_scratch(12, 12, 5, 4), route);
    EXPECT_EQ(region_scratch_generation(), 1u);
    EXPECT_EQ(bigger.route_with_scratch(12, 12, 5, 4), route);
    EXPECT_EQ(region_scratch_generation(), 2u);
}

TEST(QuadTree, NestedRegionSearchUsesItsOwnScratch) {
    MapGrid g = uniform(32, 5);
    QuadTree t = QuadTree::for_grid(g);
    t.split(0, 16, 0);
    t.split(1, 8, 0);
    const auto route = t.route_with_scratch(28, 4, 5, 4);
    ASSERT_TRUE(route);
    const std::uint32_t gen = region_scratch_generation();
    {
        RegionScratchHold outer;
        // Served from a local scratch: same answer, the held scratch's generation untouched.
        EXPECT_EQ(t.route_with_scratch(28, 4, 5, 4), route);
        // The region route between two cells is the leaf search from the first cell's leaf (5,
        // the size-8 corner child of node 1) to the second's (4, the root's last child).
        EXPECT_EQ(t.region_at(1, 28), std::optional<std::uint32_t>{5});
        EXPECT_EQ(t.region_at(28, 4), std::optional<std::uint32_t>{4});
        EXPECT_EQ(t.region_route(1, 28, 28, 4), route);
        EXPECT_EQ(region_scratch_generation(), gen);
    }
    EXPECT_EQ(t.route_with_scratch(28, 4, 5, 4), route);
    EXPECT_EQ(region_scratch_generation(), gen + 1);
}

}  // namespace
}  // namespace ks::game
