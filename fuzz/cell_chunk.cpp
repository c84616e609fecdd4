// Fuzzes the cell array reader over a small grid: a refused chunk leaves the grid as it was;
// an accepted one keeps every tile byte.
#include <cstddef>
#include <cstdint>

#include "ks/game/grid/grid.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::uint8_t> ok(16 * 5);
    for (std::size_t i = 0; i < ok.size(); ++i) ok[i] = static_cast<std::uint8_t>(i * 37);
    return {ok, std::vector<std::uint8_t>(81, 0)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ks::game::MapGrid grid = ks::game::MapGrid::new_square(4);
    for (std::uint16_t i = 0; i < 16; ++i)
        grid.set_cell(i % 4, i / 4, i, i, static_cast<std::uint8_t>(i + 1));
    const ks::game::MapGrid before = grid;
    auto r = grid.read_cells({data, size});
    const auto now = grid.cells();
    const auto was = before.cells();
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i].tile() != was[i].tile()) __builtin_trap();
        if (!r && (now[i].flags != was[i].flags || now[i].link_tile != was[i].link_tile)) __builtin_trap();
    }
    return 0;
}
