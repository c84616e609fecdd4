// Buildings of the RTS economy: placing one (requirements, payment, a fresh id, the footprint on
// the grid, figures moved off the site, builders sent), raising and repairing it, and employing
// workers in it.
//
// Every refusal of a placement happens before anything changes, so a refused placement pays
// nothing. Construction life grows in 16.16 steps whose fraction is carried from cycle to cycle.
#include <algorithm>
#include <array>
#include <limits>

#include "economy/economy_common.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kFirstBuildingId = 1;
constexpr std::uint16_t kLastBuildingId = 999;
constexpr std::uint16_t kFreeOwner = 0xFFFF;
constexpr std::size_t kDisplaceOffsets = 501;
constexpr std::int32_t kBuilderRings = 14;
constexpr std::uint16_t kWalkToSite = 17;
constexpr std::uint16_t kBuildJob = 18;
constexpr std::uint16_t kToWorkplace = 13;
constexpr std::uint16_t kSpecialWalk = 68;
constexpr std::uint16_t kRepairEvery = 4;
constexpr std::uint16_t kRepairAmount = 2;  // without a per-level repair table
constexpr std::uint16_t kBuildingCellFlags = kCellBlocked | 0x0001;

constexpr std::array<std::uint8_t, 29> kSpecialWalkBuildings = {5,  6,  8,  15, 17, 26, 34, 36, 46, 47,
                                                                48, 52, 53, 55, 62, 63, 66, 68, 70, 75,
                                                                79, 83, 90, 91, 93, 94, 96, 100, 137};

const BuildingEntry* building_row(const World& w, std::uint8_t type) {
    const EngineIdMap* ids = work::id_map(w);
    if (ids == nullptr) return nullptr;
    const auto it = ids->buildings.find(type);
    return it == ids->buildings.end() ? nullptr : &it->second;
}

std::uint32_t held(const World& w, std::uint16_t owner, std::uint8_t race, std::uint8_t good) {
    if (good >= OwnerStock::kGoods) return 0;
    const auto it = w.rts.owner_stocks.find(owner);
    return it == w.rts.owner_stocks.end() ? 0 : it->second.blocks[OwnerStock::block_of(race)][good];
}

// The next cycle of a builder: the job-18 length plus the carried fraction.
void next_cycle(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    const std::uint32_t sum = std::uint32_t{f->job_carry} + w.jobs.rows[kBuildJob];
    f->job_timer = std::max<std::uint16_t>(static_cast<std::uint16_t>(sum >> 16), 1);
    f->job_length = f->job_timer;
    f->job_carry = static_cast<std::uint16_t>(sum & 0xFFFF);
}

// The cost of one repair cycle by engine race.
std::vector<GoodAmount> repair_cost(std::uint8_t race) {
    switch (race) {
        case 1:
        case 4: return {{1, 1}, {2, 1}};
        case 2:
        case 6: return {{2, 2}};
        case 3:
        case 5: return {{1, 2}};
        default: return {};
    }
}

std::uint16_t finished_life(std::uint16_t life_max) {
    return life_max == std::numeric_limits<std::uint16_t>::max() ? life_max : static_cast<std::uint16_t>(life_max + 1);
}

// A figure standing on the new site moves to the first usable cell around it.
void move_off_site(World& w, std::uint16_t id, const std::set<Cell>& site) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    const Cell from = f->cell;
    const std::uint16_t sector = econ::sector_of(w, from);
    const std::map<Cell, std::uint8_t> taken = w.figure_cells(id);
    const auto offsets = spiral::offsets();
    for (std::size_t i = 0; i < std::min(kDisplaceOffsets, offsets.size()); ++i) {
        const std::int32_t x = std::int32_t{from.x} + offsets[i].dx;
        const std::int32_t y = std::int32_t{from.y} + offsets[i].dy;
        if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
        const Cell c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const auto flags = w.grid.cell_flags(c.x, c.y);
        if (!flags || site.contains(c) || w.grid.tile_index(c.x, c.y) == 0 || (*flags & kCellBlocked) != 0) continue;
        if (w.grid.sector(c.x, c.y) != sector) continue;
        if (const auto other = taken.find(c); other != taken.end() && other->second != 0) continue;
        w.drop_route(id, true);
        FigureRecord* g = w.figure(id);
        g->job_flags = static_cast<std::uint16_t>(g->job_flags & ~World::kPendingRouteFlag);
        g->cell = c;
        g->second_cell = c;
        g->walk_to = c;
        return;
    }
}

