// Shrine workers and the gatherers of resource kind 0: finding a free object near home, taking
// mana or goods from it stroke by stroke, and carrying them home or to a delivery building.
//
// Arrivals of the walking jobs (53 at a shrine, 55 at home, 58 at an object) run the check
// routines here (shrine_worker_check_mana, shrine_worker_check_drop, gatherer_check_resource):
// one implementation whichever job code leads there.
#include "figures/work_common.hpp"
#include "ks/game/grid/path.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kResourceReach = 30;
constexpr std::uint32_t kRouteLimit = 601;  // routes must be shorter than this
constexpr std::uint16_t kShrineFirst = 1280;
constexpr std::uint16_t kShrineLast = 1535;
constexpr std::uint16_t kManaFirstLast = 1407;  // 1280..1407 give good 18, 1408..1535 good 19
constexpr std::uint8_t kTakeSteps = 6;
constexpr std::uint16_t kTake = 10;
constexpr std::uint8_t kShrineGatheredGood = 6;
constexpr std::uint32_t kHomeReach = 8;

// The resource kind of an object type; none for types outside the listed ranges.
std::optional<std::uint8_t> resource_kind(std::uint16_t type) {
    if (type >= 128 && type <= 255) return 0;
    if (type >= 256 && type <= 511) return 1;
    if (type >= 512 && type <= 767) return 2;
    if (type == 768) return 3;
    if (type == 770) return 4;
    if (type >= 1280 && type <= 1919) return static_cast<std::uint8_t>(type / 128 - 5);
    return std::nullopt;
}

bool shrine(std::uint16_t type) { return type >= kShrineFirst && type <= kShrineLast; }

// Work a gatherer's stroke adds, by its kind.
std::uint16_t trade_step(std::uint8_t kind) {
    if (kind == 2) return 35;
    if (kind == 13 || kind == 18 || kind == 19) return 280;
    return 91;
}

void take_ten(World& w, std::uint16_t object) {
    if (auto r = w.rts.resources.resources.find(object); r != w.rts.resources.resources.end())
        r->second.amount = r->second.amount < kTake ? 0 : static_cast<std::uint16_t>(r->second.amount - kTake);
    w.rts.claimed_resources.erase(object);
}

// Claims the object for the worker and sends it walking there.
void send_to_object(World& w, std::uint16_t id, std::uint16_t job, std::uint16_t object, Cell stand) {
    w.rts.claimed_resources.insert(object);
    work::slot(w, id).target = object;
    w.set_figure_task(id, job, work::carrying_flags(w, id), work::target(object, work::kTargetObject), stand.x, stand.y,
                      0, 0);
}

}  // namespace

bool World::route_within(Cell from, Cell to) const {
    PathScratchLease lease(grid);
    PathContext ctx{lease.get(), grid};
    const auto length = path::find_route(ctx, from.x, from.y, to.x, to.y);
    return length && *length < kRouteLimit;
}

std::optional<std::pair<std::uint16_t, Cell>> World::nearest_resource(std::uint16_t id, Cell home, Cell from,
                                                                      std::uint8_t kind) {
    std::optional<std::pair<std::uint16_t, std::uint32_t>> kept;
    for (const auto& [rid, r] : rts.resources.resources) {
        if (resource_kind(r.kind) != kind || r.amount < 10 || rts.claimed_resources.contains(rid)) continue;
        const std::uint32_t d = work::octile(r.cell, home);
        if (d > kResourceReach || (kept && d >= kept->second)) continue;
        if (reserve_cell(id, r.cell.x, r.cell.y, 1, 1, 0)) kept = {rid, d};
    }
    if (!kept) return std::nullopt;
    const Cell at = rts.resources.resources.at(kept->first).cell;
    const auto cell = reserve_cell(id, at.x, at.y, 1, 1, 0);
    if (!cell || !route_within(from, *cell)) return std::nullopt;
    return std::pair{kept->first, *cell};
}

void World::shrine_worker_search_for_work(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* home = work::building(*this, f->building);
    if (home == nullptr) return work::idle(*this, id);
    const std::uint8_t race = work::engine_race(*this, f->race);
    if ((race != 1 && race != 3 && race != 5 && race != 6) || (home->flags & work::kReady) == 0)
        return rearm_job(id);
    const std::uint8_t kind = race == 1 || race == 6 ? 5 : 6;
    const Cell at = home->cell;
    const auto found = nearest_resource(id, at, at, kind);
    if (!found) return rearm_job(id);
    send_to_object(*this, id, 53, found->first, found->second);
}

