// Map grid fixtures: tile table, blocked cells, then a full relink for exit masks and sectors.
#include "ks/testsupport/grids.hpp"

#include <algorithm>

#include "ks/game/world/rng.hpp"

namespace ks::testsupport {

using game::MapGrid;

namespace {

void add_tiles(MapGrid& g, std::uint8_t cost) {
    g.tiles().assign(10, game::TileEntry{});
    g.tiles()[1][10] = cost;
    for (int t = 2; t < 10; ++t) g.tiles()[t][10] = static_cast<std::uint8_t>(10 * t);
}

}  // namespace

void relink_all(MapGrid& grid) {
    if (grid.width() == 0) return;
    grid.relink_rect(0, 0, static_cast<std::uint16_t>(grid.width() - 1),
                     static_cast<std::uint16_t>(grid.width() - 1));
}

MapGrid open_grid(std::uint16_t side, std::uint8_t cost) {
    MapGrid g = MapGrid::new_square(side);
    add_tiles(g, cost);
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x) g.set_cell(x, y, 0, 0, 1);
    relink_all(g);
    return g;
}

MapGrid picture_grid(const std::vector<std::string>& rows, std::uint8_t cost) {
    const auto side = static_cast<std::uint16_t>(rows.size());
    MapGrid g = MapGrid::new_square(side);
    add_tiles(g, cost);
    for (std::uint16_t y = 0; y < side; ++y) {
        for (std::uint16_t x = 0; x < side; ++x) {
            char ch = x < rows[y].size() ? rows[y][x] : '.';
            std::uint8_t tile = (ch >= '2' && ch <= '9') ? static_cast<std::uint8_t>(ch - '0') : 1;
            g.set_cell(x, y, ch == '#' ? game::kCellBlocked : 0, 0, tile);
        }
    }
    relink_all(g);
    return g;
}

MapGrid maze_grid(std::uint16_t side, std::uint32_t seed) {
    MapGrid g = MapGrid::new_square(side);
    add_tiles(g, 10);
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x) g.set_cell(x, y, game::kCellBlocked, 0, 1);
    // Depth-first carving over the odd cells inside the outer ring.
    game::GameRng rng;
    rng.set_seed(seed);
    const int cells = (side - 2) / 2;
    if (cells > 0) {
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(cells) * cells, 0);
        std::vector<std::pair<int, int>> stack{{0, 0}};
        seen[0] = 1;
        g.set_flags(1, 1, 0);
        static constexpr int kDx[4] = {1, 0, -1, 0}, kDy[4] = {0, 1, 0, -1};
        while (!stack.empty()) {
            auto [cx, cy] = stack.back();
            int options[4], n = 0;
            for (int d = 0; d < 4; ++d) {
                int nx = cx + kDx[d], ny = cy + kDy[d];
                if (nx >= 0 && ny >= 0 && nx < cells && ny < cells &&
                    !seen[static_cast<std::size_t>(ny) * cells + nx])
                    options[n++] = d;
            }
            if (n == 0) {
                stack.pop_back();
                continue;
            }
            int d = options[rng.roll(static_cast<std::uint16_t>(n - 1))];
            int nx = cx + kDx[d], ny = cy + kDy[d];
            seen[static_cast<std::size_t>(ny) * cells + nx] = 1;
            g.set_flags(static_cast<std::uint16_t>(1 + 2 * cx + kDx[d]),
                        static_cast<std::uint16_t>(1 + 2 * cy + kDy[d]), 0);
            g.set_flags(static_cast<std::uint16_t>(1 + 2 * nx), static_cast<std::uint16_t>(1 + 2 * ny), 0);
            stack.push_back({nx, ny});
        }
    }
    relink_all(g);
    return g;
}

void block_cell(MapGrid& grid, std::uint16_t x, std::uint16_t y) {
    auto f = grid.cell_flags(x, y);
    if (!f) return;
    grid.set_flags(x, y, static_cast<std::uint16_t>(*f | game::kCellBlocked));
    grid.relink_rect(x, y, x, y);
}

}  // namespace ks::testsupport
