// Where loads go and what buildings make of them: the nearest-building choice of carriers, the
// work cycles of sawyers, smelters and storekeepers, the feeding workers' trips, and the waking
// of the buildings that serve a good.
//
// The nearest-building choice must be the same in every caller and on every peer: candidates
// are put into a fixed order of 8-cell blocks first, then one scan keeps a best and a runner-up,
// and the loads already delivered decide between the two.
#include <algorithm>
#include <array>

#include "figures/work_common.hpp"
#include "ks/game/data/building_kinds.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

using work::kFinished;
using work::kHomeRestJob;
using work::kReady;
using work::kWorking;

namespace {

constexpr std::uint32_t kSearchReach = 26;  // candidates lie closer than this
constexpr std::int32_t kWindow = 25;
constexpr std::uint16_t kFeedJob = 135;
constexpr std::uint16_t kFoodTripJob = 9;
constexpr std::uint8_t kFoodGood = 16;
constexpr std::uint16_t kFedForTrip = 3;

struct Candidate {
    std::uint16_t y_block = 0;
    std::uint16_t x_block = 0;
    std::uint16_t id = 0;
    std::uint16_t distance = 0;
};

// The product credited at the end of a work cycle, by product code and engine race.
std::optional<std::uint8_t> product_good(std::uint8_t product, std::uint8_t race) {
    switch (product) {
        case 7:
            if (race == 1 || race == 3) return 1;
            if (race == 2 || race == 6) return 2;
            return std::nullopt;
        case 23:
            return 7;
        case 24:
            return 5;
        default:
            return std::nullopt;
    }
}

// The food building of an engine race.
std::optional<std::uint8_t> food_building(std::uint8_t race) {
    constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 5> kFood = {{{1, 8}, {2, 47}, {3, 26}, {5, 63}, {6, 91}}};
    for (const auto& [r, kind] : kFood)
        if (r == race) return kind;
    return std::nullopt;
}

// The serving category of a good for an engine race.
std::optional<std::uint8_t> serving_category(std::uint8_t good, std::uint8_t engine_race) {
    if (good == 2 || good == 4 || good == 7) return 0;
    if (good == 18 || good == 19) return 1;
    if (good == 1) return engine_race == 5 ? 2 : 0;
    return std::nullopt;
}

bool ready(const BuildingRecord* b) { return b != nullptr && (b->flags & kReady) != 0; }

}  // namespace

std::pair<std::uint16_t, std::uint16_t> World::pick_nearest_entry(std::uint16_t x, std::uint16_t y, std::uint8_t kind,
                                                                  std::uint16_t owner) const {
    const Cell centre{x, y};
    std::vector<Candidate> list;
    for (const auto& [id, b] : rts.building_records) {
        if (b.kind != kind || b.owner != owner || (b.flags & kFinished) == 0 || b.health == 0) continue;
        const auto distance = static_cast<std::uint16_t>(work::octile(centre, b.cell));
        if (distance >= kSearchReach) continue;
        std::int32_t mx = 0, my = 0;
        for (const FootprintOffset& off : engines->building_footprint(*this, b.kind, b.angle)) {
            mx = std::min(mx, off.dx);
            my = std::min(my, off.dy);
        }
        const std::int32_t cx = std::clamp<std::int32_t>(b.cell.x + mx, 0, 65535);
        const std::int32_t cy = std::clamp<std::int32_t>(b.cell.y + my, 0, 65535);
        const std::int32_t wx = std::max<std::int32_t>(x - kWindow, 0), wy = std::max<std::int32_t>(y - kWindow, 0);
        list.push_back({static_cast<std::uint16_t>(std::max(cy, wy) / 8), static_cast<std::uint16_t>(std::max(cx, wx) / 8),
                        id, distance});
    }
    if (list.empty()) return {0, 0};
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.y_block, a.x_block, a.id) < std::tie(b.y_block, b.x_block, b.id);
    });
    Candidate best = list.front();
    std::optional<Candidate> runner_up;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const Candidate& c = list[i];
        if (best.distance >= c.distance)
            best = c;
        else if (!runner_up || runner_up->distance >= c.distance)
            runner_up = c;
    }
    if (!runner_up) return {1, best.id};
    const auto best_data = rts.building_data.find(best.id);
    if (best_data == rts.building_data.end()) return {1, best.id};
    const auto r = rts.building_data.find(runner_up->id);
    const std::uint16_t runner_loads = r == rts.building_data.end() ? 0 : r->second.loads;
    return {1, runner_loads / 2 < best_data->second.loads ? runner_up->id : best.id};
}

