// Map grid fixtures for the grid, path and quad-tree suites and the benchmarks.
//
// Grids are built from a picture or a generator: every cell gets tile 1 (step cost `cost`),
// blocked cells the flag 0x0004, then the exit masks and sectors are computed by relinking the
// whole grid, as the world does after a map is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::testsupport {

// A grid of `side` cells, all open ground of tile 1 with the given step cost.
game::MapGrid open_grid(std::uint16_t side, std::uint8_t cost = 10);

// A grid from rows of text: '#' blocked, anything else open ground. The side is the number of
// rows (each row is cut or padded to it). Digits 2..9 select tiles 2..9 (step cost 10 x digit).
game::MapGrid picture_grid(const std::vector<std::string>& rows, std::uint8_t cost = 10);

// A perfect maze: corridors one cell wide on odd coordinates, carved by a fixed generator.
game::MapGrid maze_grid(std::uint16_t side, std::uint32_t seed = 1);

// Blocks a cell (flag 0x0004) and relinks around it.
void block_cell(game::MapGrid& grid, std::uint16_t x, std::uint16_t y);

// Relinks the whole grid.
void relink_all(game::MapGrid& grid);

}  // namespace ks::testsupport