// A worker's trip to a building: its pending order when it first walks out of its old workplace,
// else its job at once.
void trip(World& w, std::uint16_t id, std::uint16_t job, std::uint16_t building, Cell to, bool as_order) {
    if (!as_order) {
        w.set_figure_task(id, job, 32, work::target(building, work::kTargetBuilding), to.x, to.y, 0, 0);
        return;
    }
    FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    FigureOrder& o = f->order;
    o = FigureOrder{};
    o.job_target = JobTarget{building, 0, 0, work::kTargetBuilding, 0};
    o.walk_to = to;
    o.job = job;
    o.job_flags = 33;
    o.kind = f->kind;
    w.drop_route(id, true);
}

}  // namespace

std::uint8_t World::building_requirement(std::uint16_t owner, std::uint8_t type) const {
    const BuildingEntry* row = building_row(*this, type);
    if (row == nullptr) return 0;
    if (row->dependent_building != 0) {
        const bool stands = std::any_of(rts.building_records.begin(), rts.building_records.end(), [&](const auto& e) {
            const BuildingRecord& b = e.second;
            return b.owner == owner && (b.flags & work::kFinished) != 0 && b.kind == row->dependent_building;
        });
        if (!stands) return 1;
    }
    for (const GoodAmount& cost : row->costs)
        if (held(*this, owner, row->race, cost.good) < cost.amount) return 3;
    return 255;
}

PlaceResult World::place_building(std::uint16_t owner, std::uint8_t type, std::uint16_t x, std::uint16_t y,
                                  std::uint16_t rotation, const std::vector<std::uint16_t>& builders) {
    using economy::PlaceRefusal;
    const std::uint8_t requirement = building_requirement(owner, type);
    if (requirement != 255) return PlaceResult{0, static_cast<PlaceRefusal>(requirement)};
    const std::uint16_t site_sector = econ::sector_of(*this, Cell{x, y});
    std::vector<std::uint16_t> workers;
    for (std::uint16_t id : builders) {
        const FigureRecord* f = figure(id);
        if (f != nullptr && !f->removed() && figure::worker_kind(f->kind)) workers.push_back(id);
    }
    if (!workers.empty() && std::none_of(workers.begin(), workers.end(), [&](std::uint16_t id) {
            return econ::figure_sector(*this, id) == site_sector;
        }))
        return PlaceResult{0, PlaceRefusal::Unreachable};
    const BuildingEntry* row = building_row(*this, type);
    if (row == nullptr) return PlaceResult{0, PlaceRefusal::Unknown};
    std::optional<std::uint16_t> fresh;
    for (std::uint16_t id = kFirstBuildingId; id <= kLastBuildingId && !fresh; ++id) {
        const auto known = buildings.get(id);
        if (!known || known->owner == kFreeOwner) fresh = id;
    }
    if (!fresh) return PlaceResult{0, PlaceRefusal::NoId};
    const std::uint16_t id = *fresh;

    std::uint32_t work_total = 0;
    for (const GoodAmount& cost : row->costs) {
        work_total += cost.amount;
        if (cost.good >= OwnerStock::kGoods) continue;
        std::uint32_t& stock = rts.owner_stocks[owner].blocks[OwnerStock::block_of(row->race)][cost.good];
        stock = stock > cost.amount ? stock - cost.amount : 0;
    }
    const auto build_max = static_cast<std::uint16_t>(
        row->costs.empty() ? 1 : std::clamp<std::uint32_t>(2 * work_total, 1, std::numeric_limits<std::uint16_t>::max()));

    std::set<Cell> site;
    Area box{Cell{x, y}, Cell{x, y}};
    for (const FootprintOffset& off : engines->building_footprint(*this, type, rotation)) {
        const Cell c{static_cast<std::uint16_t>(std::clamp<std::int32_t>(std::int32_t{x} + off.dx, 0, 0xFFFF)),
                     static_cast<std::uint16_t>(std::clamp<std::int32_t>(std::int32_t{y} + off.dy, 0, 0xFFFF))};
        site.insert(c);
        box.min = Cell{std::min(box.min.x, c.x), std::min(box.min.y, c.y)};
        box.max = Cell{std::max(box.max.x, c.x), std::max(box.max.y, c.y)};
    }
    std::vector<std::uint16_t> on_site;
    for (const auto& [fid, f] : figures)
        if (!f.removed() && (f.state_flags & (figure_flags::kDead | figure_flags::kInBuilding)) == 0 && site.contains(f.cell))
            on_site.push_back(fid);
    for (const Cell c : site)
        if (const auto flags = grid.cell_flags(c.x, c.y))
            grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*flags | kBuildingCellFlags));
    refresh_cells_in_rect(box);
    for (std::uint16_t fid : on_site) move_off_site(*this, fid, site);

    std::uint8_t level = 1;
    if (!builders.empty())
        if (const FigureRecord* first = figure(builders.front())) level = std::max<std::uint8_t>(first->level, 1);
    std::uint16_t life_max = row->life_points;
    if (const EngineIdMap* ids = work::id_map(*this))
        if (const auto pct = ids->level_health.find(level); pct != ids->level_health.end())
            life_max = static_cast<std::uint16_t>(
                std::min<std::uint32_t>(std::uint32_t{row->life_points} * pct->second / 100, 0xFFFF));

    buildings.insert(id, Building{Cell{x, y}, owner, type});
    BuildingRecord& b = rts.building_records[id];
    b = BuildingRecord{};
    b.cell = Cell{x, y};
    b.owner = owner;
    b.kind = type;
    b.race = row->race;
    b.flags = work::kReady;
    b.build_up = build_max;
    b.build_max = build_max;
    b.health = 1;
    b.life_current_max = 1;
    b.life_max = life_max;
    b.angle = rotation;
    b.max_workers = row->max_workers;
    b.level = level;
    rts.economy_out.emplace_back(economy::Placed{owner, id});
    if (owner != 0) {
        auto& placed = player_stats.entry(owner).buildings_produced;
        placed = work::add_sat(placed, 1);
    }
    send_builders(workers, id);
    return PlaceResult{id, std::nullopt};
}

