// Figure cells and the pending kill: who stands where, as the footprint and farming searches and
// the script pump ask it.
#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

std::map<Cell, std::uint8_t> World::figure_cells(std::uint16_t excluded) const {
    std::map<Cell, std::uint8_t> out;
    for (const auto& [id, f] : figures) {
        if (id == excluded || f.removed() || f.dead()) continue;
        out.insert_or_assign(f.cell, orders::job_blocks_cell(f.job) ? 1 : 0);
    }
    return out;
}

void World::run_pending_kill() {
    const std::optional<Cell> cell = map_objects.take_pending_kill();
    if (!cell) return;
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.cell != *cell || f.npc == 0) continue;
        kill_figure(id);
        return;
    }
}

}  // namespace ks::game
