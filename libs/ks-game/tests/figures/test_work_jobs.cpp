// The workers' job steps: transitions after walking jobs, deliveries and credits, the nearest
// delivery building, production and feeding, strokes, farmers, gatherers, target jobs, shrine
// workers, builders and residents, called directly and through the world step.
#include <gtest/gtest.h>

#include <memory>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/figures/work_dispatch.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

// Stand-ins for the economy's cell searches and builders: entries and free cells are the cell
// east of the asked one; spawning and placing take the next free ids.
struct EconomyStandIn : WorldEngines {
    bool entries = true;
    bool reserves = true;
    std::optional<Cell> building_entry_cell(World& w, std::uint16_t, std::uint16_t building) override {
        const auto it = w.rts.building_records.find(building);
        if (!entries || it == w.rts.building_records.end()) return std::nullopt;
        return Cell{static_cast<std::uint16_t>(it->second.cell.x + 1), it->second.cell.y};
    }
    std::optional<Cell> free_cell_beside(World&, std::uint16_t, Cell c) override {
        return Cell{static_cast<std::uint16_t>(c.x + 1), c.y};
    }
    std::optional<Cell> reserve_cell(World&, std::uint16_t, Cell c, std::uint16_t, std::uint16_t,
                                     std::uint8_t) override {
        if (!reserves) return std::nullopt;
        return c;
    }
    std::optional<std::uint16_t> rts_spawn_unit(World& w, std::uint16_t unit, Cell c, std::uint16_t owner,
                                                std::uint32_t) override {
        const auto [free, id] = w.free_figure_id();
        if (!free) return std::nullopt;
        FigureRecord& f = w.figures.insert(id, FigureRecord{});
        f.unit = unit;
        f.cell = c;
        f.owner = owner;
        return id;
    }
    std::uint32_t rts_place_building(World& w, std::uint16_t owner, std::uint8_t kind, Cell c,
                                     std::uint32_t) override {
        const std::uint16_t id = w.rts.building_records.empty() ? 1 : w.rts.building_records.rbegin()->first + 1;
        BuildingRecord& b = w.rts.building_records[id];
        b.cell = c;
        b.owner = owner;
        b.kind = kind;
        return std::uint32_t{id} << 16;
    }
};

struct Fixture {
    World w = World::create(testsupport::open_grid(64), JobTable{});
    std::shared_ptr<EconomyStandIn> engine = std::make_shared<EconomyStandIn>();
    Fixture() {
        w.engines = engine;
        w.engine_ids = std::make_shared<EngineIdMap>();
        for (std::uint16_t job = 0; job < kJobRows; ++job) w.jobs.rows[job] = std::uint32_t{5} << 16;
    }
    FigureRecord& worker(std::uint16_t id, Cell at, std::uint16_t home, std::uint8_t race = 1) {
        FigureRecord& f = w.figures.insert(id, FigureRecord{});
        f.cell = at;
        f.building = home;
        f.race = race;
        f.owner = 1;
        return f;
    }
    BuildingRecord& building(std::uint16_t id, Cell at, std::uint8_t kind, std::uint8_t flags = 0x03) {
        BuildingRecord& b = w.rts.building_records[id];
        b.cell = at;
        b.kind = kind;
        b.owner = 1;
        b.flags = flags;
        b.health = 100;
        return b;
    }
    std::uint16_t resource(std::uint16_t kind, Cell at, std::uint16_t amount, std::uint8_t size = 0) {
        const auto id = *w.rts.resources.next_free_id();
        ResourceObject r = ResourceObject::make(kind, at.x, at.y, 0, amount);
        r.size = size;
        w.rts.resources.resources[id] = r;
        return id;
    }
};