void World::send_builders(const std::vector<std::uint16_t>& builders, std::uint16_t building) {
    std::set<Cell> taken;
    for (std::uint16_t id : builders) {
        if (!econ::usable_worker(figure(id))) continue;
        const bool walked_out = release_for_order(id);
        const BuildingRecord* b = work::building(*this, building);
        if (b == nullptr) continue;
        const Cell anchor = b->cell;
        const std::uint16_t sector = econ::figure_sector(*this, id);
        std::optional<Cell> cell;
        for (std::int32_t r = 1; r <= kBuilderRings && !cell; ++r)
            for (std::int32_t dy = -r; dy <= r && !cell; ++dy)
                for (std::int32_t dx = -r; dx <= r && !cell; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                    const std::int32_t cx = anchor.x + dx, cy = anchor.y + dy;
                    if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) continue;
                    const Cell c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
                    const auto flags = grid.cell_flags(c.x, c.y);
                    if (!flags || grid.tile_index(c.x, c.y) == 0 || grid.sector(c.x, c.y) != sector ||
                        (*flags & kCellBlocked) != 0 || taken.contains(c))
                        continue;
                    cell = c;
                }
        if (!cell) continue;
        taken.insert(*cell);
        leave_formation(id);
        release_site(id);
        FigureRecord* f = figure(id);
        if (f == nullptr) continue;
        f->good = 0;
        f->building = building;
        trip(*this, id, kWalkToSite, building, *cell, walked_out);
    }
}

void World::builder_step(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t place = f->building;
    BuildingRecord* b = work::building(*this, place);
    if (b == nullptr) return idle_in_place(id);
    if ((b->flags & work::kFinished) == 0 && b->build_up != 0) {
        const std::uint64_t step = (std::uint64_t{b->life_max} << 16) / std::max<std::uint16_t>(b->build_max, 1) + b->life_carry;
        b->build_up = static_cast<std::uint16_t>(b->build_up - 1);
        b->life_carry = static_cast<std::uint16_t>(step & 0xFFFF);
        b->health = work::add_sat(b->health, step >> 16);
        b->life_current_max = work::add_sat(b->life_current_max, step >> 16);
        if (b->build_up == 0) finish_building(place);
    } else if ((b->flags & work::kFinished) != 0 && b->health < b->life_current_max) {
        WorkerData& s = rts.workers[id];
        s.repair_strokes = work::add_sat(s.repair_strokes, 1);
        if (s.repair_strokes >= kRepairEvery)
            b->health = std::min<std::uint16_t>(work::add_sat(b->health, kRepairAmount), b->life_current_max);
    }
    b = work::building(*this, place);
    if (b == nullptr) return idle_in_place(id);
    if ((b->flags & work::kFinished) == 0) return next_cycle(*this, id);
    if (b->health >= b->life_current_max) return builder_next_work(id);
    WorkerData& s = rts.workers[id];
    if (s.repair_strokes < kRepairEvery) return next_cycle(*this, id);
    // The repair above is paid now; the building keeps the life even when the goods are short.
    s.repair_strokes = 0;
    const std::vector<GoodAmount> cost = repair_cost(work::engine_race(*this, b->race));
    for (const GoodAmount& c : cost)
        if (held(*this, b->owner, b->race, c.good) < c.amount) return idle_in_place(id);
    auto& block = rts.owner_stocks[b->owner].blocks[OwnerStock::block_of(b->race)];
    for (const GoodAmount& c : cost) block[c.good] = block[c.good] > c.amount ? block[c.good] - c.amount : 0;
    next_cycle(*this, id);
}

