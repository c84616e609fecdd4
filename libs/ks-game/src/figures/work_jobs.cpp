// Work job transitions: what a worker does next after walking and carrying jobs, and the two
// bookkeeping steps of every delivery (a deposit of carried food, a credit of a good).
//
// The walking jobs read the movement step's answer: 0 still under way (nothing happens), 1
// arrived, 2 given up; the table below gives the next job for each. Walking jobs 53, 55 and 58
// end in the shrine and gatherer checks (shrine_jobs.cpp), the one implementation of those
// arrivals. Every counter saturates.
#include <array>

#include "figures/work_common.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

using work::job_here;
using work::kGatherRestJob;
using work::kHomeRestJob;
using work::kRestJob;

namespace {

constexpr std::uint32_t kDeposit = 10;
constexpr std::uint32_t kHandOver = 20;

}  // namespace

// The statistics counter of a counted good.
std::optional<std::size_t> work::stats_counter(std::uint8_t good) {
    constexpr std::array<std::uint8_t, 7> kCounted = {1, 2, 7, 4, 18, 19, 5};
    for (std::size_t i = 0; i < kCounted.size(); ++i)
        if (kCounted[i] == good) return i;
    return std::nullopt;
}

void work::credit_food(World& w, std::uint16_t owner, std::uint8_t race, std::uint32_t amount) {
    auto& block = w.rts.owner_stocks[owner].blocks[OwnerStock::block_of(race)];
    block[OwnerStock::kFood] = work::add_sat(block[OwnerStock::kFood], amount);
    w.rts.economy_out.emplace_back(economy::Delivered{owner, OwnerStock::kFood, amount});
    if (owner != 0) {
        auto& counter = w.player_stats.entry(owner).resources[*work::stats_counter(OwnerStock::kFood)];
        counter = work::add_sat(counter, amount);
    }
}

namespace {

// The ordinary delivery of a carried good, worth `amount` food.
void deliver(World& w, std::uint16_t figure, std::uint32_t amount) {
    FigureRecord* f = w.figure(figure);
    if (f == nullptr || f->good == 0) return;
    const std::uint16_t to = work::slot_or_zero(w, figure).deliver_to;
    if (w.rts.building_records.contains(to)) {
        BuildingData& d = w.rts.building_data[to];
        d.loads = work::add_sat(d.loads, 1);
    }
    work::credit_food(w, f->owner, f->race, amount);
    if (FigureRecord* again = w.figure(figure)) again->good = 0;
}

void release_object(World& w, std::uint16_t figure) {
    w.rts.claimed_resources.erase(work::slot_or_zero(w, figure).target);
}

}  // namespace

std::uint16_t World::work_length(std::uint16_t job) const {
    const std::uint16_t t = jobs.ticks(job);
    return t == 0 ? 1 : t;
}

void World::rearm_job(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->job_timer = work_length(f->job);
    f->job_length = f->job_timer;
}

std::optional<Cell> World::reserve_cell(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint16_t a,
                                        std::uint16_t b, std::uint8_t c) {
    return engines->reserve_cell(*this, id, Cell{x, y}, a, b, c);
}

