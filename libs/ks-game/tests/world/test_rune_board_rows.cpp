#include <gtest/gtest.h>

#include "ks/game/data/game_data.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

TEST(RuneBoardRows, CopyOrAllZero) {
    World w = World::create(MapGrid::new_square(4), JobTable{});
    RuneBoard board;
    board.heroes = {11, 0, 13, 0, 15};
    board.workers = {1, 2, 3, 4, 5, 6};
    w.rune_boards[7] = board;
    EXPECT_EQ(GameData::row_by_id(w, 7), board);
    EXPECT_EQ(GameData::row_by_id(w, 8), RuneBoard{});
    EXPECT_EQ(GameData::row_by_id(w, 0), RuneBoard{});
}

}  // namespace
}  // namespace ks::game
