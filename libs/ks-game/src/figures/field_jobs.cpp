// Farmers and gatherers choosing work: a farmer reaps a ripe field near its building or plants
// free farmland; a gatherer takes from a harvestable object near its building from a cell it may
// stand on.
//
// The farmland search walks the one spiral of cell offsets (proximity.hpp) fifty entries per
// call, keeping its place in the worker's slot, so successive searches move outward instead of
// testing the same cells again; it starts over near the building once it leaves the 17 x 17
// square around it.
#include <set>

#include "figures/work_common.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kFirstFarmland = 24;
constexpr std::uint16_t kRestartFarmland = 25;
constexpr std::uint16_t kFarmlandTries = 50;
constexpr std::int32_t kFarmlandReach = 9;
constexpr std::uint32_t kFieldReach = 9;       // ripe fields lie closer than this
constexpr std::uint32_t kGatherReach = 40;     // gathered objects lie at most this far
constexpr std::uint32_t kGatherHomeReach = 8;  // a gatherer this near home waits
constexpr std::size_t kStandTries = 5000;
constexpr std::uint16_t kGatherFirst = 1792;
constexpr std::uint16_t kGatherLast = 1919;
constexpr std::uint16_t kFarmlandBlocks = 0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0100;
constexpr std::uint16_t kGatherStand = 0x0800;

std::uint16_t field_kind(const World& w, std::uint8_t race) { return work::engine_race(w, race) == 6 ? 770 : 768; }

bool gathered_kind(std::uint16_t kind) { return kind >= kGatherFirst && kind <= kGatherLast; }

