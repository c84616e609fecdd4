// What a figure does when its job ended: the economy's dispatch by the code of the ended job,
// and the workshop workers' wait-and-produce pair.
//
// The dispatch owns the workers' jobs and the wait job 1; it answers false for every other code
// so that the per-figure step's own handling runs. The workers' handlers that existed before the
// dispatch (the farmers', gatherers', shrine workers', processors' and carriers' jobs) stay in
// their job table (figures/work_dispatch.hpp) and are reached through it.
#include <array>

#include "economy/economy_common.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/figures/work_dispatch.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kWaitJob = 1;
constexpr std::uint16_t kHeldJob = 142;
constexpr std::uint16_t kToWorkplaceJob = 13;
constexpr std::uint16_t kToSiteJob = 17;
constexpr std::uint16_t kBuildJob = 18;
constexpr std::uint16_t kSpecialWalkJob = 68;
constexpr std::uint16_t kWalkOutJob = 69;
// Figures whose job-flag bit 0x2 is set are left to the per-figure step.
constexpr std::uint16_t kOwnHandling = 0x2;

struct WorkshopPair {
    std::uint16_t wait;
    std::uint16_t work;
};
constexpr std::array<WorkshopPair, 3> kWorkshopPairs = {{{119, 120}, {62, 63}, {28, 37}}};

std::optional<WorkshopPair> workshop_pair(std::uint16_t job) {
    for (const WorkshopPair& p : kWorkshopPairs)
        if (p.wait == job || p.work == job) return p;
    return std::nullopt;
}

bool workshop_trade(std::uint8_t trade) { return trade == 6 || trade == 22 || trade == 30; }

// The blacksmith's hand items while producing (true) or after, by engine race; none for race 3.
std::optional<std::pair<std::uint16_t, std::uint16_t>> smith_items(std::uint8_t race, bool producing) {
    if (race == 3) return std::nullopt;
    if (race == 4) return producing ? std::pair<std::uint16_t, std::uint16_t>{19, 18} : std::pair<std::uint16_t, std::uint16_t>{0, 18};
    return producing ? std::pair<std::uint16_t, std::uint16_t>{9, 10} : std::pair<std::uint16_t, std::uint16_t>{9, 0};
}

// The gathering cycle after one of its jobs ended.
bool gather_cycle(World& w, std::uint16_t id, const GatherChain& chain, RoutePlanner& planner) {
    const FigureRecord* f = w.figure(id);
    const std::uint16_t job = f->job;
    const auto unload_and_go_on = [&] {
        w.count_delivery(id, chain.variant);
        w.deliver_goods(id);
        work::job_here(w, id, chain.at_work, 0, 0, 1);
    };
    if (job == chain.at_work) {
        w.gather_next_site(id, chain);
        return true;
    }
    if (job == chain.to_site) {
        const std::uint8_t answer = w.walk_step(id, planner);
        if (answer == 0) return true;
        if (answer == 2) {
            w.release_site(id);
            w.idle_in_place(id);
            return true;
        }
        const FigureRecord* g = w.figure(id);
        if (g == nullptr) return true;
        w.set_figure_task(id, chain.stroke, 0, econ::target_word(g->job_target), g->cell.x, g->cell.y, 0, 1);
        w.gather_stroke(id, chain);
        return true;
    }
    if (job == chain.stroke) {
        w.gather_stroke(id, chain);
        return true;
    }
    if (job == chain.carry || job == chain.carry_far) {
        const std::uint8_t answer = w.walk_step(id, planner);
        if (answer == 0) return true;
        if (answer == 2) {
            w.idle_in_place(id);
            return true;
        }
        if ((chain.tag & 1) != 0) {
            const FigureRecord* g = w.figure(id);
            if (g == nullptr) return true;
            w.set_figure_task(id, chain.unload, 0, econ::target_word(g->job_target), g->cell.x, g->cell.y, 0,
                              w.work_length(chain.unload));
            return true;
        }
        unload_and_go_on();
        return true;
    }
    if (job == chain.unload && chain.unload != 0) {
        unload_and_go_on();
        return true;
    }
    return false;
}

}  // namespace

bool World::activity_end(std::uint16_t id, RoutePlanner& planner) {
    FigureRecord* f = figure(id);
    if (f == nullptr || (f->job_flags & kOwnHandling) != 0) return false;
    const std::uint16_t job = f->job;

    if (job == kWaitJob) {
        if (f->master != 0 && (f->hold_position & 1) == 0) {
            follow_master_step(id);
        } else {
            rearm_job(id);
        }
        return true;
    }
    if (f->building != 0 && workshop_trade(f->kind) && workshop_pair(job)) {
        workshop_step(id);
        return true;
    }
    switch (figures::work_job_kind(job)) {
        case figures::WorkJobKind::Walking:
            return work_job_step(id, walk_step(id, planner));
        case figures::WorkJobKind::Timed:
            return work_job_step(id, 0);
        case figures::WorkJobKind::None:
            break;
    }
    switch (job) {
        case kHeldJob:
            rearm_job(id);
            return true;
        case kToWorkplaceJob: {
            const std::uint8_t answer = walk_step(id, planner);
            if (answer == 2) idle_in_place(id);
            if (answer == 1 && !start_special_walk(id)) start_work(id);
            return true;
        }
        case kToSiteJob: {
            const std::uint8_t answer = walk_step(id, planner);
            if (answer == 2) idle_in_place(id);
            if (answer == 1) start_site_work(id);
            return true;
        }
        case kBuildJob:
            builder_step(id);
            return true;
        case kSpecialWalkJob:
            start_work(id);
            return true;
        case kWalkOutJob:
            idle_in_place(id);
            return true;
        default:
            break;
    }
    if (const auto chain = economy::gather_chain(job)) return gather_cycle(*this, id, *chain, planner);
    return false;
}

void World::workshop_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const auto pair = workshop_pair(f->job);
    if (!pair) return;
    const std::uint16_t ended = f->job;
    const std::uint16_t place = f->building;
    const bool smith = f->kind == 6;
    const std::uint8_t race = work::engine_race(*this, f->race);
    const auto data = rts.building_data.find(place);
    const bool ordered = data != rts.building_data.end() && data->second.has_work;
    BuildingRecord* b = work::building(*this, place);

    std::uint16_t next = pair->wait;
    if (ended == pair->wait && ordered) {
        if (b != nullptr) b->flags = static_cast<std::uint8_t>(b->flags | work::kWorking);
        if (smith)
            if (const auto items = smith_items(race, true)) set_held_items(id, items->first, items->second);
        next = pair->work;
    } else if (ended == pair->work && ordered) {
        next = pair->work;
    } else if (ended == pair->work) {
        if (b != nullptr) b->flags = static_cast<std::uint8_t>(b->flags & ~work::kWorking);
        if (smith)
            if (const auto items = smith_items(race, false)) set_held_items(id, items->first, items->second);
    }
    if (next == ended) {
        rearm_job(id);
        return;
    }
    const Cell at = work::cell_of(*this, id);
    set_figure_task(id, next, 0, work::target(place, work::kTargetBuilding), at.x, at.y, 0, work_length(next));
}

}  // namespace ks::game
