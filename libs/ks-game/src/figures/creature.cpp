// Creature flight. The courage bound is own level * 100 / flee, unless the race's flee value is
// 100 (it flees from any group). The target lies as far beyond the creature as the threats'
// centre lies before it, clamped into the map; a free cell near it (the creature's own cell
// passed over) is where it runs.
#include "ks/game/figures/creature.hpp"

#include <algorithm>

#include "ks/game/world/world.hpp"

namespace ks::game::creature {

bool flee(World& w, std::uint16_t id) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr || !w.battle_rules || f->owner != 0) return false;
    const auto row = w.battle_rules->race(f->race);
    if (!row || row->flee == 0) return false;

    const Cell at = f->cell;
    std::uint32_t n = 0, levels = 0, sx = 0, sy = 0;
    for (const auto& [tid, t] : w.figures) {
        if (t.removed() || (t.state_flags & figure_flags::kEngaged) == 0) continue;
        if (grid::octile_distance(at, t.cell) > w.tuning.flee_view) continue;
        ++n;
        levels += t.level;
        sx += t.cell.x;
        sy += t.cell.y;
    }
    if (n < 2) return false;
    if (row->flee != 100 && levels > std::uint32_t{f->level} * 100 / row->flee) return false;
    const Cell centre{static_cast<std::uint16_t>(sx / n), static_cast<std::uint16_t>(sy / n)};
    if (centre == at) return false;

    const std::int32_t last = std::max<std::int32_t>(w.grid.width(), 1) - 1;
    const auto tx = static_cast<std::uint16_t>(std::clamp<std::int32_t>(2 * at.x - centre.x, 0, last));
    const auto ty = static_cast<std::uint16_t>(std::clamp<std::int32_t>(2 * at.y - centre.y, 0, last));
    const auto [found, cx, cy] = w.free_cell_near_figure(id, tx, ty, w.tuning.flee_nudge, false, true);
    if (!found) return false;
    return w.order_walk(id, cx, cy);
}

}  // namespace ks::game::creature
