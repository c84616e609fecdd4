// Direction codes of offsets, the fan of steps toward a cell, whole-degree turns and the cells
// of a drawn route.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/rotation.hpp"
#include "ks/game/grid/route.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

TEST(Directions, BetweenFollowsThePseudoAngle) {
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::uint8_t>> rows = {
        {1, 40, 6},
        {-1, 40, 6},
        {40, 1, 0},
        {3, -3, 1},
        {0, 0, 6},
        {5, 0, 0},
        {-5, 0, 4},
        {0, -5, 2},
        {0, 5, 6},
        {1, 1, 7},
        {-1, -1, 3},
        {-1, 1, 5},
        {-2, -1, 3},
        {2, 1, 7},
        {1, 2, 6},
        {1, 3, 6},
        {-40, -1, 4},
        {-1, -40, 2},
        // Extreme offsets take the same rule without overflow.
        {INT32_MIN, -1, 4},
        {INT32_MAX, INT32_MIN, 1},
        {INT32_MIN, INT32_MIN, 3}};
    for (const auto& [dx, dy, want] : rows)
        EXPECT_EQ(grid::direction_between(dx, dy), want) << dx << "," << dy;
    // The sign rule still answers the plain quadrant step, and none for no offset.
    EXPECT_EQ(grid::step_direction(1, 40), std::optional<std::uint8_t>{7});
    EXPECT_EQ(grid::step_direction(0, 0), std::nullopt);
}

TEST(Directions, FanPrefersDiagonalWithinHalf) {
    using Fan = std::array<std::uint8_t, 3>;
    const std::vector<std::tuple<int, int, Fan>> rows = {
        {1, 0, {0, 7, 1}},   {0, -1, {2, 1, 3}}, {1, 1, {7, 0, 6}}, {1, 2, {7, 6, 0}}, {1, 3, {6, 7, 0}},
        {-3, -1, {4, 3, 2}}, {2, 1, {7, 0, 6}},  {3, 1, {0, 7, 6}}, {0, 4, {6, 5, 7}}};
    const Cell from{100, 100};
    for (const auto& [dx, dy, want] : rows) {
        const Cell to{static_cast<std::uint16_t>(100 + dx), static_cast<std::uint16_t>(100 + dy)};
        EXPECT_EQ(grid::direction_fan(from, to), std::optional<Fan>{want}) << dx << "," << dy;
    }
    EXPECT_EQ(grid::direction_fan(from, from), std::nullopt);
}

TEST(Directions, RotateByWholeDegrees) {
    using P = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(grid::rotate_degrees(90, 1000, 0), (P{0, 1000}));
    EXPECT_EQ(grid::rotate_degrees(180, 1000, 0), (P{-1000, 0}));
    EXPECT_EQ(grid::rotate_degrees(30, 1000, 0), (P{866, 499}));
    EXPECT_EQ(grid::rotate_degrees(360, 1000, 7), (P{0, 0}));
    // Products wrap at 32 bits instead of overflowing (checked under UBSan).
    (void)grid::rotate_degrees(45, INT32_MAX, INT32_MIN);
}

TEST(Directions, RouteCellsWalkToTheGoal) {
    const MapGrid grid = testsupport::open_grid(32);
    const auto cells = path::route_cells(grid, 2, 2, 20, 9);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), (Cell{2, 2}));
    EXPECT_EQ(cells.back(), (Cell{20, 9}));
    for (std::size_t i = 1; i < cells.size(); ++i) {
        EXPECT_LE(std::abs(cells[i].x - cells[i - 1].x), 1);
        EXPECT_LE(std::abs(cells[i].y - cells[i - 1].y), 1);
    }
    // Start at the goal: the start cell alone.
    EXPECT_EQ(path::route_cells(grid, 5, 5, 5, 5), (std::vector<Cell>{{5, 5}}));
    // No route (goal walled off): the start cell alone.
    MapGrid walled = testsupport::picture_grid({".....", "..###", "..#.#", "..###", "....."});
    EXPECT_EQ(path::route_cells(walled, 0, 0, 3, 2), (std::vector<Cell>{{0, 0}}));
}

TEST(Directions, RouteCellsStopAt400) {
    const MapGrid grid = testsupport::open_grid(1024);
    const auto cells = path::route_cells(grid, 1, 1, 1000, 1000);
    EXPECT_EQ(cells.size(), 400u);
}

}  // namespace
}  // namespace ks::game