TEST(WorkJobs, TransitionsAfterWalking) {
    Fixture fx;
    fx.building(1, {20, 20}, 8);
    fx.worker(1, {5, 5}, 1).job = 15;
    for (std::uint8_t answer : {1, 2}) {
        fx.w.advance_work_job(1, 15, answer);
        EXPECT_EQ(fx.w.figure(1)->job, 134);
        EXPECT_EQ(fx.w.figure(1)->job_timer, 1);
    }
    fx.w.advance_work_job(1, 9, 0);  // still under way: nothing
    EXPECT_EQ(fx.w.figure(1)->job, 134);

    // Giving up job 96 rests in job 95, frees the object and keeps the strokes.
    fx.w.rts.workers[1].target = 7;
    fx.w.rts.workers[1].phase = 3;
    fx.w.rts.claimed_resources.insert(7);
    fx.w.advance_work_job(1, 96, 2);
    EXPECT_EQ(fx.w.figure(1)->job, 95);
    EXPECT_FALSE(fx.w.rts.claimed_resources.contains(7));
    EXPECT_EQ(fx.w.rts.workers[1].phase, 3);

    // Job 53 arriving runs the shrine check: an object that is no shrine sends it searching.
    fx.w.rts.claimed_resources.insert(7);
    fx.w.figure(1)->job = 53;
    EXPECT_TRUE(fx.w.work_job_step(1, 1));
    EXPECT_EQ(fx.w.figure(1)->job, 52);
    EXPECT_FALSE(fx.w.rts.claimed_resources.contains(7));
    EXPECT_EQ(figures::work_job_kind(53), figures::WorkJobKind::Walking);
    EXPECT_EQ(figures::work_job_kind(98), figures::WorkJobKind::Timed);
    EXPECT_EQ(figures::work_job_kind(40), figures::WorkJobKind::None);
}

TEST(WorkJobs, DepositsAndCredits) {
    Fixture fx;
    fx.building(3, {30, 30}, 8);
    std::uint16_t id = 1;
    for (const auto& [race, block] : {std::pair<std::uint8_t, std::size_t>{4, 1}, {2, 0}, {0, 1}}) {
        SCOPED_TRACE(race);
        FigureRecord& f = fx.worker(id, {5, 5}, 3, race);
        f.good = 9;
        fx.w.rts.workers[id].deliver_to = 3;
        fx.w.rts.owner_stocks[1] = OwnerStock{};
        fx.w.deposit_good(id);
        EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[block][5], 10u);
        EXPECT_EQ(fx.w.figure(id)->good, 0);
        ++id;
    }
    EXPECT_EQ(fx.w.rts.building_data[3].loads, 3);
    EXPECT_EQ(fx.w.player_stats.entry(1).resources[6], 30u);

    fx.w.rts.owner_stocks[1].blocks[0][5] = 0xFFFFFFF9u;
    fx.w.figure(1)->race = 1;
    fx.w.figure(1)->good = 11;
    fx.w.deposit_good(1);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[0][5], 0xFFFFFFFFu);

    const auto events = fx.w.rts.economy_out.size();
    fx.w.credit_stock(1, 1, 25);  // no counter, still an event
    EXPECT_EQ(fx.w.rts.economy_out.size(), events + 1);
    fx.w.credit_stock(1, 1, 18);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[0][18], 10u);
    EXPECT_EQ(fx.w.player_stats.entry(1).resources[4], 10u);
}

TEST(WorkJobs, TheWorldStepRunsAWorkersTimedJob) {
    // A worker whose deposit job (64) has run out delivers and rests within one world step.
    Fixture fx;
    fx.building(3, {30, 30}, 8);
    FigureRecord& f = fx.worker(1, {5, 5}, 3, 2);
    f.good = 9;
    f.job = 64;
    f.job_timer = 1;
    fx.w.rts.workers[1].deliver_to = 3;
    fx.w.rts.owner_stocks[1] = OwnerStock{};
    RoutePlanner planner;
    fx.w.step(planner);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[0][5], 10u);
    EXPECT_EQ(fx.w.figure(1)->good, 0);
    EXPECT_NE(fx.w.figure(1)->job, 64);
}

