// Group walks and the figure switches of the command applier: a group of figures spread over
// the free cells around a target (or a whole formation given the target), the free cell nearest
// to a wanted one, and the `hold` and follower-stance bytes; a single figure's walk to a usable
// cell of its own sector, the figure standing on a cell, and the walk up to a target that keeps
// a shooter's band.
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::size_t kFreeCellOffsets = 501;
constexpr std::uint16_t kCellBlocks = 0x4;
constexpr std::uint16_t kCellNoStanding = 0x100;

std::uint64_t walk_word(std::uint16_t x, std::uint16_t y, std::uint8_t mode) {
    return 2u | std::uint64_t{x} << 16 | std::uint64_t{y} << 32 | std::uint64_t{mode} << 48;
}

bool live_figure(const FigureRecord& f) {
    return !f.removed() && (f.state_flags & (figure_flags::kInactive | figure_flags::kDead)) == 0;
}

// Whether the figure may walk onto the cell: inside, enterable, not blocking and of its sector.
bool usable_for(const MapGrid& grid, const FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    const GridCell* c = grid.cell(x, y);
    if (c == nullptr || c->exit_mask() == 0 || (c->flags & kCellBlocks) != 0) return false;
    return c->sector == grid.sector(f.cell.x, f.cell.y);
}

}  // namespace

std::optional<std::uint16_t> World::formation_of_group(std::span<const std::uint16_t> ids) const {
    if (ids.empty()) return std::nullopt;
    const FigureRecord* first = figure(ids.front());
    if (first == nullptr || first->formation == 0) return std::nullopt;
    const Formation* fm = formations.get(first->formation);
    if (fm == nullptr || fm->members.size() != ids.size()) return std::nullopt;
    for (std::uint16_t id : ids)
        if (fm->members.count(id) == 0) return std::nullopt;
    return first->formation;
}

std::optional<Cell> World::free_cell_for(std::uint16_t id, std::uint16_t x, std::uint16_t y) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return std::nullopt;
    const std::uint16_t region = grid.sector(f->cell.x, f->cell.y);
    // Cells of standing figures (mark 0) and of figures on their way (mark 1); where several
    // stand on one cell the highest id decides.
    std::map<Cell, std::uint8_t> taken;
    for (const auto& [other, r] : figures) {
        if (other == id || r.removed() || r.dead()) continue;
        const bool fixed = orders::job_blocks_cell(r.job) || (r.state_flags & figure_flags::kInBuilding) != 0;
        taken.insert_or_assign(r.cell, fixed ? 0 : 1);
    }
    const auto spiral = spiral::offsets();
    const std::size_t limit = std::min(spiral.size(), kFreeCellOffsets);
    const std::uint16_t width = grid.width();
    for (std::size_t i = 0; i < limit; ++i) {
        const std::int32_t cx = std::int32_t{x} + spiral[i].dx;
        const std::int32_t cy = std::int32_t{y} + spiral[i].dy;
        if (cx < 0 || cy < 0 || cx >= width || cy >= width) continue;
        const Cell c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const GridCell* g = grid.cell(c.x, c.y);
        if (g == nullptr || g->exit_mask() == 0 || (g->flags & kCellNoStanding) != 0 || g->sector != region)
            continue;
        const auto it = taken.find(c);
        if (it != taken.end() && it->second == 0) continue;
        return c;
    }
    return std::nullopt;
}

std::vector<GroupWalkOrder> World::group_walk(std::span<const std::uint16_t> ids, std::uint16_t x,
                                              std::uint16_t y, std::uint8_t mode) {
    std::vector<GroupWalkOrder> given;
    if (const std::optional<std::uint16_t> whole = formation_of_group(ids)) {
        // One formation exactly: the formation as a whole takes the target in its lead's sector.
        auto it = formations.map.find(*whole);
        if (it == formations.map.end() || (it->second.flags & 0x4) != 0) return given;
        Formation& fm = it->second;
        const Cell lead{fm.leader.first, fm.leader.second};
        if (grid.sector(x, y) == grid.sector(lead.x, lead.y)) {
            fm.target = {x, y};
            fm.countdown = 0;
        }
        return given;
    }
    std::vector<std::uint16_t> kept;
    for (std::uint16_t id : ids) {
        const FigureRecord* f = figure(id);
        if (f != nullptr && live_figure(*f)) kept.push_back(id);
    }
    const std::vector<Cell> cells = spiral::free_cells_near(grid, x, y, kept.size());
    for (std::size_t i = 0; i < kept.size() && i < cells.size(); ++i) {
        const FigureRecord* f = figure(kept[i]);
        if (f == nullptr) continue;
        std::optional<Cell> to = cells[i];
        if (!usable_for(grid, *f, to->x, to->y)) to = free_cell_for(kept[i], to->x, to->y);
        if (!to) continue;
        give_order(kept[i], walk_word(to->x, to->y, mode), false);
        given.push_back(GroupWalkOrder{kept[i], to->x, to->y});
    }
    return given;
}

void World::set_hold(std::uint16_t id, std::uint8_t value) {
    if (FigureRecord* f = figure(id)) f->hold_position = value;
}

void World::set_stance(std::uint16_t id, std::uint8_t value) {
    if (FigureRecord* f = figure(id)) f->follow_stance() = value;
}

bool World::walk_figure(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t mode) {
    if (const FigureRecord* f = figure(id); f != nullptr && !usable_for(grid, *f, x, y)) {
        if (const std::optional<Cell> c = free_cell_for(id, x, y)) {
            x = c->x;
            y = c->y;
        }
    }
    return give_order(id, walk_word(x, y, mode), false);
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
