// Corpse poses: the hash-drawn pose, the slide over the grid and the pose the drawing side reads.
#include <gtest/gtest.h>

#include <vector>

#include "ks/game/corpse/corpse_pose.hpp"
#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

FigureRecord body(Cell at, std::uint8_t facing, std::uint16_t unit) {
    FigureRecord f;
    f.owner = 1;
    f.cell = at;
    f.facing = facing;
    f.previous_facing = static_cast<std::uint8_t>((facing + 1) & 7);
    f.unit = unit;
    f.race = 2;
    return f;
}

TEST(CorpsePose, FallAwayFromTheAttacker) {
    const FigureRecord f = body({10, 12}, 5, 300);
    EXPECT_EQ(CorpsePose::make(f, std::nullopt, 0).fall, 5);  // no attacker: the heading
    EXPECT_EQ(CorpsePose::make(f, Cell{10, 12}, 0).fall, 5);  // attacker on the own cell: the same
    EXPECT_EQ(CorpsePose::make(f, Cell{10, 12}, 0), CorpsePose::make(f, std::nullopt, 0));
    EXPECT_EQ(CorpsePose::make(f, Cell{4, 12}, 0).fall, 0);   // smaller x in the row: +x
    EXPECT_EQ(CorpsePose::make(f, Cell{10, 20}, 0).fall, 2);  // larger y in the column: -y
    EXPECT_EQ(CorpsePose::make(f, Cell{11, 13}, 0).fall, 3);
    const CorpsePose p = CorpsePose::make(f, Cell{4, 12}, 1200);
    EXPECT_EQ(p.settle_from, 1200u);
    EXPECT_EQ(p.push, (std::pair<std::int16_t, std::int16_t>{0, 0}));
    EXPECT_EQ(p.rest_cell, (Cell{10, 12}));
    // The attacker's distance enters the hash: another attacker cell on the same side differs.
    EXPECT_NE(CorpsePose::make(f, Cell{3, 12}, 0), CorpsePose::make(f, Cell{4, 12}, 0));
}

TEST(CorpsePose, DrawnValuesStayInTheirRanges) {
    for (std::uint16_t unit = 0; unit < 400; ++unit) {
        for (std::uint8_t facing = 0; facing < 8; ++facing) {
            const CorpsePose p =
                CorpsePose::make(body({static_cast<std::uint16_t>(unit % 37), 5}, facing, unit),
                                 Cell{static_cast<std::uint16_t>(unit % 11), 9}, 0);
            ASSERT_TRUE(p.roll <= -57 || p.roll >= 57) << p.roll;
            ASSERT_TRUE(p.roll >= -114 && p.roll <= 114) << p.roll;
            ASSERT_TRUE(p.yaw >= -20 && p.yaw <= 20) << p.yaw;
            ASSERT_TRUE(p.settle_ticks >= 5 && p.settle_ticks <= 8);
            // The offset points three parts along the fall and one part to a side: k is 40..72.
            const int along = kDirDx[p.fall] * p.slide.first + kDirDy[p.fall] * p.slide.second;
            ASSERT_GT(along, 0);
        }
    }
}

TEST(CorpsePose, TextForm) {
    CorpsePose p;
    p.fall = 4;
    p.roll = -60;
    p.yaw = 3;
    p.slide = {-45, 15};
    p.settle_ticks = 6;
    p.settle_from = 1200;
    p.push = {-640, 0};
    p.rest_cell = {10, 12};
    EXPECT_EQ(
        text::to_string(p),
        "CorpsePose { fall: 4, roll: -60, yaw: 3, slide: (-45, 15), settle_ticks: 6, settle_from: 1200, "
        "push: (-640, 0), rest_cell: Cell { x: 10, y: 12 } }");
}

