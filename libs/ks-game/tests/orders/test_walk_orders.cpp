// Walk orders: a walk into another sector is moved to the nearest usable cell of the figure's
// own sector, unless none lies within the search; the free-cell search's held cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

// A square map cut in two sectors by a wall column at `wall`.
World walled_world(std::uint16_t side, std::uint16_t wall) {
    std::vector<std::string> rows(side, std::string(side, '.'));
    for (std::string& r : rows) r[wall] = '#';
    World w = World::create(testsupport::picture_grid(rows), JobTable{});
    FigureRecord f;
    f.owner = 1;
    f.cell = Cell{2, 2};
    f.job = 42;
    f.stat(StatKind::Life).base = 50;
    w.figures.insert(1, f);
    return w;
}

TEST(WalkOrders, OtherSectorGoesToNearestOwnCell) {
    World w = walled_world(12, 6);
    ASSERT_NE(w.grid.sector(2, 2), w.grid.sector(9, 2));
    EXPECT_TRUE(w.walk_figure(1, 9, 2, 0));
    const Cell to = w.figure(1)->order.walk_to;
    EXPECT_EQ(to.x, 5);
    EXPECT_EQ(w.grid.sector(to.x, to.y), w.grid.sector(2, 2));
}

TEST(WalkOrders, NoOwnCellWithinTheSearchKeepsTheCellAsked) {
    World w = walled_world(40, 20);
    EXPECT_TRUE(w.walk_figure(1, 35, 2, 1));
    EXPECT_EQ(w.figure(1)->order.walk_to, (Cell{35, 2}));
    EXPECT_EQ(w.figure(1)->order.job_flags, 33);  // the run bit
}

TEST(WalkOrders, FreeCellSkipsCellsOfStayingFigures) {
    World w = walled_world(12, 6);
    FigureRecord stays;
    stays.owner = 2;
    stays.cell = Cell{5, 2};
    stays.job = 40;  // a fixed job
    w.figures.insert(2, stays);
    FigureRecord walks = stays;
    walks.cell = Cell{4, 4};
    walks.job = 38;
    w.figures.insert(3, walks);
    const std::optional<Cell> near = w.free_cell_for(1, 5, 2);
    ASSERT_TRUE(near.has_value());
    EXPECT_NE(*near, (Cell{5, 2}));
    EXPECT_EQ(w.free_cell_for(1, 4, 4), std::optional<Cell>(Cell{4, 4}));
    EXPECT_FALSE(w.free_cell_for(9, 4, 4).has_value());
}

TEST(WalkOrders, FigureOnCellSkipsDeadAndExcluded) {
    World w = walled_world(12, 6);
    FigureRecord dead;
    dead.owner = 1;
    dead.cell = Cell{2, 2};
    dead.state_flags = figure_flags::kDead;
    w.figures.insert(2, dead);
    EXPECT_EQ(w.figure_on_cell(2, 2, 0), std::optional<std::uint16_t>(1));
    EXPECT_FALSE(w.figure_on_cell(2, 2, 1).has_value());
}

}  // namespace
}  // namespace ks::game