void World::shrine_worker_check_mana(std::uint16_t id) {
    const std::uint16_t object = work::slot_or_zero(*this, id).target;
    const auto r = rts.resources.resources.find(object);
    if (r != rts.resources.resources.end() && shrine(r->second.kind)) {
        const Cell at = r->second.cell;
        work::slot(*this, id).phase = 0;
        work::job_here(*this, id, 54, 0, work::target(object, work::kTargetObject), work_length(54));
        work::face(*this, id, at);
        return;
    }
    rts.claimed_resources.erase(object);
    work::job_here(*this, id, 52, 0, 0, 1);
}

void World::shrine_worker_take_mana(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = work::slot(*this, id);
    s.phase = work::add_sat(s.phase, 1);
    if (s.phase < kTakeSteps) return rearm_job(id);
    s.phase = 0;
    if (const auto r = rts.resources.resources.find(s.target); r != rts.resources.resources.end() && shrine(r->second.kind))
        f->good = r->second.kind <= kManaFirstLast ? 18 : 19;
    take_ten(*this, s.target);
    const std::uint16_t home = f->building;
    if (const auto cell = engines->building_entry_cell(*this, id, home)) {
        set_figure_task(id, 55, work::carrying_flags(*this, id), work::target(home, work::kTargetBuilding), cell->x,
                        cell->y, 0, 0);
        return;
    }
    work::idle(*this, id);
}

void World::shrine_worker_check_drop(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f != nullptr && f->good != 0) {
        const std::uint8_t good = f->good, race = f->race;
        credit_stock(f->owner, race, good);
        if (FigureRecord* again = figure(id)) again->good = 0;
        const std::uint8_t engine = work::engine_race(*this, race);
        if (engine == 3 || engine == 5) engines->set_work_props(*this, id, 0, 0);
    }
    work::job_here(*this, id, 52, 0, 0, 1);
}

void World::gatherer_search_resource(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const BuildingRecord* home = work::building(*this, f->building);
    if (home == nullptr) return work::idle(*this, id);
    const Cell at = home->cell, me = f->cell;
    if ((home->flags & work::kReady) != 0 && work::engine_race(*this, f->race) == 3) {
        if (const auto found = nearest_resource(id, at, me, 0))
            return send_to_object(*this, id, 58, found->first, found->second);
    }
    if (work::octile(me, at) > kHomeReach) {
        if (const auto cell = reserve_cell(id, at.x, at.y, 1, 5, 1)) {
            set_figure_task(id, 61, work::carrying_flags(*this, id), 0, cell->x, cell->y, 0, 0);
            return;
        }
    }
    rearm_job(id);
}

void World::gatherer_check_resource(std::uint16_t id) {
    const std::uint16_t object = work::slot_or_zero(*this, id).target;
    const auto r = rts.resources.resources.find(object);
    if (r != rts.resources.resources.end() && r->second.kind >= 128 && r->second.kind <= 255) {
        const Cell at = r->second.cell;
        WorkerData& s = work::slot(*this, id);
        s.phase = 0;
        s.work = 0;
        work::job_here(*this, id, 60, 0, work::target(object, work::kTargetObject), work_length(60));
        work::face(*this, id, at);
        engines->set_work_props(*this, id, 0, 0);
        return;
    }
    rts.claimed_resources.erase(object);
    work::job_here(*this, id, 51, 0, 0, 1);
}

void World::gatherer_work(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = work::slot(*this, id);
    if (s.phase == 0) {
        s.work = work::add_sat(s.work, trade_step(f->kind));
        if (s.work >= tuning.work_needed) s.phase = 1;
        return rearm_job(id);
    }
    take_ten(*this, s.target);
    s.phase = 0;
    s.work = 0;
    f->good = kShrineGatheredGood;
    // Race 3 carries to its nearest kind-26 building; every race may carry home.
    const bool to_store = work::engine_race(*this, f->race) == 3;
    work::carry_load(*this, id, {to_store ? std::optional<std::uint8_t>{26} : std::nullopt, 66, 61});
}

void World::gatherer_check_drop(std::uint16_t id) {
    engines->deliver_carried_good(*this, id);
    work::job_here(*this, id, 51, 0, 0, 1);
}

}  // namespace ks::game
