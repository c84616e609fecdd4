// Group walks, the free cell for a figure, and the hold and stance switches.
#include <gtest/gtest.h>

#include <vector>

#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

FigureRecord group_member(std::uint16_t owner, Cell at, std::uint16_t job) {
    FigureRecord f;
    f.owner = owner;
    f.cell = at;
    f.job = job;
    f.stat(StatKind::Life).base = 50;
    return f;
}

// 32 x 32 cells of sector 1, open in every direction; column 20 and beyond is sector 2.
World group_world() {
    World w = World::create(MapGrid::new_square(32), JobTable{});
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) {
            w.grid.set_sector(x, y, x >= 20 ? 2 : 1);
            w.grid.set_exit_mask(x, y, 0xFF);
        }
    for (std::uint16_t id = 1; id <= 4; ++id) w.figures[id] = group_member(1, Cell{id, 2}, 42);
    return w;
}

TEST(OrdersGroupWalk, SpreadsFiguresOverFreeCells) {
    World w = group_world();
    w.figures[3].state_flags |= figure_flags::kDead;
    const std::vector<std::uint16_t> ids{1, 2, 3, 4, 9};
    const std::vector<GroupWalkOrder> given = w.group_walk(ids, 10, 10, 1);
    ASSERT_EQ(given.size(), 3u);  // the dead and the absent get nothing
    EXPECT_EQ(given[0], (GroupWalkOrder{1, 10, 10}));
    EXPECT_EQ(given[1].figure, 2);
    EXPECT_EQ(given[2].figure, 4);
    EXPECT_NE((Cell{given[1].x, given[1].y}), (Cell{10, 10}));
    EXPECT_NE((Cell{given[1].x, given[1].y}), (Cell{given[2].x, given[2].y}));
    for (const GroupWalkOrder& g : given) {
        const FigureRecord& f = *w.figure(g.figure);
        EXPECT_EQ(f.order.job, 38);
        EXPECT_EQ(f.order.walk_to, (Cell{g.x, g.y}));
        EXPECT_EQ(f.order.job_flags & 0x20, 0x20) << "the run bit of the mode byte";
    }
}

TEST(OrdersGroupWalk, TargetAcrossSectorsFallsBackToOwnSector) {
    World w = group_world();
    const std::vector<std::uint16_t> ids{1};
    const std::vector<GroupWalkOrder> given = w.group_walk(ids, 25, 5, 0);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(w.grid.sector(given[0].x, given[0].y), 1);
    EXPECT_EQ(given[0].x, 19);  // the nearest cell on this side
}

TEST(OrdersGroupWalk, WholeFormationTakesTheTarget) {
    World w = group_world();
    Formation fm;
    fm.id = 7;
    fm.leader = {2, 2};
    fm.target = {2, 2};
    fm.countdown = 3;
    fm.members[1] = {};
    fm.members[2] = {};
    w.formations.map[7] = fm;
    w.figures[1].formation = 7;
    w.figures[2].formation = 7;
    const std::vector<std::uint16_t> both{1, 2};
    EXPECT_TRUE(w.group_walk(both, 12, 9, 0).empty());
    EXPECT_EQ(w.formations.map[7].target, (std::pair<std::uint16_t, std::uint16_t>{12, 9}));
    EXPECT_EQ(w.formations.map[7].countdown, 0);
    EXPECT_EQ(w.figure(1)->order.job, 0) << "no figure walks on its own";
    // Across the sector border the formation keeps its target.
    EXPECT_TRUE(w.group_walk(both, 25, 9, 0).empty());
    EXPECT_EQ(w.formations.map[7].target, (std::pair<std::uint16_t, std::uint16_t>{12, 9}));
    // One outside figure more: every figure walks on its own.
    const std::vector<std::uint16_t> three{1, 2, 3};
    EXPECT_EQ(w.group_walk(three, 12, 9, 0).size(), 3u);
}

TEST(OrdersGroupWalk, FreeCellSkipsStandingFiguresNotWalkers) {
    World w = group_world();
    w.figures[5] = group_member(1, Cell{10, 10}, 38);  // on its way: the cell counts as free
    EXPECT_EQ(w.free_cell_for(1, 10, 10), (Cell{10, 10}));
    w.figures[6] = group_member(1, Cell{10, 10}, 4);  // a fixed job, higher id: taken
    const std::optional<Cell> c = w.free_cell_for(1, 10, 10);
    ASSERT_TRUE(c.has_value());
    EXPECT_NE(*c, (Cell{10, 10}));
    EXPECT_FALSE(w.free_cell_for(99, 10, 10).has_value());
}

