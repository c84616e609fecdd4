// Harvest and gathering strokes and the hunt: counting strokes in the worker's slot, taking the
// yield, freeing the claims and carrying the good to the nearest storage of the worker's race,
// or home.
#include <array>

#include "figures/work_common.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kHarvestJob = 90;
constexpr std::uint8_t kGatheredGood = 11;
constexpr std::uint8_t kFisherKind = 32;
constexpr std::uint16_t kTakeAmount = 10;

// The good a harvest yields and where it goes, by engine race.
std::pair<std::uint8_t, work::Carry> harvest_carry(std::uint8_t race) {
    if (race == 1) return {9, {8, 22, 91}};
    if (race == 6) return {15, {91, 22, 91}};
    return {0, {std::nullopt, 0, 91}};
}

work::Carry gather_carry(std::uint8_t race) {
    if (race == 1) return {8, 100, 99};
    if (race == 5) return {63, 100, 99};
    return {std::nullopt, 0, 99};
}

}  // namespace

void work::carry_load(World& w, std::uint16_t id, const Carry& carry) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    const std::uint16_t home = f->building;
    const std::uint16_t owner = f->owner;
    const std::uint8_t race = f->race;
    const BuildingRecord* h = work::building(w, home);
    if (h != nullptr && carry.storage) {
        const auto [found, store] =
            w.pick_nearest_entry(h->cell.x, h->cell.y, work::race_building(w, race, *carry.storage), owner);
        if (found != 0) {
            if (const auto cell = w.engines->building_entry_cell(w, id, store)) {
                w.set_figure_task(id, carry.to_storage, work::carrying_flags(w, id),
                                  work::target(store, work::kTargetBuilding), cell->x, cell->y, 0, 0);
                work::slot(w, id).deliver_to = store;
                return;
            }
        }
    }
    h = work::building(w, home);
    if (h != nullptr && h->health > 0) {
        if (const auto cell = w.engines->building_entry_cell(w, id, home)) {
            w.set_figure_task(id, carry.home, work::carrying_flags(w, id), work::target(home, work::kTargetBuilding),
                              cell->x, cell->y, 0, 0);
            work::slot(w, id).deliver_to = home;
            return;
        }
    }
    work::slot(w, id).deliver_to = 0;
    work::idle(w, id);
}

void World::finish_harvest(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = work::slot(*this, id);
    const std::uint8_t strokes = s.phase;
    s.phase = work::add_sat(s.phase, 1);
    if (strokes == 0) return rearm_job(id);
    s.phase = 0;
    rts.claimed_resources.erase(s.target);
    work::release_cell(*this, f->cell);
    const auto [good, carry] = harvest_carry(work::engine_race(*this, f->race));
    f->good = good;
    work::carry_load(*this, id, carry);
}

void World::finish_gather_stroke(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = work::slot(*this, id);
    s.phase = work::add_sat(s.phase, f->kind == kFisherKind ? 4 : 1);
    if (s.phase <= 7) return rearm_job(id);
    s.phase = 0;
    if (auto r = rts.resources.resources.find(s.target); r != rts.resources.resources.end())
        r->second.amount = r->second.amount < kTakeAmount ? 0 : static_cast<std::uint16_t>(r->second.amount - kTakeAmount);
    rts.claimed_resources.erase(s.target);
    f->good = kGatheredGood;
    const std::uint8_t race = f->race;
    engines->set_work_props(*this, id, 4, 0);
    work::carry_load(*this, id, gather_carry(work::engine_race(*this, race)));
}

void World::refresh_job_target_figures() {
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.job_target.kind != work::kTargetFigure) continue;
        if (f.job == 16 || f.job == 31 || f.job == 87) rts.job_target_figures.insert_or_assign(id, f.job_target.index);
    }
}

bool World::carcass_has_food(std::uint16_t id) const {
    const EngineIdMap* ids = work::id_map(*this);
    const FigureRecord* f = figure(id);
    if (ids == nullptr || f == nullptr || f->removed()) return false;
    if ((f->state_flags & 0x20Au) != figure_flags::kDead) return false;
    if (ids->hunt_excluded_races.contains(f->race)) return false;
    std::uint16_t food = 0;
    if (const auto it = rts.food_left.find(id); it != rts.food_left.end()) {
        food = it->second;
    } else if (const auto meat = ids->unit_meat.find(f->unit); meat != ids->unit_meat.end()) {
        food = meat->second;
    }
    return food >= 10;
}

}  // namespace ks::game
