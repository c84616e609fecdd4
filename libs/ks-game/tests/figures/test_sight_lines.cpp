// The row-by-row sight-line trace: sizes, flat ground, blocking cells, sectors and map edges,
// and the direction tables agreeing with the computed angles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ks/game/figures/sight_line.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

World flat_world(std::uint16_t side) {
    World w = World::create(testsupport::open_grid(side), JobTable{});
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x) w.grid.set_sector(x, y, 1);
    return w;
}

int marked(const sight::SightField& f) {
    int n = 0;
    for (std::uint8_t c : f.cells) n += c;
    return n;
}

TEST(SightLines, RadiusZeroAndOne) {
    World w = flat_world(32);
    const auto none = sightline::trace(w, 10, 10, 0, 0, 175);
    EXPECT_EQ(none.cells.size(), 1u);
    EXPECT_EQ(marked(none), 0);

    // Radius 1: the eight neighbours unless they block; heights and sectors do not matter.
    w.grid.set_flags(11, 10, 0x04);
    w.grid.heights()[9 * 32 + 9] = 3000;
    w.grid.set_sector(9, 11, 7);
    const auto near = sightline::trace(w, 10, 10, 1, 0, 175);
    EXPECT_EQ(near.cells.size(), 9u);
    EXPECT_EQ(marked(near), 7);
    EXPECT_FALSE(near.visible(11, 10));
    EXPECT_FALSE(near.visible(10, 10));  // the viewer's own cell is never marked
    EXPECT_TRUE(near.visible(9, 9));
    EXPECT_TRUE(near.visible(9, 11));
    // A minimum distance of 2 leaves nothing at radius 1.
    EXPECT_EQ(marked(sightline::trace(w, 10, 10, 1, 2, 175)), 0);
}

TEST(SightLines, FlatGroundMarksTheWholeDisc) {
    World w = flat_world(130);
    for (const std::uint16_t r : {std::uint16_t{5}, std::uint16_t{23}, std::uint16_t{55}}) {
        const auto f = sightline::trace(w, 65, 65, r, 0, 175);
        int want = 0;
        for (std::int32_t dy = -r; dy <= r; ++dy) {
            for (std::int32_t dx = -r; dx <= r; ++dx) {
                const bool in = dx * dx + dy * dy <= r * r && (dx != 0 || dy != 0);
                want += in;
                EXPECT_EQ(f.visible(static_cast<std::uint16_t>(65 + dx), static_cast<std::uint16_t>(65 + dy)),
                          in)
                    << r << ": " << dx << "," << dy;
            }
        }
        EXPECT_EQ(marked(f), want);
    }
}

TEST(SightLines, BlockingCellShadesOnlyWhatLiesBehindIt) {
    World w = flat_world(32);
    w.grid.set_flags(11, 10, 0x04 | 0x01);  // raised by 500
    const auto f = sightline::trace(w, 10, 10, 6, 0, 175);
    EXPECT_FALSE(f.visible(11, 10));  // blocking cells are never marked
    EXPECT_FALSE(f.visible(12, 10));
    EXPECT_FALSE(f.visible(11, 11));
    EXPECT_TRUE(f.visible(11, 12));
    EXPECT_TRUE(f.visible(9, 10));

    // A cell of another sector is not marked, but it still raises the horizon: a hill of
    // another sector hides what lies behind it.
    World h = flat_world(32);
    h.grid.set_sector(12, 10, 2);
    h.grid.heights()[10 * 32 + 12] = 2000;
    const auto g = sightline::trace(h, 10, 10, 6, 0, 175);
    EXPECT_FALSE(g.visible(12, 10));
    EXPECT_FALSE(g.visible(14, 10));
    EXPECT_TRUE(g.visible(11, 10));
}

TEST(SightLines, MapEdgesAndOversizedRadius) {
    World w = flat_world(16);
    const auto corner = sightline::trace(w, 0, 0, 4, 0, 175);
    int inside = 0;
    for (std::int32_t dy = 0; dy <= 4; ++dy)
        for (std::int32_t dx = 0; dx <= 4; ++dx) inside += (dx * dx + dy * dy <= 16 && (dx | dy) != 0);
    EXPECT_EQ(marked(corner), inside);  // nothing outside the map (wrapped coordinates included)

    // A radius far beyond the map is bounded by its side: the grid stays small and the whole
    // map but the viewer is seen.
    const auto huge = sightline::trace(w, 8, 8, 60000, 0, 175);
    EXPECT_EQ(huge.radius, 16);
    EXPECT_EQ(marked(huge), 16 * 16 - 1);
}

TEST(SightLines, PlansAgreeWithTheCellByCellStep) {
    // Rough ground: heights, walls, raised and object cells, on a small map so edges matter.
    constexpr std::uint16_t kSide = 96;
    World w = flat_world(kSide);
    std::uint32_t s = 77;
    for (std::uint16_t y = 0; y < kSide; ++y) {
        for (std::uint16_t x = 0; x < kSide; ++x) {
            s = s * 1103515245u + 12345u;
            w.grid.heights()[std::size_t{y} * kSide + x] = static_cast<std::uint16_t>((s >> 16) % 400);
            const std::uint32_t pick = (s >> 8) % 23;
            if (pick == 0) w.grid.set_flags(x, y, 0x05);
            if (pick == 1) w.grid.set_flags(x, y, 0x08);
            if (pick == 2) {
                w.grid.set_flags(x, y, 0x24);
                w.grid.point_obstacles()[Cell{x, y}] = 900;
            }
            if (pick == 3) w.grid.set_sector(x, y, 2);
        }
    }
    for (const std::uint16_t r : {std::uint16_t{1}, std::uint16_t{14}, std::uint16_t{64}}) {
        for (const Cell at : {Cell{48, 48}, Cell{3, 80}, Cell{90, 2}}) {
            SCOPED_TRACE(testing::Message() << r << " at " << at.x << "," << at.y);
            const auto planned = sightline::trace(w, at.x, at.y, r, 1, 175);
            sight::SightField stepped;
            stepped.centre = at;
            stepped.radius = r;
            stepped.cells.assign((2u * r + 1) * (2u * r + 1), 0);
            sight::FieldContext ctx{w,
                                    at,
                                    std::max<std::uint32_t>(std::uint32_t{r} * r, 2),
                                    r,
                                    1,
                                    std::int32_t{175 + w.grid.heights()[std::size_t{at.y} * kSide + at.x]},
                                    w.grid.sector(at.x, at.y),
                                    {},
                                    stepped};
            ctx.horizon.fill(-100000);
            auto visit = [&](std::int32_t x, std::int32_t y) {
                sight::mark_cell(ctx, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            };
            for (std::int32_t i = 1; i <= r; ++i) visit(at.x + i, at.y), visit(at.x - i, at.y);
            for (std::int32_t t = 1; t <= r; ++t) {
                for (const std::int32_t row : {at.y + t, at.y - t}) {
                    visit(at.x, row);
                    for (std::int32_t i = 1; i <= r; ++i) visit(at.x + i, row), visit(at.x - i, row);
                }
            }
            EXPECT_EQ(planned.cells, stepped.cells);
            EXPECT_GT(marked(planned), 0);
        }
    }
}

}  // namespace
}  // namespace ks::game