std::optional<Cell> offset_cell(const MapGrid& grid, Cell at, spiral::Offset off) {
    const std::int32_t x = std::int32_t{at.x} + off.dx, y = std::int32_t{at.y} + off.dy;
    if (x < 0 || y < 0 || x >= grid.width() || y >= grid.width()) return std::nullopt;
    return Cell{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

spiral::Offset spiral_entry(std::size_t i) {
    const auto table = spiral::offsets();
    return i < table.size() ? table[i] : spiral::Offset{};
}

}  // namespace

std::uint8_t World::tile_plant_bits(std::uint8_t tile) const {
    const auto byte = [this](std::uint8_t t, std::size_t i) -> std::uint8_t {
        const TileEntry* e = grid.tile_entry(t);
        return e == nullptr ? 0 : (*e)[i];
    };
    const EngineIdMap* ids = work::id_map(*this);
    const auto marks = [ids](std::uint16_t g) -> std::uint8_t {
        if (ids == nullptr) return 0;
        const auto it = ids->terrain.find(g);
        return it == ids->terrain.end() ? 0 : it->second.cultivation_flags;
    };
    const std::uint8_t w1 = byte(tile, 3), w2 = byte(tile, 4), w3 = byte(tile, 5), extra = byte(tile, 11);
    const auto g1 = static_cast<std::uint8_t>(tile < 224 ? tile : tile - 223);
    const std::uint8_t g2 = byte(g1, 1), g3 = byte(g1, 2);
    if (w2 == 0) return static_cast<std::uint8_t>(extra | marks(g1));
    std::uint32_t sum = 0;
    std::uint8_t bits = static_cast<std::uint8_t>(marks(g1) | marks(g2));
    if (marks(g1) != 0) sum += w1;
    if (marks(g2) != 0) sum += w2;
    if (w3 != 0) {
        if (marks(g3) != 0) sum += w3;
        bits = static_cast<std::uint8_t>(bits | marks(g3));
    }
    return sum >= 127 ? static_cast<std::uint8_t>(extra | bits) : extra;
}

void World::farmer_find_work(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* home = work::building(*this, f->building);
    if (home == nullptr) return work::idle(*this, id);
    if ((home->flags & work::kReady) == 0) return rearm_job(id);
    const Cell anchor = home->cell;
    const std::uint16_t my_sector = grid.sector(f->cell.x, f->cell.y);
    const std::uint16_t kind = field_kind(*this, f->race);

    std::optional<std::pair<std::uint16_t, std::uint32_t>> ripe;
    for (const auto& [rid, r] : rts.resources.resources) {
        if (r.kind != kind || r.size < 75 || r.size > 100 || rts.claimed_resources.contains(rid)) continue;
        if (grid.sector(r.cell.x, r.cell.y) != my_sector) continue;
        const std::uint32_t d = work::octile(r.cell, anchor);
        if (d >= kFieldReach) continue;
        if (!ripe || d < ripe->second) ripe = {rid, d};
    }
    if (ripe) {
        const Cell field = rts.resources.resources.at(ripe->first).cell;
        rts.claimed_resources.insert(ripe->first);
        WorkerData& s = work::slot(*this, id);
        s.target = ripe->first;
        s.ring = 0;
        work::claim_cell(*this, field);
        set_figure_task(id, 89, work::carrying_flags(*this, id), work::target(ripe->first, work::kTargetObject),
                        field.x, field.y, 0, 0);
        engines->set_work_props(*this, id, 7, 0);
        return;
    }

    const std::uint16_t start = work::slot_or_zero(*this, id).ring == 0 ? kFirstFarmland : work::slot_or_zero(*this, id).ring;
    std::set<Cell> stood;
    for (const auto& [fid, other] : figures)
        if (!other.removed() && !other.hidden()) stood.insert(other.cell);
    std::optional<Cell> hit;
    std::uint16_t tried = 0;
    for (; tried < kFarmlandTries && !hit; ++tried) {
        const auto c = offset_cell(grid, anchor, spiral_entry(std::size_t{start} + tried));
        if (!c) continue;
        const auto flags = grid.cell_flags(c->x, c->y);
        if (!flags || (*flags & kFarmlandBlocks) != 0 || rts.claimed_cells.contains(*c)) continue;
        if (rts.resources.resource_at(c->x, c->y) || stood.contains(*c)) continue;
        if ((tile_plant_bits(grid.tile_index(c->x, c->y)) & 1) == 0) continue;
        if (grid.sector(c->x, c->y) != my_sector) continue;
        hit = c;
    }
    if (hit) {
        WorkerData& s = work::slot(*this, id);
        s.ring = 0;
        s.area = *hit;
        work::claim_cell(*this, *hit);
        set_figure_task(id, 84, work::carrying_flags(*this, id), 0, hit->x, hit->y, 0, 0);
        engines->set_work_props(*this, id, 13, 0);
        return;
    }
    std::uint16_t next = static_cast<std::uint16_t>(start + tried);
    if (next < spiral::offsets().size()) {
        const spiral::Offset off = spiral_entry(next);
        if (std::abs(off.dx) >= kFarmlandReach || std::abs(off.dy) >= kFarmlandReach) next = kRestartFarmland;
    }
    work::slot(*this, id).ring = next;
    rearm_job(id);
}

void World::farmer_plant(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = work::slot(*this, id);
    s.phase = work::add_sat(s.phase, 1);
    if (s.phase < 2) return rearm_job(id);
    s.phase = 0;
    const Cell here = f->cell;
    const std::uint16_t home = f->building;
    (void)add_resource_object(field_kind(*this, f->race), here.x, here.y);
    work::release_cell(*this, here);
    if (const BuildingRecord* b = work::building(*this, home)) {
        if (const auto cell = reserve_cell(id, b->cell.x, b->cell.y, 0, 10, 1)) {
            set_figure_task(id, 86, work::carrying_flags(*this, id), 0, cell->x, cell->y, 0, 0);
            return;
        }
    }
    work::job_here(*this, id, work::kRestJob, 0, 0, work_length(work::kRestJob));
}

void World::gatherer_find_work(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* home = work::building(*this, f->building);
    if (home == nullptr) return work::idle(*this, id);
    const Cell anchor = home->cell;
    const Cell me = f->cell;
    const std::uint16_t my_sector = grid.sector(me.x, me.y);
    if ((home->flags & work::kReady) != 0 && !rts.resources.resources.empty()) {
        std::optional<std::pair<std::uint16_t, std::uint32_t>> best;
        for (const auto& [rid, r] : rts.resources.resources) {
            if (!gathered_kind(r.kind) || r.amount < 10 || rts.claimed_resources.contains(rid)) continue;
            if (work::octile(r.cell, anchor) > kGatherReach) continue;
            const std::uint32_t d = work::octile(r.cell, me);
            if (!best || d < best->second) best = {rid, d};
        }
        if (best) {
            const Cell at = rts.resources.resources.at(best->first).cell;
            for (std::size_t i = 0; i < kStandTries; ++i) {
                const auto c = offset_cell(grid, at, spiral_entry(i));
                if (!c) continue;
                const auto flags = grid.cell_flags(c->x, c->y);
                if (!flags || (*flags & kGatherStand) == 0 || (*flags & kCellBlockedRing) != 0) continue;
                if (rts.claimed_cells.contains(*c) || grid.exit_mask(c->x, c->y) == 0) continue;
                if (grid.sector(c->x, c->y) != my_sector) continue;
                rts.claimed_resources.insert(best->first);
                WorkerData& s = work::slot(*this, id);
                s.target = best->first;
                s.area = *c;
                set_figure_task(id, 96, work::carrying_flags(*this, id), work::target(best->first, work::kTargetObject),
                                c->x, c->y, 0, 0);
                return;
            }
        }
    }
    if (work::octile(me, anchor) <= kGatherHomeReach) return rearm_job(id);
    if (const auto cell = reserve_cell(id, anchor.x, anchor.y, 1, 5, 1)) {
        set_figure_task(id, 99, work::carrying_flags(*this, id), 0, cell->x, cell->y, 0, 0);
        return;
    }
    rearm_job(id);
}

void World::gatherer_next(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t object = work::slot_or_zero(*this, id).target;
    if (const auto r = rts.resources.resources.find(object); r != rts.resources.resources.end() && gathered_kind(r->second.kind)) {
        work::slot(*this, id).phase = 0;
        work::job_here(*this, id, 98, 0, work::target(object, work::kTargetObject), work_length(98));
        return;
    }
    const std::uint16_t home = f->building;
    if (const auto cell = engines->building_entry_cell(*this, id, home)) {
        set_figure_task(id, 99, work::carrying_flags(*this, id), work::target(home, work::kTargetBuilding), cell->x,
                        cell->y, 0, 0);
        return;
    }
    work::idle(*this, id);
}

}  // namespace ks::game
