// Free cells and spawning: the square-ring search, the nearest-first search within a sector,
// the small fixed search over handed-out cells, the two creators and the largest-army count.
//
// The ring searches collect the occupied cells once per call into a sorted list; the small
// fixed search does the same (at most 81 candidates, so one walk of the table is cheaper than
// a walk per candidate and answers alike).
#include <algorithm>
#include <array>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

std::uint32_t packed(Cell c) {
    return std::uint32_t{c.x} | std::uint32_t{c.y} << 16;
}

// The cells of the figures that pass `counts`, sorted for binary search.
template <class Counts>
std::vector<std::uint32_t> occupied_cells(const FigureTable& figures, Counts counts) {
    std::vector<std::uint32_t> cells;
    for (const auto& [id, f] : figures) {
        if (!f.removed() && !f.dead() && counts(id, f)) cells.push_back(packed(f.cell));
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

bool holds(const std::vector<std::uint32_t>& cells, std::int32_t x, std::int32_t y) {
    return std::binary_search(cells.begin(), cells.end(),
                              static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16);
}

// Calls `visit` for the cells of ring r around (x, y) in ring order (rows top to bottom, each
// left to right) until it answers true; whether it did.
template <class Visit>
bool walk_ring(std::int32_t x, std::int32_t y, std::int32_t r, Visit visit) {
    for (std::int32_t dy = -r; dy <= r; ++dy) {
        const bool edge_row = dy == -r || dy == r;
        for (std::int32_t dx = -r; dx <= r; dx += edge_row ? 1 : 2 * std::max(r, 1)) {
            if (visit(x + dx, y + dy)) return true;
        }
    }
    return false;
}

// The 3 x 3 block of the small search in its fixed order.
constexpr std::array<std::array<std::int8_t, 2>, 9> kNearBlock = {
    {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};

bool special_army_unit(std::uint16_t unit) {
    switch (unit) {
        case 1047:
        case 1079:
        case 1098:
        case 1099:
        case 1100:
        case 1101:
            return true;
        default:
            return unit >= 2281 && unit <= 2286;
    }
}

// The army weight of units 2236..2249; 1 for every other unit.
std::uint32_t army_weight(std::uint16_t unit) {
    static constexpr std::array<std::uint8_t, 14> kWeights = {3, 1, 3, 3, 1, 1, 1, 1, 3, 3, 1, 1, 1, 3};
    return unit >= 2236 && unit <= 2249 ? kWeights[unit - 2236u] : 1u;
}

// A record for a unit the game data has no row for: the creature stats and race that the
// engine id tables keep for the unit, at level 1.
FigureRecord engine_unit_record(const EngineIdMap* ids, std::uint16_t unit, std::uint16_t owner, std::uint8_t race,
                                Cell cell) {
    FigureRecord f;
    f.unit = unit;
    f.owner = owner;
    f.race = race;
    f.cell = cell;
    f.second_cell = cell;
    f.level = 1;
    if (ids == nullptr) return f;
    auto army = ids->army_units.find(unit);
    if (army == ids->army_units.end()) return f;
    if (auto stats = ids->creature_stats.find(army->second.creature); stats != ids->creature_stats.end()) {
        for (std::size_t i = 0; i < kStatCount; ++i) f.stats[i].base = stats->second[i];
    }
    return f;
}

}  // namespace

std::optional<Cell> World::free_cell_near_excluding(std::uint16_t x, std::uint16_t y, std::uint16_t min,
                                                    std::uint16_t max, std::uint16_t excluded) const {
    if (max < min) return std::nullopt;
    const auto occupied = occupied_cells(figures, [&](std::uint16_t id, const FigureRecord&) { return id != excluded; });
    std::optional<Cell> found;
    for (std::int32_t r = min; r <= max && !found; ++r) {
        walk_ring(x, y, r, [&](std::int32_t cx, std::int32_t cy) {
            if (cx < 0 || cy < 0 || cx >= grid.width() || cy >= grid.width()) return false;
            const GridCell* c = grid.cell(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
            if (c == nullptr || c->exit_mask() == 0 || (c->flags & 0x104u) != 0) return false;
            if (holds(occupied, cx, cy)) return false;
            found = Cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            return true;
        });
    }
    return found;
}

std::optional<Cell> World::free_cell_in_sector(std::uint16_t x, std::uint16_t y, std::uint16_t min,
                                               std::uint16_t max, std::uint16_t sector) const {
    if (max < min) return std::nullopt;
    // Minimum radii above 1 are not asked for; they search like 1 (the centre left out).
    const std::size_t first = min == 0 ? 0 : 1;
    const std::size_t last = std::min<std::size_t>(std::size_t{4} * max * (std::size_t{max} + 1), 10000);
    if (last < first) return std::nullopt;
    const auto occupied =
        occupied_cells(figures, [](std::uint16_t, const FigureRecord& f) { return !f.hidden(); });
    const auto spiral = spiral::offsets();
    for (std::size_t i = first; i <= last && i < spiral.size(); ++i) {
        const std::int32_t cx = std::int32_t{x} + spiral[i].dx;
        const std::int32_t cy = std::int32_t{y} + spiral[i].dy;
        if (cx < 0 || cy < 0 || cx >= grid.width() || cy >= grid.width()) continue;
        const GridCell* c = grid.cell(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
        if (c == nullptr || c->exit_mask() == 0 || (c->flags & 0x110u) != 0) continue;
        if (sector == 0xFFFF ? c->sector == 0 : c->sector != sector) continue;
        if (holds(occupied, cx, cy)) continue;
        return Cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
    }
    return std::nullopt;
}

std::optional<Cell> World::find_free_cell_near(std::uint16_t x, std::uint16_t y, const std::vector<Cell>& taken) const {
    const auto occupied = occupied_cells(figures, [](std::uint16_t, const FigureRecord&) { return true; });
    std::optional<Cell> found;
    auto try_cell = [&](std::int32_t cx, std::int32_t cy) {
        if (cx < 0 || cy < 0 || cx >= grid.width() || cy >= grid.width()) return false;
        const Cell cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const GridCell* c = grid.cell(cell.x, cell.y);
        if (c == nullptr || c->exit_mask() == 0) return false;
        if (std::find(taken.begin(), taken.end(), cell) != taken.end()) return false;
        if (holds(occupied, cx, cy)) return false;
        found = cell;
        return true;
    };
    for (const auto& [dx, dy] : kNearBlock) {
        if (try_cell(std::int32_t{x} + dx, std::int32_t{y} + dy)) return found;
    }
    for (std::int32_t r = 2; r <= 4; ++r) {
        if (walk_ring(x, y, r, try_cell)) return found;
    }
    return std::nullopt;
}

std::pair<bool, std::uint16_t> World::spawn_unit(std::uint16_t unit, std::uint16_t x, std::uint16_t y,
                                                 std::uint16_t owner) {
    const auto [free, id] = free_figure_id();
    if (!free) return {false, id};
    std::optional<FigureRecord> made;
    if (figure_tables) made = figure_tables->figure_from_unit(unit, x, y, owner, 0);
    FigureRecord record;
    if (made) {
        record = std::move(*made);
    } else {
        record.cell = Cell{x, y};
        record.second_cell = record.cell;
        record.owner = owner;
        record.unit = unit;
    }
    record.state_flags |= figure_flags::kSpawned;
    forget_figure(id);
    figures.insert(id, std::move(record));
    stop_figure(id);
    note_largest_army(owner);
    return {true, id};
}

bool World::spawn_unit_near(std::uint16_t owner, std::uint8_t race, std::uint16_t unit, std::uint16_t x,
                            std::uint16_t y, std::uint16_t scale) {
    const std::uint16_t sector = grid.sector(x, y);
    std::optional<Cell> cell = free_cell_in_sector(x, y, 0, 20, sector);
    if (!cell) cell = free_cell_in_sector(x, y, 0, 20, 0xFFFF);
    if (!cell) return false;
    const auto [free, id] = free_figure_id();
    if (!free) return false;

    std::optional<FigureRecord> made;
    if (figure_tables) made = figure_tables->figure_from_unit(unit, cell->x, cell->y, owner, 0);
    FigureRecord record = made ? std::move(*made) : engine_unit_record(engine_ids.get(), unit, owner, race, *cell);

    const std::uint32_t level = record.level;
    const std::uint16_t engine_unit = engine_ids ? engine_ids->engine_id_u16(unit) : unit;
    std::uint32_t extra = 0;
    if (level >= 31) extra = special_army_unit(engine_unit) ? 4 * level - 120 : 2 * level - 60;
    for (FigureStat& s : record.stats) {
        const std::uint64_t b = static_cast<std::uint16_t>(s.base);
        const std::uint64_t v = extra + (std::uint64_t{scale} * level + 5000) * b / 10000;
        s.base = static_cast<std::int16_t>(static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)));
    }
    if (figure_tables) figure_tables->update_max_health_mana(record, false);

    record.job_target = JobTarget{};
    record.stance = 0;
    record.stance_arg = 0;
    if (record.kind == 0) record.kind = 11;
    record.move_mode = 0;
    record.unit = unit;
    record.race = race;
    forget_figure(id);
    figures.insert(id, std::move(record));
    stop_figure(id);
    return true;
}

std::optional<Cell> World::hero_start_cell(const std::vector<PlacedEntity>& objects,
                                           const std::vector<Cell>& start_list) const {
    constexpr std::uint16_t kHeroStart = 2435;
    const auto marker = std::find_if(objects.begin(), objects.end(),
                                     [](const PlacedEntity& e) { return e.kind == kHeroStart; });
    std::optional<Cell> start;
    if (arrival_mark == 1 && platform >= 100 && marker == objects.end()) {
        start = arrival_cell;
    } else if (marker != objects.end() && marker->cell.y >= 2) {
        start = Cell{marker->cell.x, static_cast<std::uint16_t>(marker->cell.y - 2)};
    } else if (!start_list.empty()) {
        start = start_list.front();
    }
    if (!start || !grid.inside(start->x, start->y)) return std::nullopt;
    return free_cell_near(start->x, start->y, 0, tuning.bind_search_radius);
}

void World::note_largest_army(std::uint16_t owner) {
    if (owner == 0 || owner == kRemovedOwner) return;
    std::array<std::uint64_t, 2> counts{};
    for (const auto& [id, f] : figures) {
        if (f.owner != owner || f.dead() || f.race == 0 || f.kind < 9 || f.kind > 12) continue;
        if (f.race >= 7 && (engine_ids == nullptr || engine_ids->races.count(f.race) == 0)) continue;
        const std::uint16_t unit = engine_ids ? engine_ids->engine_id_u16(f.unit) : f.unit;
        if (special_army_unit(unit) || (unit >= 2220 && unit <= 2225)) continue;
        const std::uint16_t weighed = engine_ids ? engine_ids->engine_id_u16(unit) : unit;
        counts[f.race <= 3 ? 0 : 1] += army_weight(weighed);
    }
    PlayerStats& stats = player_stats.entry(owner);
    const std::uint64_t army = std::min<std::uint64_t>(counts[0], 65535) + std::min<std::uint64_t>(counts[1], 65535);
    stats.largest_army = std::max<std::uint32_t>(stats.largest_army, static_cast<std::uint32_t>(army));
}

}  // namespace ks::game