void World::advance_work_job(std::uint16_t id, std::uint16_t job, std::uint8_t answer) {
    if (answer != 1 && answer != 2) return;
    const bool arrived = answer == 1;
    switch (job) {
        case 9:
            send_worker_home(id);
            return;
        case 15:
            job_here(*this, id, kHomeRestJob, 0, 0, 1);
            return;
        case 22:
        case 91:
            deposit_good(id);
            job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
            return;
        case 53:
            if (arrived) return shrine_worker_check_mana(id);
            release_object(*this, id);
            job_here(*this, id, 52, 0, 0, 1);
            return;
        case 55:
            shrine_worker_check_drop(id);
            return;
        case 58:
            if (arrived) return gatherer_check_resource(id);
            release_object(*this, id);
            job_here(*this, id, 51, 0, 0, 1);
            return;
        case 61:
        case 66:
            deposit_good(id);
            job_here(*this, id, 51, 0, 0, 1);
            return;
        case 84:
            if (arrived) {
                work::slot(*this, id).phase = 0;
                job_here(*this, id, 85, 0, 0, work_length(85));
            } else {
                work::release_cell(*this, work::slot_or_zero(*this, id).area);
                job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
            }
            return;
        case 86:
            job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
            return;
        case 89:
            if (arrived) return start_harvest(id);
            release_object(*this, id);
            job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
            return;
        case 96:
            if (arrived) {
                WorkerData& s = work::slot(*this, id);
                s.phase = 0;
                job_here(*this, id, 98, 0, work::target(s.target, work::kTargetObject), work_length(98));
            } else {
                release_object(*this, id);
                job_here(*this, id, kGatherRestJob, 0, 0, work_length(kGatherRestJob));
            }
            return;
        case 99:
        case 100:
            unload_and_rest(id);
            return;
        default:
            job_here(*this, id, work::kIdleJob, work::kIdleFlags, 0, work_length(work::kIdleJob));
            return;
    }
}

void World::send_worker_home(std::uint16_t id) {
    deposit_good(id);
    const FigureRecord* f = figure(id);
    const std::uint16_t home = f == nullptr ? 0 : f->building;
    if (const auto cell = engines->building_entry_cell(*this, id, home)) {
        set_figure_task(id, 15, work::carrying_flags(*this, id), work::target(home, work::kTargetBuilding), cell->x,
                        cell->y, 0, 0);
        return;
    }
    job_here(*this, id, kHomeRestJob, 0, 0, 1);
}

void World::feed_home_building(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    BuildingData& d = rts.building_data[f == nullptr ? 0 : f->building];
    d.fed = work::add_sat(d.fed, 1);
    job_here(*this, id, kHomeRestJob, 0, 0, 1);
}

void World::deposit_and_rest(std::uint16_t id) {
    deposit_good(id);
    job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
}

void World::unload_and_rest(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f != nullptr && f->good != 0) {
        deposit_good(id);
        engines->set_work_props(*this, id, 3, 0);
    }
    job_here(*this, id, kGatherRestJob, 0, 0, work_length(kGatherRestJob));
}

void World::start_harvest(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t field = work::engine_race(*this, f->race) == 6 ? 770 : 768;
    const auto first = rts.resources.resource_at(f->cell.x, f->cell.y);
    if (first && first->second->kind == field && first->second->size >= 75 && first->second->size <= 100) {
        work::slot(*this, id).phase = 0;
        job_here(*this, id, 90, 0, work::target(first->first, work::kTargetObject), work_length(90));
        return;
    }
    release_object(*this, id);
    job_here(*this, id, kRestJob, 0, 0, work_length(kRestJob));
}

void World::send_worker_to_figure(std::uint16_t id, std::uint16_t target) {
    const Cell at = work::cell_of(*this, target);
    const Cell to = engines->free_cell_beside(*this, id, at).value_or(at);
    set_figure_task(id, 16, work::carrying_flags(*this, id), work::target(target, work::kTargetFigure), to.x, to.y, 0,
                    0);
}

void World::hand_over_load(std::uint16_t id) {
    deliver(*this, id, kHandOver);
    job_here(*this, id, 19, 0, 0, 1);
}

void World::deposit_good(std::uint16_t id) { deliver(*this, id, kDeposit); }

void World::credit_stock(std::uint16_t owner, std::uint8_t race, std::uint8_t good) {
    auto& stock = rts.owner_stocks[owner];
    if (good < OwnerStock::kGoods) {
        auto& counter = stock.blocks[OwnerStock::block_of(race)][good];
        counter = work::add_sat(counter, kDeposit);
    }
    rts.economy_out.emplace_back(economy::Delivered{owner, good, kDeposit});
    if (owner == 0) return;
    if (const auto i = work::stats_counter(good)) {
        auto& counter = player_stats.entry(owner).resources[*i];
        counter = work::add_sat(counter, kDeposit);
    }
}

}  // namespace ks::game
