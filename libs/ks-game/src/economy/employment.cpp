// Workers and their workplaces: where a figure enters a building, the free-cell searches the
// workers use, the hand items and looks of a trade, starting work, the gather commands and the
// release of a worker.
//
// `rts.slot_marks` counts the workshop workers per (party, building race, variant).
#include <algorithm>
#include <array>

#include "economy/economy_common.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kEntrySearch = 12;
constexpr std::uint16_t kCellTaken = 0x0001;
constexpr std::size_t kOutsideOffsets = 441;

// The hand items of the workers by race (rows 1..6) and index (0..21).
constexpr std::array<std::array<std::uint16_t, 22>, 6> kHeldItems = {{
    {0, 1401, 2680, 2332, 2333, 2682, 2681, 2683, 1402, 3301, 3302, 0, 2987, 3297, 3299, 3482, 0, 0, 0, 0, 3478, 0},
    {0, 2684, 0, 0, 0, 0, 2685, 0, 0, 3036, 3037, 0, 0, 3039, 3040, 0, 0, 3035, 3038, 0, 3039, 0},
    {0, 1401, 2680, 0, 0, 1400, 0, 0, 2144, 0, 0, 2986, 2987, 0, 0, 0, 2144, 0, 0, 0, 0, 3479},
    {0, 2689, 2747, 0, 0, 2747, 2690, 0, 2985, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3295, 3296, 0, 0},
    {0, 1399, 1405, 2687, 2688, 1405, 2690, 0, 2977, 3288, 3293, 0, 0, 0, 3291, 0, 0, 0, 3294, 3292, 3290, 3480},
    {0, 1403, 2686, 0, 0, 0, 58, 0, 0, 3281, 3289, 0, 0, 3284, 3286, 3481, 0, 0, 0, 0, 3478, 0},
}};

constexpr std::uint8_t kLookSlot = 2;

std::uint16_t held_item(std::uint8_t race, std::uint16_t index) {
    if (race < 1 || race > 6 || index > 21) return 0;
    return kHeldItems[race - 1u][index];
}

economy::WorkDescriptor descriptor_of(const World& w, const BuildingRecord& b) {
    return economy::work_descriptor(work::engine_building(w, b.kind));
}

std::uint8_t& producer_count(World& w, std::uint16_t party, std::uint8_t race, std::uint8_t variant) {
    return w.rts.slot_marks[{party, race, variant}];
}

// Puts a worker that left its building outside on the first usable ring cell around it.
void put_outside(World& w, std::uint16_t id, const BuildingRecord& b) {
    const std::uint16_t sector = econ::sector_of(w, b.cell);
    const std::map<Cell, std::uint8_t> taken = w.figure_cells(id);
    const FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    const auto offsets = spiral::offsets();
    for (std::size_t i = 0; i < std::min(kOutsideOffsets, offsets.size()); ++i) {
        const std::int32_t x = std::int32_t{b.cell.x} + offsets[i].dx;
        const std::int32_t y = std::int32_t{b.cell.y} + offsets[i].dy;
        if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
        const Cell c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const auto flags = w.grid.cell_flags(c.x, c.y);
        if (!flags || w.grid.exit_mask(c.x, c.y) == 0 || (*flags & kCellBlockedRing) != 0) continue;
        if (w.grid.sector(c.x, c.y) != sector || taken.contains(c) || c == f->cell) continue;
        w.drop_route(id, true);
        FigureRecord* g = w.figure(id);
        g->cell = c;
        g->second_cell = Cell{};
        g->order = FigureOrder{};
        return;
    }
}

}  // namespace

std::optional<Cell> World::find_reserved_cell(std::uint16_t id, std::uint16_t x, std::uint16_t y, bool skip_centre,
                                              std::uint16_t radius, bool strict) const {
    return orders::reserve_free_cell(*this, id, Cell{x, y}, skip_centre, radius, strict);
}

std::optional<Cell> World::building_entry_cell(std::uint16_t id, std::uint16_t building) const {
    // A building is entered at its anchor cell.
    const BuildingRecord* b = work::building(*this, building);
    const FigureRecord* f = figure(id);
    if (b == nullptr || f == nullptr) return std::nullopt;
    const Cell entry = b->cell;
    std::optional<Cell> cell = free_cell_in_sector(entry.x, entry.y, 0, kEntrySearch, econ::sector_of(*this, f->cell));
    if (cell && *cell == entry) {
        const auto flags = grid.cell_flags(entry.x, entry.y);
        if (flags && (*flags & kCellTaken) != 0) cell = find_reserved_cell(id, entry.x, entry.y, true, kEntrySearch, false);
    }
    if (!cell || *cell == Cell{}) return std::nullopt;
    return cell;
}

void World::set_held_items(std::uint16_t id, std::uint16_t first, std::uint16_t second) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint8_t race = work::engine_race(*this, f->race);
    f->equipment[1] = held_item(race, first);
    f->equipment[3] = held_item(race, second);
}