TEST(WorkJobs, HarvestNeedsARipeFieldFirstOnTheCell) {
    for (const auto& [stage, ripe] : {std::pair<std::uint8_t, bool>{74, false}, {75, true}, {100, true}, {101, false}}) {
        SCOPED_TRACE(stage);
        Fixture fx;
        fx.worker(1, {5, 5}, 0);
        const std::uint16_t field = fx.resource(768, {5, 5}, 100, stage);
        fx.w.start_harvest(1);
        EXPECT_EQ(fx.w.figure(1)->job, ripe ? 90 : 82);
        if (ripe) {
            EXPECT_EQ(fx.w.figure(1)->job_target.index, field);
        }
    }
    Fixture fx;
    fx.worker(1, {5, 5}, 0);
    fx.resource(900, {5, 5}, 100, 80);  // the lowest id is no field: only it is judged
    fx.resource(768, {5, 5}, 100, 80);
    fx.w.start_harvest(1);
    EXPECT_EQ(fx.w.figure(1)->job, 82);
}

TEST(WorkJobs, NearestEntryByDistanceAndLoads) {
    Fixture fx;
    fx.building(1, {35, 10}, 8);  // distance 25
    fx.building(2, {36, 12}, 8);  // distance 26
    EXPECT_EQ(fx.w.pick_nearest_entry(10, 10, 8, 1), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
    fx.w.rts.building_records[1].health = 0;
    EXPECT_EQ(fx.w.pick_nearest_entry(10, 10, 8, 1).first, 0);

    Fixture lf;
    lf.building(1, {12, 10}, 8);  // best (distance 2)
    lf.building(2, {15, 10}, 8);  // runner-up (distance 5)
    const auto pick = [&](std::uint16_t best, std::uint16_t runner) {
        lf.w.rts.building_data[1].loads = best;
        lf.w.rts.building_data[2].loads = runner;
        return lf.w.pick_nearest_entry(10, 10, 8, 1).second;
    };
    EXPECT_EQ(pick(1, 1), 2);
    EXPECT_EQ(pick(2, 4), 1);
    EXPECT_EQ(pick(0, 0), 1);
}

TEST(WorkJobs, ProductionAndFeeding) {
    Fixture fx;
    fx.building(1, {10, 10}, 5);  // product 7: wood for race 1
    FigureRecord& sawyer = fx.worker(1, {10, 10}, 1);
    sawyer.kind = 7;
    fx.w.start_production(1, 5);
    EXPECT_EQ(fx.w.figure(1)->job_timer, 5);  // no loads: waits again
    fx.w.rts.building_data[1].loads = 1;
    fx.w.start_production(1, 5);
    EXPECT_EQ(fx.w.figure(1)->job, 5);
    EXPECT_TRUE(fx.w.rts.building_records[1].flags & 0x04);
    fx.w.finish_production(1, 44);
    fx.w.finish_production(1, 44);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[0][1], 10u);  // the second cycle had no load
    EXPECT_EQ(fx.w.figure(1)->job, 44);
    EXPECT_FALSE(fx.w.rts.building_records[1].flags & 0x04);

    fx.building(2, {20, 20}, 9);
    fx.building(3, {24, 20}, 8);  // the race-1 food building
    fx.worker(2, {20, 20}, 2);
    fx.w.rts.building_data[2].fed = 2;
    fx.w.worker_home_tick(2);
    EXPECT_EQ(fx.w.figure(2)->job, 135);
    fx.w.feed_home_building(2);
    fx.w.worker_home_tick(2);
    EXPECT_EQ(fx.w.figure(2)->job, 9);
    EXPECT_EQ(fx.w.figure(2)->good, 16);
    EXPECT_EQ(fx.w.rts.workers[2].deliver_to, 3);

    fx.worker(3, {20, 20}, 2, 4);  // race 4 has no food building: credited at once
    fx.w.rts.building_data[2].fed = 3;
    fx.w.worker_home_tick(3);
    EXPECT_EQ(fx.w.figure(3)->job, 134);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[1][5], 10u);
}

