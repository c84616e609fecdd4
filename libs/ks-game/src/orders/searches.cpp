// Free-cell searches and figure filters. The spiral search walks the grid's one table of
// offsets (`spiral::offsets`); the figures that may block it are gathered once per call into a
// small window around the start cell, the highest id deciding a shared cell.
#include "ks/game/orders/searches.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "running_lines.hpp"

namespace ks::game {

namespace {

bool live(const FigureRecord& f) {
    return !f.removed() && !f.hidden() && !f.dead();
}

// Fighting target of the filters: an affectable kind, and no kind 15 of units 68, 69, 134, 135.
bool fighting_target(const FigureRecord& f) {
    return figure::affectable(f.kind, f.unit);
}

std::int32_t current_life(const FigureRecord& f) {
    const FigureStat& life = f.stat(StatKind::Life);
    return std::int32_t{life.effective()} - life.spent;
}

}  // namespace

bool world::footprint_cell_blocked(std::uint16_t cx, std::uint16_t cy, std::int32_t limit, const World& world,
                                   std::int32_t dx, std::int32_t dy) {
    const std::int64_t a = std::int64_t{cx} + dx;
    const std::int64_t b = std::int64_t{cy} + dy;
    if (a < 0 || b < 0 || a >= limit || b >= limit) return false;
    if (a > 0xFFFF || b > 0xFFFF) return true;
    const GridCell* cell = world.grid.cell(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    if (cell == nullptr) return true;
    return (cell->flags & 0x136) != 0;
}

namespace orders {

bool job_blocks_cell(std::uint16_t job) {
    static constexpr std::uint16_t kJobs[] = {4,  5,  7,  14, 18, 25, 26, 34, 35,  37,  40,  41,  43,  46, 48,
                                              54, 60, 63, 81, 85, 87, 90, 98, 103, 105, 113, 115, 120, 138};
    return std::find(std::begin(kJobs), std::end(kJobs), job) != std::end(kJobs);
}

std::optional<Cell> reserve_free_cell(const World& world, std::uint16_t id, Cell centre, bool skip_centre,
                                      std::uint16_t radius, bool strict) {
    const FigureRecord* self = world.figure(id);
    if (self == nullptr) return std::nullopt;
    const std::uint16_t sector = world.grid.sector(self->cell.x, self->cell.y);
    // Who stands where: true for a figure on its way, false for one that stays.
    std::map<Cell, bool> standing;
    for (const auto& [other, f] : world.figures) {
        if (other == id || f.removed() || f.dead()) continue;
        standing.insert_or_assign(
            f.cell, !job_blocks_cell(f.job) && (f.state_flags & figure_flags::kInBuilding) == 0);
    }
    const auto spiral = spiral::offsets();
    const std::size_t last =
        std::min<std::size_t>(4 * std::size_t{radius} * (std::size_t{radius} + 1), spiral.size() - 1);
    const std::int32_t width = world.grid.width();
    for (std::size_t i = skip_centre ? 1 : 0; i <= last; ++i) {
        const std::int32_t x = std::int32_t{centre.x} + spiral[i].dx;
        const std::int32_t y = std::int32_t{centre.y} + spiral[i].dy;
        if (x < 0 || y < 0 || x >= width || y >= width) continue;
        const Cell c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const GridCell* g = world.grid.cell(c.x, c.y);
        if (g == nullptr || g->exit_mask() == 0 || (g->flags & 0x100) != 0 || g->sector != sector) continue;
        const auto at = standing.find(c);
        if (strict) {
            if (c == self->cell || at != standing.end()) continue;
        } else if (at != standing.end() && !at->second) {
            continue;
        }
        return c;
    }
    return std::nullopt;
}

bool cell_worked(const World& world, Cell cell, std::uint16_t object, std::uint16_t exclude) {
    for (const auto& [id, f] : world.figures) {
        if (id == exclude || f.removed() || f.dead()) continue;
        const bool current = f.job_target.kind == 3 && f.job_target.index == object;
        const bool next = f.order.job_target.kind == 3 && f.order.job_target.index == object;
        if (f.cell == cell && (current || next)) return true;
        if (current && Cell{f.job_target.x, f.job_target.y} == cell) return true;
        if (next && Cell{f.order.job_target.x, f.order.job_target.y} == cell) return true;
    }
    return false;
}

BestCell nearest_free_cell(const World& world, std::span<const Cell> candidates, BestCell best,
                           std::uint16_t region, Cell reference, std::uint16_t target, std::uint16_t exclude,
                           bool skip_origin) {
    for (const Cell c : candidates) {
        if (skip_origin && c.x == 0 && c.y == 0) continue;
        if (world.grid.sector(c.x, c.y) != region) continue;
        if (world.engines->cell_claimed(world, c, target, exclude)) continue;
        const std::uint32_t d = grid::octile_distance(c, reference);
        if (d < best.distance) best = BestCell{c, static_cast<std::uint16_t>(d)};
    }
    return best;
}

bool any_free_cell(const World& world, std::span<const Cell> candidates, std::uint16_t region,
                   std::uint16_t target, std::uint16_t exclude) {
    for (const Cell c : candidates) {
        if (world.grid.sector(c.x, c.y) != region) continue;
        if (!world.engines->cell_claimed(world, c, target, exclude)) return true;
    }
    return false;
}

std::vector<std::uint16_t> allied_targets(const World& world, std::span<const std::uint16_t> ids,
                                          std::uint16_t excluded, const FigureRecord& reference) {
    std::vector<std::uint16_t> out;
    for (std::uint16_t id : ids) {
        if (id == excluded) continue;
        const FigureRecord* f = world.figure(id);
        if (f && live(*f) && fighting_target(*f) && world.figures_allied(reference, *f)) out.push_back(id);
    }
    return out;
}

std::optional<std::uint16_t> next_figure_by_relation(const World& world, std::span<const std::uint16_t> ids,
                                                     std::span<const std::uint16_t> exclusion,
                                                     const FigureRecord& reference, std::uint32_t mode) {
    if (mode < 1 || mode > 3) return std::nullopt;
    for (std::uint16_t id : ids) {
        const FigureRecord* f = world.figure(id);
        if (f == nullptr || !live(*f)) continue;
        if (std::find(exclusion.begin(), exclusion.end(), id) != exclusion.end()) continue;
        const bool pass = mode == 3 || (mode == 1 && !world.figures_hostile(reference, *f)) ||
                          (mode == 2 && world.figures_hostile(reference, *f) && fighting_target(*f));
        if (pass) return id;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> first_wounded_near(const World& world, std::span<const std::uint16_t> ids,
                                                const FigureRecord& caster, std::uint32_t threshold) {
    for (std::uint16_t id : ids) {
        const FigureRecord* f = world.figure(id);
        if (f == nullptr) continue;
        if (grid::octile_distance(f->cell, caster.cell) >= 10) continue;
        const std::int32_t life = current_life(*f);
        if (life < 0 || static_cast<std::uint32_t>(life) <= threshold) return id;
    }
    return std::nullopt;
}

std::size_t count_unaffected_in_range(const World& world, std::span<const std::uint16_t> ids,
                                      const FigureRecord& caster, std::uint32_t range, std::uint16_t spell) {
    const SpellRecord* rec = world.spell_tables.spell(spell);
    std::size_t n = 0;
    for (std::uint16_t id : ids) {
        const FigureRecord* f = world.figure(id);
        if (f == nullptr || grid::octile_distance(f->cell, caster.cell) > range) continue;
        if (rec != nullptr && orders_detail::runs_line(world, id, rec->line)) continue;
        ++n;
    }
    return n;
}

std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> prune_spell_keys(
    const World& world, std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> entries) {
    std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> out;
    for (auto& [figure, keys] : entries) {
        std::erase_if(keys, [&](std::uint16_t k) { return !world.spell_table.slots.contains(k); });
        if (!keys.empty()) out.emplace_back(figure, std::move(keys));
    }
    return out;
}

}  // namespace orders

std::optional<Cell> World::nearest_cell_in_sector(std::uint16_t x, std::uint16_t y, std::uint16_t sector,
                                                  std::uint16_t ignore) const {
    if (grid.inside(x, y) && grid.sector(x, y) == sector) return Cell{x, y};
    std::vector<Cell> taken;
    for (const auto& [id, f] : figures)
        if (id != ignore && !f.removed()) taken.push_back(f.cell);
    std::sort(taken.begin(), taken.end());
    const std::int32_t side = grid.width();
    auto qualifies = [&](std::int32_t cx, std::int32_t cy) {
        if (cx < 1 || cy < 1 || cx > side - 2 || cy > side - 2) return false;
        const Cell c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        return grid.sector(c.x, c.y) == sector && !std::binary_search(taken.begin(), taken.end(), c);
    };
    auto inside = [&](std::int32_t v) { return v >= 0 && v < side; };
    const std::int32_t cx = x;
    const std::int32_t cy = y;
    for (std::int32_t i = 1; i <= 20; ++i) {
        if (inside(cx + i))
            for (std::int32_t c = cy + i - 1; c >= cy - i; --c)
                if (inside(c) && qualifies(cx + i, c))
                    return Cell{static_cast<std::uint16_t>(cx + i), static_cast<std::uint16_t>(c)};
        if (inside(cy - i))
            for (std::int32_t c = cx + i - 1; c >= cx - i; --c)
                if (inside(c) && qualifies(c, cy - i))
                    return Cell{static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(cy - i)};
        if (inside(cx - i))
            for (std::int32_t c = cy - i + 1; c <= cy + i; ++c)
                if (inside(c) && qualifies(cx - i, c))
                    return Cell{static_cast<std::uint16_t>(cx - i), static_cast<std::uint16_t>(c)};
        if (inside(cy + i))
            for (std::int32_t c = cx - i + 1; c <= cx + i; ++c)
                if (inside(c) && qualifies(c, cy + i))
                    return Cell{static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(cy + i)};
    }
    return std::nullopt;
}

std::tuple<bool, std::uint16_t, std::uint16_t> World::free_cell_near_figure(std::uint16_t id, std::uint16_t x,
                                                                            std::uint16_t y,
                                                                            std::uint16_t rings,
                                                                            bool skip_centre,
                                                                            bool skip_own) const {
    if (rings == 0) return {true, x, y};
    const FigureRecord* self = figure(id);
    if (self == nullptr) return {false, x, y};
    const std::uint16_t own_sector = grid.sector(self->cell.x, self->cell.y);

    const auto spiral = spiral::offsets();
    const std::size_t wanted = (2 * std::size_t{rings} + 1) * (2 * std::size_t{rings} + 1);
    const std::span<const spiral::Offset> walk = spiral.first(std::min(wanted, spiral.size()));
    std::int32_t reach = 0;
    for (const spiral::Offset& o : walk)
        reach = std::max({reach, std::abs(std::int32_t{o.dx}), std::abs(std::int32_t{o.dy})});

    // The cells within `reach` of (x, y) that a figure of a blocking job stands on; the figure
    // with the highest id on a cell decides.
    const std::int32_t side = 2 * reach + 1;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    for (const auto& [other, f] : figures) {
        if (other == id || f.removed() || (f.state_flags & 0x8) != 0) continue;
        const std::int32_t rx = std::int32_t{f.cell.x} - x + reach;
        const std::int32_t ry = std::int32_t{f.cell.y} - y + reach;
        if (rx < 0 || ry < 0 || rx >= side || ry >= side) continue;
        window[static_cast<std::size_t>(ry) * static_cast<std::size_t>(side) + static_cast<std::size_t>(rx)] =
            orders::job_blocks_cell(f.job) ? 1 : 0;
    }

    std::uint16_t lx = x;
    std::uint16_t ly = y;
    for (const spiral::Offset& o : walk) {
        lx = static_cast<std::uint16_t>(x + o.dx);
        ly = static_cast<std::uint16_t>(y + o.dy);
        if (skip_centre && o.dx == 0 && o.dy == 0) continue;
        if (skip_own && lx == self->cell.x && ly == self->cell.y) continue;
        const GridCell* cell = grid.cell(lx, ly);
        if (cell == nullptr || cell->exit_mask() == 0 || (cell->flags & 0x100) != 0 ||
            cell->sector != own_sector)
            continue;
        const std::size_t wi = static_cast<std::size_t>(o.dy + reach) * static_cast<std::size_t>(side) +
                               static_cast<std::size_t>(o.dx + reach);
        if (window[wi] != 0) continue;
        return {true, lx, ly};
    }
    return {false, lx, ly};
}

}  // namespace ks::game
