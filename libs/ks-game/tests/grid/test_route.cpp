#include <gtest/gtest.h>

#include "ks/game/grid/route.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

using testsupport::open_grid;
using testsupport::picture_grid;
using Codes = std::vector<std::uint8_t>;

std::optional<RouteStep> enc(const Codes& a, const Codes& b, bool stop) {
    return PathCode::encode(a, b, stop);
}

Codes walk(std::uint8_t first, std::uint32_t code) {
    auto d = PathCode::decode(first, code);
    return Codes(d.view().begin(), d.view().end());
}

TEST(PathCode, EncodesTheTurnExamples) {
    struct Row {
        Codes first, second;
        bool stop;
        std::uint32_t code;
        std::uint8_t head;
    } rows[] = {
        {Codes(20, 6), {}, false, 0xAAAAAAA8, 6},  // 14 straight turns, closing bit at bit 3
        {{3}, {}, false, 0, 3},                    // one step: no turns, no closing bit
        {{0, 1, 0, 2}, {}, false, 0xC6800000, 0},  // +1, -1, +2
        {{2, 6, 6}, {}, false, 0, 2},              // a reversal ends the code
        {{0, 0}, {7, 5}, false, 0x84800000, 0},    // straight, one down (00), two down (0100)
        {{0, 0}, {0, 0}, true, 0xA0000000, 0},     // stop keeps the second list out
        {{}, {5, 5}, false, 0xA0000000, 5},        // empty first list: the second one moves up
    };
    for (const auto& r : rows) {
        auto s = enc(r.first, r.second, r.stop);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->kind, RouteKind::Step);
        EXPECT_EQ(s->code, r.code) << std::hex << s->code;
        EXPECT_EQ(s->first, r.head);
    }
    EXPECT_FALSE(enc({}, {}, false));
}

TEST(PathCode, DecodesWhatWasEncoded) {
    EXPECT_EQ(walk(6, 0xAAAAAAA8), Codes(15, 6));
    EXPECT_EQ(walk(3, 0), Codes{3});
    EXPECT_EQ(walk(0, 0xC6800000), (Codes{0, 1, 0, 2}));
    // Every turn kind round-trips, within the code's room.
    const Codes route = {1, 2, 1, 3, 0, 7, 5, 6, 6, 7, 0, 2, 1};
    auto s = enc(route, {}, false);
    ASSERT_TRUE(s);
    auto back = walk(s->first, s->code);
    ASSERT_LE(back.size(), route.size());
    EXPECT_EQ(back, Codes(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(back.size())));
    EXPECT_GE(back.size(), 8u);
    // A malformed code cannot walk more than the buffer holds.
    EXPECT_LE(PathCode::decode(0, 0xFFFFFFFF).count, 17u);
}

TEST(MoverRoutes, StepSearchWalksToTheGoal) {
    MapGrid g = open_grid(32);
    PathScratchLease lease(g);
    PathContext ctx{lease.get(), g};
    EXPECT_EQ(path::step_search(ctx, 5, 5, 5, 5), RouteStep::at_goal());
    RouteStep r = path::step_search(ctx, 5, 5, 25, 5);
    ASSERT_EQ(r.kind, RouteKind::Step);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.code, 0xAAAAAAA8u);  // 20 steps east, encoded as first + 14 turns
}

TEST(MoverRoutes, ShortRoutesEndExactlyOnTheGoal) {
    // Goals one to three steps away in every direction: the walk of the answered code stops on
    // the goal (the meeting on the goal itself keeps the second list out).
    MapGrid g = open_grid(24);
    for (int dist = 1; dist <= 3; ++dist) {
        for (std::uint8_t dir = 0; dir < 8; ++dir) {
            const Cell start{12, 12};
            const Cell goal{static_cast<std::uint16_t>(12 + dist * kDirDx[dir]),
                            static_cast<std::uint16_t>(12 + dist * kDirDy[dir])};
            PathScratchLease lease(g);
            PathContext ctx{lease.get(), g};
            RouteStep r = path::step_search(ctx, start.x, start.y, goal.x, goal.y);
            ASSERT_EQ(r.kind, RouteKind::Step);
            Cell at = start;
            for (std::uint8_t d : PathCode::decode(r.first, r.code)) at = *grid::neighbour(at.x, at.y, d);
            EXPECT_EQ(at, goal) << "distance " << dist << " direction " << int(dir);
        }
    }
}