TEST(WorkJobs, StrokesAndTheHunt) {
    for (const auto& [kind, strokes] : {std::pair<std::uint8_t, int>{32, 2}, {7, 8}}) {
        Fixture fx;
        fx.building(1, {10, 10}, 9);
        fx.worker(1, {12, 12}, 1).kind = kind;
        const std::uint16_t obj = fx.resource(1800, {13, 12}, 7);
        fx.w.rts.workers[1].target = obj;
        int made = 0;
        while (fx.w.figure(1)->good == 0 && made < 20) {
            fx.w.finish_gather_stroke(1);
            ++made;
        }
        EXPECT_EQ(made, strokes);
        EXPECT_EQ(fx.w.rts.resources.resources.at(obj).amount, 0);
        EXPECT_EQ(fx.w.figure(1)->job, 99);  // no storage for race 1 near: home
    }
    Fixture fx;
    FigureRecord& carcass = fx.worker(5, {3, 3}, 0);
    carcass.state_flags = figure_flags::kDead;
    fx.w.rts.food_left[5] = 9;
    EXPECT_FALSE(fx.w.carcass_has_food(5));
    fx.w.rts.food_left[5] = 10;
    EXPECT_TRUE(fx.w.carcass_has_food(5));
    fx.w.figure(5)->state_flags |= figure_flags::kHasLoot;
    EXPECT_FALSE(fx.w.carcass_has_food(5));
}

TEST(WorkJobs, FarmlandSearchWalksTheSpiral) {
    Fixture fx;  // tile 1 has no farming bits: every candidate fails
    fx.building(1, {32, 32}, 9);
    fx.worker(1, {30, 30}, 1);
    fx.w.farmer_find_work(1);
    EXPECT_EQ(fx.w.rts.workers[1].ring, 74);  // started at 24, moved on by 50
    const auto table = spiral::offsets();
    std::size_t outside = 0;
    while (std::abs(table[outside].dx) < 9 && std::abs(table[outside].dy) < 9) ++outside;
    fx.w.rts.workers[1].ring = static_cast<std::uint16_t>(outside - 50);
    fx.w.farmer_find_work(1);
    EXPECT_EQ(fx.w.rts.workers[1].ring, 25);

    // Farming bits on the ground make the first entry of the search a hit.
    auto ids = std::make_shared<EngineIdMap>();
    ids->terrain[1] = TerrainEntry{0, 1};
    fx.w.engine_ids = ids;
    fx.w.rts.workers[1].ring = 0;
    fx.w.farmer_find_work(1);
    EXPECT_EQ(fx.w.figure(1)->job, 84);
    const Cell claimed = fx.w.rts.workers[1].area;
    EXPECT_EQ(claimed, (Cell{static_cast<std::uint16_t>(32 + table[24].dx), static_cast<std::uint16_t>(32 + table[24].dy)}));
    EXPECT_TRUE(*fx.w.grid.cell_flags(claimed.x, claimed.y) & kCellBlockedRing);

    // Planting happens on the second end of job 85.
    fx.w.figure(1)->cell = claimed;
    fx.w.advance_work_job(1, 84, 1);
    EXPECT_EQ(fx.w.figure(1)->job, 85);
    fx.w.farmer_plant(1);
    EXPECT_TRUE(fx.w.rts.resources.resources.empty());
    fx.w.farmer_plant(1);
    ASSERT_EQ(fx.w.rts.resources.resources.size(), 1u);
    EXPECT_EQ(fx.w.figure(1)->job, 86);
    EXPECT_FALSE(fx.w.rts.claimed_cells.contains(claimed));
}

TEST(WorkJobs, GatherersAndTargets) {
    Fixture fx;
    fx.building(1, {10, 10}, 9);
    fx.worker(1, {11, 10}, 1);
    fx.engine->reserves = true;
    fx.w.gatherer_find_work(1);  // nothing to gather and near home: waits
    EXPECT_EQ(fx.w.figure(1)->job_timer, 5);
    fx.w.figure(1)->cell = {30, 30};
    fx.w.gatherer_find_work(1);
    EXPECT_EQ(fx.w.figure(1)->job, 99);

    FigureRecord& hunter = fx.worker(2, {5, 5}, 0);
    hunter.ranged_reach = {3, 0};
    hunter.melee_reach = {2, 300};
    fx.worker(3, {8, 5}, 0).state_flags = figure_flags::kDead;
    fx.w.approach_target(2, 3);
    EXPECT_EQ(fx.w.figure(2)->job, 127);
    EXPECT_EQ(fx.w.figure(2)->ranged_band, (std::array<std::uint8_t, 2>{2, 255}));
    fx.w.rts.target_figures[2] = 3;
    fx.w.face_target(2);
    EXPECT_EQ(fx.w.figure(2)->job, 126);  // the target is dead
}

