// Walk orders: a walk to a usable cell of the figure's own sector, the free-cell search behind
// it, the figure standing on a cell, and the walk up to a target that keeps a shooter's band.
//
// A cell is usable for a figure when it lies in the map, can be entered (exit mask not 0), is
// not blocked (flag 0x4) and lies in the sector of the figure's cell. A walk to another sector
// is moved to the nearest usable cell along the spiral's first 501 offsets; with none it goes to
// the cell asked for, and the route planner decides.
#include <algorithm>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::size_t kWalkSearchOffsets = 501;
constexpr std::uint16_t kNoStand = 0x0100;
constexpr std::uint16_t kBlocked = 0x0004;

bool usable_for(const World& w, const FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    const std::optional<std::uint16_t> flags = w.grid.cell_flags(x, y);
    if (!flags || w.grid.exit_mask(x, y) == 0 || (*flags & kBlocked) != 0) return false;
    return w.grid.sector(x, y) == w.grid.sector(f.cell.x, f.cell.y);
}

std::uint64_t walk_word(std::uint16_t x, std::uint16_t y, std::uint8_t mode) {
    return std::uint64_t{2} | std::uint64_t{x} << 16 | std::uint64_t{y} << 32 | std::uint64_t{mode} << 48;
}

}  // namespace

bool World::walk_figure(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t mode) {
    if (const FigureRecord* f = figure(id); f != nullptr && !usable_for(*this, *f, x, y)) {
        if (const std::optional<Cell> c = free_cell_for(id, x, y)) {
            x = c->x;
            y = c->y;
        }
    }
    return give_order(id, walk_word(x, y, mode), false);
}

std::optional<Cell> World::free_cell_for(std::uint16_t id, std::uint16_t x, std::uint16_t y) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return std::nullopt;
    const std::uint16_t sector = grid.sector(f->cell.x, f->cell.y);
    // Cells held by a figure that stays (a fixed job, inside a building): the highest id on a
    // cell decides; figures on their way leave their cells free.
    std::map<Cell, bool> held;
    for (const auto& [other, g] : figures) {
        if (other == id || g.removed() || g.dead()) continue;
        const bool stays = figure::listed(figure::kFixedJobs, g.job) || (g.state_flags & figure_flags::kInBuilding) != 0;
        held.insert_or_assign(g.cell, stays);
    }
    const auto offsets = spiral::offsets();
    const std::size_t n = std::min(offsets.size(), kWalkSearchOffsets);
    const std::int32_t side = grid.width();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t cx = std::int32_t{x} + offsets[i].dx;
        const std::int32_t cy = std::int32_t{y} + offsets[i].dy;
        if (cx < 0 || cy < 0 || cx >= side || cy >= side) continue;
        const auto ux = static_cast<std::uint16_t>(cx);
        const auto uy = static_cast<std::uint16_t>(cy);
        if (grid.exit_mask(ux, uy) == 0 || (grid.cell_flags(ux, uy).value_or(kNoStand) & kNoStand) != 0) continue;
        if (grid.sector(ux, uy) != sector) continue;
        const auto h = held.find(Cell{ux, uy});
        if (h != held.end() && h->second) continue;
        return Cell{ux, uy};
    }
    return std::nullopt;
}

std::optional<std::uint16_t> World::figure_on_cell(std::uint16_t x, std::uint16_t y, std::uint16_t excluded) const {
    for (const auto& [id, f] : figures) {
        if (id == excluded || f.removed() || f.dead() || f.hidden()) continue;
        if (f.cell == Cell{x, y}) return id;
    }
    return std::nullopt;
}

void World::approach_to_shoot(std::uint16_t id, std::uint16_t target, std::uint16_t x, std::uint16_t y) {
    engines->send_figure_to(*this, id, target, x, y);
    FigureRecord* f = figure(id);
    if (f == nullptr || !figure::can_shoot(*f)) return;
    const std::uint16_t lo = f->ranged_reach.min;
    const std::uint16_t hi = std::max(f->ranged_reach.min, f->ranged_reach.max);
    f->ranged_band = {static_cast<std::uint8_t>(std::min<std::uint16_t>(lo, 255)),
                      static_cast<std::uint8_t>(std::min<std::uint16_t>(hi, 255))};
    f->stance = figure::kStanceBand;
    f->stance_arg = 1;
}

}  // namespace ks::game