TEST(CorpseSlide, StepsAndStops) {
    using Push = std::pair<std::int16_t, std::int16_t>;
    MapGrid g = testsupport::open_grid(16);
    // Axis: 64 units per step; 900 / 64 = 14 steps, the body ends in the next cell.
    auto [push, rest] = corpse::slide(g, 5, 5, 0, 900);
    EXPECT_EQ(push, (Push{896, 0}));
    EXPECT_EQ(rest, (Cell{6, 5}));
    // Diagonal: 45 per axis, budget / 63 steps.
    std::tie(push, rest) = corpse::slide(g, 5, 5, 7, 130);
    EXPECT_EQ(push, (Push{90, 90}));
    EXPECT_EQ(rest, (Cell{5, 5}));
    // No whole step: no slide.
    std::tie(push, rest) = corpse::slide(g, 5, 5, 0, 63);
    EXPECT_EQ(push, (Push{0, 0}));
    // A wall ahead: the leading probe 224 units ahead reaches (6, 5) at step 5 (320 + 512 + 224).
    testsupport::block_cell(g, 6, 5);
    std::tie(push, rest) = corpse::slide(g, 5, 5, 0, 900);
    EXPECT_EQ(push, (Push{256, 0}));
    EXPECT_EQ(rest, (Cell{5, 5}));
    // A height step of more than 60 stops it in the same way; 60 itself passes.
    MapGrid h = testsupport::open_grid(16);
    h.heights()[5 * 16 + 4] = 61;
    std::tie(push, rest) = corpse::slide(h, 5, 5, 4, 900);
    EXPECT_EQ(push, (Push{-256, 0}));
    h.heights()[5 * 16 + 4] = 60;
    std::tie(push, rest) = corpse::slide(h, 5, 5, 4, 900);
    EXPECT_EQ(push, (Push{-896, 0}));
    EXPECT_EQ(rest, (Cell{4, 5}));
    // Another region ahead stops it; a start off the grid never slides.
    h.set_sector(4, 5, 99);
    std::tie(push, rest) = corpse::slide(h, 5, 5, 4, 900);
    EXPECT_EQ(push, (Push{-256, 0}));
    std::tie(push, rest) = corpse::slide(h, 40, 40, 4, 900);
    EXPECT_EQ(push, (Push{0, 0}));
    EXPECT_EQ(rest, (Cell{40, 40}));
}

TEST(CorpseSlide, BudgetCapsAt14Steps) {
    EXPECT_EQ(corpse::slide_budget(0, 0), 140);
    EXPECT_EQ(corpse::slide_budget(100, 0), 840);
    EXPECT_EQ(corpse::slide_budget(500, 0), 900);  // damage counts as 200, capped at 900
    EXPECT_EQ(corpse::slide_budget(50, 1), 500);
    EXPECT_EQ(corpse::slide_budget(50, 3), 710);
    EXPECT_EQ(corpse::slide_budget(65535, 2), 900);
    // The largest budget moves a diagonal body 14 steps of 45.
    const MapGrid g = testsupport::open_grid(16);
    EXPECT_EQ(corpse::slide(g, 5, 5, 1, corpse::slide_budget(65535, 3)).first,
              (std::pair<std::int16_t, std::int16_t>{630, -630}));
}

TEST(CorpsePose, PoseOfStoredOrMadeForTheDead) {
    World w = World::create(MapGrid::new_square(16), JobTable{});
    FigureRecord& f = w.figures.insert(3, body({4, 4}, 2, 10));
    EXPECT_EQ(corpse::pose_of(w, 3), std::nullopt);
    f.state_flags |= figure_flags::kDead;
    EXPECT_EQ(corpse::pose_of(w, 3), CorpsePose::make(f, std::nullopt, 0));
    CorpsePose stored = CorpsePose::make(f, Cell{1, 4}, 77);
    w.corpse_poses[3] = stored;
    EXPECT_EQ(corpse::pose_of(w, 3), stored);
    EXPECT_EQ(corpse::pose_of(w, 9), std::nullopt);
}

}  // namespace
}  // namespace ks::game