void World::start_production(std::uint16_t id, std::uint16_t work_job) {
    const FigureRecord* f = figure(id);
    const std::uint16_t home = f == nullptr ? 0 : f->building;
    const BuildingRecord* b = work::building(*this, home);
    const auto data = rts.building_data.find(home);
    if (ready(b) && data != rts.building_data.end() && data->second.loads > 0) {
        work::job_here(*this, id, work_job, 0, work::target(home, work::kTargetBuilding), work_length(work_job));
        const FigureRecord* again = figure(id);
        BuildingData& d = rts.building_data[home];
        d.anim_start = static_cast<std::uint32_t>(tick);
        d.anim_length = again == nullptr ? 0 : again->job_timer;
        if (BuildingRecord* rec = work::building(*this, home)) rec->flags |= kWorking;
        return;
    }
    rearm_job(id);
}

void World::finish_production(std::uint16_t id, std::uint16_t wait_job) {
    const FigureRecord* f = figure(id);
    const std::uint16_t home = f == nullptr ? 0 : f->building;
    if (f != nullptr && (f->kind == 23 || ready(work::building(*this, home)))) {
        const auto data = rts.building_data.find(home);
        if (data != rts.building_data.end() && data->second.loads > 0) {
            --data->second.loads;
            if (const BuildingRecord* b = work::building(*this, home)) {
                const auto d = buildings::kind_descriptor(work::engine_building(*this, b->kind));
                if (const auto good = d ? product_good(static_cast<std::uint8_t>(d->slot), work::engine_race(*this, f->race))
                                        : std::nullopt)
                    credit_stock(f->owner, f->race, *good);
            }
        }
    }
    work::job_here(*this, id, wait_job, 0, 0, 1);
    if (BuildingRecord* b = work::building(*this, home)) b->flags &= static_cast<std::uint8_t>(~kWorking);
}

void World::worker_home_tick(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t home = f->building;
    const BuildingRecord* b = work::building(*this, home);
    if (!ready(b)) return rearm_job(id);
    const auto data = rts.building_data.find(home);
    if (data == rts.building_data.end() || data->second.fed < kFedForTrip) {
        engines->set_work_props(*this, id, 20, 0);
        work::job_here(*this, id, kFeedJob, 0, work::target(home, work::kTargetBuilding), work_length(kFeedJob));
        return;
    }
    f->good = kFoodGood;
    data->second.fed = 0;
    const std::uint16_t owner = f->owner;
    const std::uint8_t race = f->race;
    if (const auto kind = food_building(work::engine_race(*this, race)); kind && (b = work::building(*this, home))) {
        const auto [found, store] = pick_nearest_entry(b->cell.x, b->cell.y, work::race_building(*this, race, *kind), owner);
        if (found != 0) {
            if (const auto cell = engines->building_entry_cell(*this, id, store)) {
                set_figure_task(id, kFoodTripJob, work::carrying_flags(*this, id),
                                work::target(store, work::kTargetBuilding), cell->x, cell->y, 0, 0);
                work::slot(*this, id).deliver_to = store;
                engines->set_work_props(*this, id, 0, 0);
                return;
            }
        }
    }
    work::credit_food(*this, owner, race, 10);
    if (FigureRecord* again = figure(id)) again->good = 0;
    work::job_here(*this, id, kHomeRestJob, 0, 0, 1);
}

void World::wake_consumers(std::uint16_t owner, std::uint8_t race, const std::vector<std::uint8_t>& goods,
                           std::uint8_t count, bool flag) {
    const std::size_t n = std::min<std::size_t>({goods.size(), count, 4});
    const std::uint8_t engine = work::engine_race(*this, race);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t good = goods[i];
        if (good >= OwnerStock::kGoods) continue;
        const auto category = serving_category(good, engine);
        if (!category) continue;
        std::vector<std::uint16_t> woken;
        for (const auto& [id, b] : rts.building_records) {
            if (b.owner != owner || b.race != race || b.health == 0) continue;
            // Descriptor positions: class 1 marks a serving building, `variant` its category.
            const auto d = buildings::kind_descriptor(work::engine_building(*this, b.kind));
            if (d && d->class_ == 1 && d->variant == *category) woken.push_back(id);
        }
        for (std::uint16_t id : woken) rts.building_data[id].has_work = flag;
    }
}

void World::wake_consumers_for_queue() {
    // The production sites' queues are not kept by the world yet: their first entries are
    // empty, so nothing is woken here.
}

BuildingData World::building_data(std::uint16_t id) const {
    const auto it = rts.building_data.find(id);
    return it == rts.building_data.end() ? BuildingData{} : it->second;
}

}  // namespace ks::game
