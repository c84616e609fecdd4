// World fixtures for the benchmarks.
#include "ks/testsupport/worlds.hpp"

#include "ks/testsupport/grids.hpp"

namespace ks::testsupport {

game::World crowded_world(std::uint16_t side) {
    game::World w = game::World::create(open_grid(side), game::JobTable{});
    std::uint32_t s = 2024;
    for (std::uint16_t id = 1; id <= game::kMaxFigureId; ++id) {
        s = s * 1103515245u + 12345u;
        game::FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + id % 4);
        f.cell = {static_cast<std::uint16_t>((s >> 8) % side), static_cast<std::uint16_t>((s >> 20) % side)};
        f.job = (id % 3 == 0) ? 40 : 42;
        w.figures.insert(id, f);
    }
    return w;
}

}  // namespace ks::testsupport