TEST(OrdersGroupWalk, HoldAndStanceStoreTheByte) {
    World w = group_world();
    w.set_hold(1, 1);
    w.set_stance(1, 2);
    EXPECT_EQ(w.figure(1)->hold_position, 1);
    EXPECT_EQ(w.figure(1)->follow_stance(), 2);
    w.set_hold(99, 1);  // absent: nothing
    w.set_stance(99, 1);
    EXPECT_EQ(w.figure(99), nullptr);
}

TEST(OrdersFreeCells, ReserveWalksTheSpiralByRadius) {
    World w = group_world();
    // Radius 1 looks at the centre and its eight neighbours in spiral order.
    const Cell ring1[] = {{10, 10}, {11, 10}, {10, 11}, {9, 10}, {10, 9}, {11, 11}, {9, 11}, {9, 9}, {11, 9}};
    for (std::size_t taken = 0; taken < 9; ++taken) {
        EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, false, 1, true), ring1[taken]) << taken;
        w.figures[static_cast<std::uint16_t>(100 + taken)] = group_member(1, ring1[taken], 4);
    }
    EXPECT_FALSE(orders::reserve_free_cell(w, 1, Cell{10, 10}, false, 1, false).has_value());
    // Radius 3: 49 cells, (4, 0) among them, (3, 3) not.
    World r = group_world();
    r.figures[1].cell = Cell{0, 0};
    for (std::uint16_t y = 0; y < 20; ++y)
        for (std::uint16_t x = 0; x < 20; ++x) r.grid.set_exit_mask(x, y, 0);
    r.grid.set_exit_mask(14, 10, 0xFF);
    r.grid.set_exit_mask(13, 13, 0xFF);
    EXPECT_EQ(orders::reserve_free_cell(r, 1, Cell{10, 10}, false, 3, false), (Cell{14, 10}));
    r.grid.set_exit_mask(14, 10, 0);
    EXPECT_FALSE(orders::reserve_free_cell(r, 1, Cell{10, 10}, false, 3, false).has_value());
}

TEST(OrdersFreeCells, StrictAndLooseTakenCells) {
    World w = group_world();
    w.figures[1].cell = Cell{10, 10};
    // A strict search never answers the own cell; a loose one may.
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, false, 2, false), (Cell{10, 10}));
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, false, 2, true), (Cell{11, 10}));
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, true, 2, false), (Cell{11, 10}));
    // A walker on the cell: free for a loose search, taken for a strict one.
    w.figures[7] = group_member(1, Cell{11, 10}, 38);
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, true, 2, false), (Cell{11, 10}));
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, true, 2, true), (Cell{10, 11}));
    w.figures[7].state_flags |= figure_flags::kInBuilding;  // staying there: taken for both
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{10, 10}, true, 2, false), (Cell{10, 11}));
    // Another sector is never answered, nor is an absent figure served.
    EXPECT_EQ(orders::reserve_free_cell(w, 1, Cell{21, 10}, false, 2, false), (Cell{19, 10}));
    EXPECT_FALSE(orders::reserve_free_cell(w, 99, Cell{10, 10}, false, 2, false).has_value());
    EXPECT_EQ(w.reserve_cell(1, 10, 10, 1, 2, 1), (Cell{10, 11}));  // the world's service
}

TEST(OrdersFreeCells, WorkedCellsPerObject) {
    World w = group_world();
    w.figures[2].job_target = JobTarget{40, 6, 6, 3, 0};  // walking to work (6, 6) at object 40
    EXPECT_TRUE(orders::cell_worked(w, Cell{6, 6}, 40, 1));
    EXPECT_FALSE(orders::cell_worked(w, Cell{6, 6}, 41, 1));  // another object
    EXPECT_FALSE(orders::cell_worked(w, Cell{6, 6}, 40, 2));  // excluded
    EXPECT_TRUE(orders::cell_worked(w, Cell{2, 2}, 40, 1));   // it stands there
    w.figures[2].job_target = JobTarget{};
    w.figures[2].order.job_target = JobTarget{40, 7, 7, 3, 0};
    EXPECT_TRUE(orders::cell_worked(w, Cell{7, 7}, 40, 1));
    w.figures[2].state_flags |= figure_flags::kDead;
    EXPECT_FALSE(orders::cell_worked(w, Cell{7, 7}, 40, 1));
}

}  // namespace
}  // namespace ks::game