void World::start_work(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* b = work::building(*this, f->building);
    if (b == nullptr) return idle_in_place(id);
    const economy::WorkDescriptor d = descriptor_of(*this, *b);
    if (d.category == 255) return idle_in_place(id);
    const Cell home = b->cell;
    const std::uint16_t place = f->building;
    const std::uint8_t building_race = b->race;
    if (const auto look = economy::work_look(work::engine_race(*this, f->race))) f->equipment[kLookSlot] = *look;
    if (const auto it = rts.workers.find(id); it != rts.workers.end()) {
        it->second.deliver_to = 0;
        it->second.ring = 0;
        it->second.phase = 0;
    }
    const Cell own = f->cell;
    switch (d.category) {
        case 0: {
            WorkerData& s = rts.workers[id];
            s.area = home;
            s.work = 0;
            s.phase = 0;
            const auto chain = economy::chain_of_variant(d.variant);
            set_figure_task(id, chain ? chain->at_work : d.work_job, 0, 0, own.x, own.y, 0, 1);
            return;
        }
        case 1: {
            std::uint8_t& count = producer_count(*this, f->owner, building_race, d.variant);
            count = work::add_sat(count, 1);
            set_figure_task(id, d.work_job, 0, work::target(place, work::kTargetBuilding), own.x, own.y, 0,
                            work_length(d.work_job));
            return;
        }
        case 3:
        case 4:
            rts.workers[id].area = home;
            set_figure_task(id, d.work_job, 0, 0, own.x, own.y, 0, work_length(d.work_job));
            return;
        default: {
            WorkerData& s = rts.workers[id];
            s.area = home;
            if (d.category == 2) {
                s.work = 0;
                s.phase = 0;
            }
            if (d.category == 9 || d.category == 10) {
                s.ring = 0;
                s.phase = 0;
                s.plants = 0;
            }
            set_figure_task(id, d.work_job, 0, 0, own.x, own.y, 0, 1);
            return;
        }
    }
}

void World::keep_or_release(std::uint16_t id, std::uint8_t variant) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    if (const BuildingRecord* b = work::building(*this, f->building)) {
        const economy::WorkDescriptor d = descriptor_of(*this, *b);
        if (d.category == 0 && d.variant == variant) return;
    }
    release_worker(id);
}

bool World::gather_at_site(std::uint16_t id, std::uint16_t site) {
    const auto it = rts.resources.resources.find(site);
    if (it == rts.resources.resources.end()) return false;
    const auto variant = economy::variant_of_site_kind(static_cast<std::uint8_t>(it->second.kind >> 8));
    if (!variant || !econ::usable_worker(figure(id))) return false;
    const Cell at = it->second.cell;
    leave_formation(id);
    keep_or_release(id, *variant);
    release_site(id);
    WorkerData& s = rts.workers[id];
    s.area = at;
    s.work = 0;
    s.phase = 0;
    s.target = site;
    rts.claimed_resources.insert(site);
    const auto stand = free_cell_beside(id, at.x, at.y);
    if (!stand) {
        rts.claimed_resources.erase(site);
        return false;
    }
    if (FigureRecord* f = figure(id)) f->good = 0;
    set_figure_task(id, economy::chain_of_variant(*variant)->to_site, 0x20, work::target(site, work::kTargetObject),
                    stand->x, stand->y, 0, 0);
    return true;
}

bool World::gather_at_cell(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t variant) {
    const auto chain = economy::chain_of_variant(variant);
    if (!chain || !econ::usable_worker(figure(id))) return false;
    leave_formation(id);
    keep_or_release(id, variant);
    release_site(id);
    if (FigureRecord* f = figure(id)) f->good = 0;
    WorkerData& s = rts.workers[id];
    s.area = Cell{x, y};
    s.work = 0;
    s.phase = 0;
    set_figure_task(id, chain->at_work, 0, 0, x, y, 0, 1);
    return true;
}

void World::release_worker(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->building == 0 || f->kind == 2 || !figure::worker_kind(f->kind)) return;
    const bool indoors = economy::indoor_job(f->job);
    const std::uint16_t party = f->owner;
    const std::uint16_t place = f->building;
    const std::uint8_t trade = f->kind;
    events.push(event::WorkerLeave{place, id, party});
    BuildingRecord* b = work::building(*this, place);
    if (b != nullptr) {
        if (b->workers > 0) --b->workers;
        const economy::WorkDescriptor d = descriptor_of(*this, *b);
        if (d.category == 1 && (trade == 6 || trade == 22 || trade == 30)) {
            std::uint8_t& count = producer_count(*this, party, b->race, d.variant);
            if (count > 0) --count;
        }
    }
    rts.job_target_figures.erase(id);
    if (const auto it = rts.workers.find(id); it != rts.workers.end()) {
        WorkerData& s = it->second;
        rts.claimed_resources.erase(s.target);
        s.deliver_to = 0;
        s.ring = 0;
        s.phase = 0;
        work::release_cell(*this, s.area);
        if (s.target != 0) {
            const auto site = rts.resources.resources.find(s.target);
            if (site != rts.resources.resources.end()) work::release_cell(*this, site->second.cell);
        }
        s.target = 0;
    }
    set_held_items(id, 1, 0);
    f = figure(id);
    f->building = 0;
    f->good = 0;
    f->kind = 2;
    if (const auto look = economy::idle_look(work::engine_race(*this, f->race))) f->equipment[kLookSlot] = *look;
    if (indoors && b != nullptr) put_outside(*this, id, *b);
}

bool World::release_for_order(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f != nullptr && f->building != 0 && f->kind != 2 && figure::worker_kind(f->kind) &&
        economy::indoor_job(f->job)) {
        const std::uint16_t place = f->building;
        const BuildingRecord* b = work::building(*this, place);
        if (b != nullptr && b->health != 0) {
            std::uint16_t duration = 0;
            if (const EngineIdMap* ids = work::id_map(*this)) {
                const auto row = ids->buildings.find(b->kind);
                if (row != ids->buildings.end()) duration = row->second.special_walk_job_duration / 100;
            }
            release_worker(id);
            const Cell own = work::cell_of(*this, id);
            set_figure_task(id, 69, 0, work::target(place, work::kTargetBuilding), own.x, own.y, 0, duration);
            return true;
        }
    }
    release_worker(id);
    return false;
}

}  // namespace ks::game