TEST(WorkJobs, ShrineWorkers) {
    Fixture fx;
    fx.building(1, {10, 10}, 9);
    fx.worker(1, {10, 11}, 1);
    const std::uint16_t near = fx.resource(1300, {40, 10}, 10);  // distance 30
    fx.resource(1300, {41, 10}, 50);                             // distance 31
    fx.w.shrine_worker_search_for_work(1);
    ASSERT_EQ(fx.w.figure(1)->job, 53);
    EXPECT_EQ(fx.w.rts.workers[1].target, near);
    EXPECT_TRUE(fx.w.rts.claimed_resources.contains(near));

    fx.w.rts.resources.resources.at(near).amount = 7;
    fx.w.figure(1)->job = 53;
    fx.w.work_job_step(1, 1);  // arrival runs job 94's check
    EXPECT_EQ(fx.w.figure(1)->job, 54);
    for (int step = 1; step <= 5; ++step) fx.w.shrine_worker_take_mana(1);
    EXPECT_EQ(fx.w.figure(1)->good, 0);
    fx.w.shrine_worker_take_mana(1);
    EXPECT_EQ(fx.w.figure(1)->good, 18);
    EXPECT_EQ(fx.w.rts.resources.resources.at(near).amount, 0);
    EXPECT_EQ(fx.w.figure(1)->job, 55);
    fx.w.advance_work_job(1, 55, 1);
    EXPECT_EQ(fx.w.rts.owner_stocks[1].blocks[0][18], 10u);
    EXPECT_EQ(fx.w.figure(1)->job, 52);
}

TEST(WorkJobs, RouteLengthLimit) {
    World w = World::create(testsupport::open_grid(640), JobTable{});
    EXPECT_TRUE(w.route_within({10, 10}, {610, 10}));
    EXPECT_FALSE(w.route_within({10, 10}, {611, 10}));
}

TEST(Builders, SitesAndChoice) {
    Fixture fx;
    fx.w.grid = testsupport::picture_grid({"..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "..#.....",
                                           "..#.....", "..#....."});
    fx.worker(1, {0, 0}, 0).job = 17;
    EXPECT_EQ(fx.w.build_with(1, 5, 6, 6, 0, false, {1}), 1025u);
    EXPECT_TRUE(fx.w.rts.building_records.empty());
    const std::uint32_t placed = fx.w.build_with(1, 5, 6, 6, 0, true, {1, 1});
    EXPECT_EQ(fx.w.rts.site_queues[1], (std::deque<std::uint16_t>{static_cast<std::uint16_t>(placed >> 16)}));

    Fixture pick;
    pick.building(9, {1, 1}, 5, 0);  // unfinished
    pick.worker(1, {50, 50}, 9).job = 17;
    pick.worker(2, {11, 10}, 9).job = 18;
    pick.w.rts.site_queues[2] = {9};
    pick.worker(3, {12, 10}, 9).job = 18;
    pick.w.rts.site_queues[3] = {9, 9, 9};
    EXPECT_EQ(pick.w.pick_builders(1, 10, 10, 5, {}), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_TRUE(pick.w.has_free_work_place(1, false, 0));  // no places known: counts as room
    pick.w.close_building(9);
    EXPECT_FALSE(pick.w.has_free_work_place(1, false, 0));
}

TEST(Residents, MadeOnceForFinishedBuildings) {
    Fixture fx;
    fx.w.figure_tables = std::make_shared<FigureTables>();
    fx.building(1, {10, 10}, 39);
    fx.building(2, {20, 10}, 39, 0);
    fx.w.spawn_missing_residents();
    fx.w.spawn_missing_residents();
    int residents = 0;
    for (const auto& [id, f] : fx.w.figures) {
        if (f.kind != 28) continue;
        ++residents;
        EXPECT_EQ(f.unit, 825);
        EXPECT_EQ(f.job, 142);
        EXPECT_EQ(f.job_timer, 5);
        EXPECT_EQ(f.building, 1);
    }
    EXPECT_EQ(residents, 1);
}

}  // namespace
}  // namespace ks::game