TEST(MoverRoutes, ChainedStepSearchesReachTheGoalAroundAWall) {
    MapGrid g = picture_grid({
        "##############",
        "#............#",
        "#............#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#.......#....#",
        "#............#",
        "##############",
    });
    Cell at{3, 7};
    const Cell goal{11, 7};
    int searches = 0;
    while (!(at == goal) && searches < 20) {
        PathScratchLease lease(g);
        PathContext ctx{lease.get(), g};
        RouteStep r = path::step_search(ctx, at.x, at.y, goal.x, goal.y);
        ASSERT_EQ(r.kind, RouteKind::Step);
        for (std::uint8_t d : PathCode::decode(r.first, r.code)) {
            ASSERT_TRUE((g.exit_mask(at.x, at.y) >> d) & 1)
                << "step " << int(d) << " from " << at.x << "," << at.y;
            at = *grid::neighbour(at.x, at.y, d);
            ASSERT_TRUE(g.passable(at.x, at.y));
            if (at == goal) break;
        }
        ++searches;
    }
    EXPECT_EQ(at, goal);
}

TEST(MoverRoutes, OccupancySurcharges) {
    FigureOccupancy occ;
    occ.side = 16;
    occ.window.assign(256, 0);
    occ.window[5 * 16 + 7] = 2;   // kind 1 at (7, 5)
    occ.window[5 * 16 + 9] = 1;   // kind 0 at (9, 5)
    occ.window[5 * 16 + 11] = 3;  // kind 2: free
    occ.outside[Cell{20, 5}] = 0;
    const Cell start{5, 5};
    struct Row {
        Cell n;
        std::uint32_t extra;
    } rows[] = {
        {{7, 5}, 40}, {{9, 5}, 500}, {{11, 5}, 0}, {{20, 5}, 500}, {{21, 5}, 0}, {{6, 6}, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(path::occupancy_surcharge(&occ, start, r.n), r.extra) << r.n.x;
    // Kind 1 by distance: 50, 40, 30, 20, 10, then nothing.
    const std::uint32_t by_distance[] = {50, 50, 40, 30, 20, 10, 0, 0};
    for (std::uint16_t e = 1; e <= 7; ++e) {
        occ.window.assign(256, 0);
        occ.window[5 * 16 + 5 + e] = 2;
        EXPECT_EQ(path::occupancy_surcharge(&occ, start, {static_cast<std::uint16_t>(5 + e), 5}),
                  by_distance[e]);
    }
    EXPECT_EQ(path::occupancy_surcharge(nullptr, start, {7, 5}), 0u);
}

TEST(MoverRoutes, FigureRouteAvoidsAHeldCell) {
    MapGrid g = open_grid(16);
    FigureOccupancy occ;
    occ.side = 16;
    occ.window.assign(256, 0);
    for (std::uint16_t y = 3; y <= 9; ++y) occ.window[y * 16 + 8] = 1;  // kind-0 figures across x = 8
    PathScratchLease lease(g);
    PathContext ctx{lease.get(), g, &occ};
    RouteStep plain = path::step_search(ctx, 4, 6, 12, 6);
    ASSERT_EQ(plain.kind, RouteKind::Step);
    EXPECT_EQ(plain.first, 0);
    PathScratchLease lease2(g);
    PathContext ctx2{lease2.get(), g, &occ};
    RouteStep r = path::figure_route(ctx2, 4, 6, 12, 6);
    ASSERT_EQ(r.kind, RouteKind::Step);
    // The route bends away from the straight line through the held cells.
    Cell at{4, 6};
    bool crossed_held = false;
    for (std::uint8_t d : PathCode::decode(r.first, r.code)) {
        at = *grid::neighbour(at.x, at.y, d);
        if (occ.window[at.y * 16 + at.x] == 1) crossed_held = true;
    }
    EXPECT_FALSE(crossed_held);
}

TEST(TargetAreas, RingsAndDiscs) {
    MapGrid g = open_grid(32);
    FigureOccupancy none;
    TargetArea ring = TargetArea::ring(g, 10, 10, 2, 3, none);
    EXPECT_EQ(ring.count, 7u * 7 - 5 * 5);
    EXPECT_TRUE(ring.contains(13, 10));
    EXPECT_FALSE(ring.contains(12, 10));
    EXPECT_EQ(ring.sectors, std::vector<std::uint16_t>{g.sector(10, 10)});
    TargetArea ring0 = TargetArea::ring(g, 10, 10, 0, 1, none);
    EXPECT_EQ(ring0.count, 9u);  // the centre can be a target
    TargetArea ring1 = TargetArea::ring(g, 10, 10, 1, 1, none);
    EXPECT_EQ(ring1.count, 8u);

    FigureOccupancy occ;
    occ.side = 32;
    occ.window.assign(32 * 32, 0);
    occ.window[9 * 32 + 10] = 2;  // a figure north of the centre
    MapGrid blocked = g;
    testsupport::block_cell(blocked, 11, 11);
    TargetArea disc = TargetArea::disc(blocked, 10, 10, 0, 1, 0, occ);
    EXPECT_EQ(disc.count, 6u);  // 8 neighbours minus the occupied and the blocked one
    EXPECT_FALSE(disc.contains(10, 9));
    EXPECT_FALSE(disc.contains(11, 11));
    EXPECT_FALSE(disc.contains(10, 10));
    TargetArea far = TargetArea::disc(g, 10, 10, 2, 3, g.sector(10, 10), occ);
    EXPECT_FALSE(far.contains(11, 10));  // nearer than the minimum distance
    EXPECT_TRUE(far.contains(13, 10));
    EXPECT_FALSE(far.contains(13, 13));  // 9 + 9 > 9
    TargetArea spell = TargetArea::disc_for_spell(
        g, 10, 10, 0, 1, 0, [](std::uint16_t x, std::uint16_t y) { return x == 9 && y == 9; });
    EXPECT_EQ(spell.count, 7u);
    // Windows at the map's corner are cut, not wrapped; huge radii stay bounded.
    TargetArea corner = TargetArea::ring(g, 0, 0, 0, 2, none);
    EXPECT_EQ(corner.x0, 0);
    EXPECT_EQ(corner.count, 9u);
    TargetArea huge = TargetArea::ring(g, 5, 5, 0, 1 << 30, none);
    EXPECT_EQ(huge.count, 32u * 32);
}

TEST(TargetAreas, AreaRouteModes) {
    MapGrid g = open_grid(40);
    FigureOccupancy none;
    TargetArea area = TargetArea::ring(g, 30, 10, 0, 1, none);  // the 3 x 3 block around (30, 10)
    auto run = [&](Cell from, bool full) {
        PathScratchLease lease(g);
        PathContext ctx{lease.get(), g, &none};
        return path::area_route(ctx, from.x, from.y, 30, 10, area, 1, full);
    };
    EXPECT_EQ(run({30, 11}, false), RouteStep::at_goal());
    // 12 steps to the area: short mode keeps 5, full mode all of them.
    RouteStep s = run({17, 10}, false);
    ASSERT_EQ(s.kind, RouteKind::Step);
    EXPECT_EQ(PathCode::decode(s.first, s.code).count, 5u);
    RouteStep f = run({17, 10}, true);
    ASSERT_EQ(f.kind, RouteKind::Step);
    EXPECT_EQ(PathCode::decode(f.first, f.code).count, 12u);
    // 4 steps: short mode keeps 3.
    RouteStep s4 = run({25, 10}, false);
    ASSERT_EQ(s4.kind, RouteKind::Step);
    EXPECT_EQ(PathCode::decode(s4.first, s4.code).count, 3u);
    // A start in a sector the area does not hold: no search at all.
    TargetArea other;
    other.sectors = {999};
    PathScratchLease lease(g);
    PathContext ctx{lease.get(), g};
    EXPECT_EQ(path::area_route(ctx, 5, 5, 30, 10, other, 1, true), RouteStep::no_route());
    EXPECT_EQ(path::area_route(ctx, 5, 5, 30, 10, TargetArea{}, 1, true), RouteStep::no_route());
}

}  // namespace
}  // namespace ks::game