void World::start_site_work(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* b = work::building(*this, f->building);
    if (b == nullptr || ((b->flags & work::kFinished) != 0 && b->health >= b->life_current_max))
        return builder_next_work(id);
    const Cell own = f->cell;
    set_figure_task(id, kBuildJob, 32, work::target(f->building, work::kTargetBuilding), own.x, own.y, 0, 1);
    next_cycle(*this, id);
}

void World::finish_building(std::uint16_t building) {
    BuildingRecord* b = work::building(*this, building);
    if (b == nullptr) return;
    b->flags = static_cast<std::uint8_t>(b->flags | work::kFinished);
    b->build_up = 0;
    b->health = finished_life(b->life_max);
    b->life_current_max = b->health;
    rts.economy_out.emplace_back(economy::Completed{b->owner, building});
}

void World::builder_next_work(std::uint16_t id) {
    if (const auto q = rts.site_queues.find(id); q != rts.site_queues.end()) {
        while (true) {
            auto& queue = rts.site_queues[id];
            if (queue.empty()) {
                rts.site_queues.erase(id);
                break;
            }
            const std::uint16_t site = queue.front();
            queue.pop_front();
            const BuildingRecord* b = work::building(*this, site);
            if (b == nullptr || ((b->flags & work::kFinished) != 0 && b->health >= b->life_current_max)) continue;
            send_builders({id}, site);
            const FigureRecord* f = figure(id);
            if (f != nullptr && f->job == kWalkToSite) return;
            break;
        }
    }
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    if (const BuildingRecord* b = work::building(*this, f->building);
        b != nullptr && (b->flags & work::kFinished) != 0 && b->workers < b->max_workers) {
        const economy::WorkDescriptor d = economy::work_descriptor(work::engine_building(*this, b->kind));
        if (d.category != 255 && d.category != 11 && employ_worker(id, f->building)) return;
    }
    f = figure(id);
    if (f == nullptr) return;
    f->building = 0;
    if (const auto look = economy::idle_look(work::engine_race(*this, f->race))) f->equipment[2] = *look;
    set_held_items(id, 1, 0);
    idle_in_place(id);
}

bool World::employ_worker(std::uint16_t id, std::uint16_t building) {
    const BuildingRecord* b = work::building(*this, building);
    const FigureRecord* f = figure(id);
    if (b == nullptr || f == nullptr) return false;
    if (f->owner != b->owner || (b->race != 0 && b->race != f->race)) return false;
    if ((b->flags & work::kFinished) == 0 || b->workers >= b->max_workers || !econ::usable_worker(f)) return false;
    const economy::WorkDescriptor d = economy::work_descriptor(work::engine_building(*this, b->kind));
    if (d.category == 255) return false;
    auto entry = building_entry_cell(id, building);
    if (!entry) return false;
    leave_formation(id);
    bool as_order = false;
    if (figure(id)->building != building) {
        as_order = release_for_order(id);
        if (as_order)
            if (const auto again = building_entry_cell(id, building)) entry = again;
    }
    BuildingRecord* held_b = work::building(*this, building);
    held_b->workers = work::add_sat(held_b->workers, 1);
    FigureRecord* g = figure(id);
    g->good = 0;
    g->building = building;
    g->kind = d.trade;
    trip(*this, id, kToWorkplace, building, *entry, as_order);
    return true;
}

bool World::start_special_walk(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const BuildingRecord* b = work::building(*this, f->building);
    if (b == nullptr || (b->flags & work::kFinished) == 0) return false;
    const std::uint8_t engine = work::engine_building(*this, b->kind);
    if (std::find(kSpecialWalkBuildings.begin(), kSpecialWalkBuildings.end(), engine) == kSpecialWalkBuildings.end())
        return false;
    const BuildingEntry* row = building_row(*this, b->kind);
    if (row == nullptr || row->special_walk_job_duration < 100) return false;
    const Cell own = f->cell;
    set_figure_task(id, kSpecialWalk, 0, work::target(f->building, work::kTargetBuilding), own.x, own.y, 0,
                    static_cast<std::uint16_t>(row->special_walk_job_duration / 100));
    return true;
}

}  // namespace ks::game
