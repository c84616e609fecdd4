// The economy inside `World::step` and its steps one by one: the end-of-job dispatch, the site
// workers' gathering cycle, placing buildings, construction, repair and employment.
#include <gtest/gtest.h>

#include <memory>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

constexpr std::uint16_t kOwner = 1;

World economy_world(std::uint16_t side = 64) {
    World w = World::create(testsupport::open_grid(side), JobTable{});
    for (std::uint16_t job = 0; job < kJobRows; ++job) w.jobs.rows[job] = std::uint32_t{2} << 16;
    return w;
}

FigureRecord& add_worker(World& w, std::uint16_t id, Cell at, std::uint8_t trade = 2) {
    FigureRecord f;
    f.owner = kOwner;
    f.race = 1;
    f.kind = trade;
    f.cell = at;
    f.walk_to = at;
    f.job = 1;
    f.job_timer = 1;
    f.stat(StatKind::WalkSpeed).base = 100;
    return w.figures.insert(id, f);
}

BuildingRecord& add_building(World& w, std::uint16_t id, Cell at, std::uint8_t kind, bool finished = true) {
    BuildingRecord& b = w.rts.building_records[id];
    b.cell = at;
    b.kind = kind;
    b.owner = kOwner;
    b.race = 1;
    b.flags = finished ? 0x03 : 0x02;
    b.health = 100;
    b.life_current_max = 100;
    b.life_max = 100;
    b.max_workers = 4;
    return b;
}

std::uint16_t add_site(World& w, std::uint16_t kind, Cell at, std::uint16_t stock) {
    const std::uint16_t id = *w.rts.resources.next_free_id();
    w.rts.resources.resources[id] = ResourceObject::make(kind, at.x, at.y, 0, stock);
    return id;
}

constexpr std::uint16_t kTree = 0x200;
constexpr std::uint16_t kStone = 0x100;
const GatherChain kWood = *economy::chain_of_variant(0);

TEST(EconomyStep, WoodcutterGathersAndDeliversInWorldStep) {
    World w = economy_world();
    add_building(w, 1, {20, 20}, 4);
    const std::uint16_t tree = add_site(w, kTree, {30, 22}, 1000);
    add_worker(w, 7, {16, 16});
    ASSERT_TRUE(w.employ_worker(7, 1));
    EXPECT_EQ(w.figure(7)->kind, 3);  // a woodcutter now
    EXPECT_EQ(w.rts.building_records[1].workers, 1);
    RoutePlanner planner;
    bool went_to_tree = false;
    for (int t = 0; t < 3000; ++t) {
        w.step(planner);
        const FigureRecord* f = w.figure(7);
        if (f->job == kWood.stroke && grid::octile_distance(f->cell, Cell{30, 22}) <= 1) went_to_tree = true;
    }
    EXPECT_TRUE(went_to_tree);
    const OwnerStock stock = w.stock_of(kOwner);
    EXPECT_GE(stock.blocks[0][1], 20u);  // wood (goods 3) counts as good 1
    EXPECT_EQ(stock.blocks[0][1] % 10, 0u);
    EXPECT_EQ(w.rts.resources.resources.at(tree).amount, 1000 - stock.blocks[0][1]);
    EXPECT_EQ(w.player_stats.entry(kOwner).resources[0], stock.blocks[0][1]);
}

TEST(EconomyStep, BuilderRaisesPlacedBuildingInWorldStep) {
    World w = economy_world();
    auto ids = std::make_shared<EngineIdMap>();
    BuildingEntry row;
    row.race = 1;
    row.life_points = 90;
    row.max_workers = 2;
    row.costs = {{1, 2}};
    ids->buildings[4] = row;
    w.engine_ids = ids;
    w.stock_entry(kOwner).blocks[0][1] = 5;
    add_worker(w, 3, {10, 10});
    const PlaceResult r = w.place_building(kOwner, 4, 20, 20, 0, {3});
    ASSERT_TRUE(r.placed());
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][1], 3u);
    EXPECT_EQ(w.figure(3)->job, 17);
    RoutePlanner planner;
    for (int t = 0; t < 400; ++t) w.step(planner);
    const BuildingRecord& b = w.rts.building_records.at(r.building);
    EXPECT_NE(b.flags & 0x01, 0);
    EXPECT_EQ(b.health, 91);
    // The builder took up work in the finished building and went on to gather there.
    EXPECT_EQ(w.figure(3)->building, r.building);
    EXPECT_EQ(w.figure(3)->kind, 3);
}

// Two parties place, build, gather and produce on two worlds alike.
World busy_world() {
    World w = economy_world(96);
    auto ids = std::make_shared<EngineIdMap>();
    BuildingEntry row;
    row.race = 1;
    row.life_points = 60;
    row.max_workers = 4;
    row.costs = {{1, 2}};
    ids->buildings[4] = row;
    ids->unit_production[137] = UnitProduction{0, {}, 2000};
    w.engine_ids = ids;
    for (std::uint16_t party : {1, 2}) {
        w.stock_entry(party).blocks[0][1] = 10;
        const auto base = static_cast<std::uint16_t>(party == 1 ? 20 : 70);
        Monument& m = w.rts.monuments[static_cast<std::uint16_t>(500 + party)];
        m.kind = 771;
        m.cell = {base, 48};
        m.owner = party;
        for (std::uint16_t i = 0; i < 8; ++i) {
            add_site(w, kTree, {static_cast<std::uint16_t>(base - 8 + 2 * i), 30}, 200);
            FigureRecord& f = add_worker(w, static_cast<std::uint16_t>(party * 100 + i), {static_cast<std::uint16_t>(base + i), 60});
            f.owner = party;
        }
    }
    return w;
}

TEST(EconomyStep, TwoPartiesStepAlike) {
    World a = busy_world();
    World b = busy_world();
    RoutePlanner planner;
    for (World* w : {&a, &b}) {
        for (std::uint16_t party : {1, 2}) {
            std::vector<std::uint16_t> builders;
            for (std::uint16_t i = 0; i < 8; ++i) builders.push_back(static_cast<std::uint16_t>(party * 100 + i));
            ASSERT_TRUE(w->place_building(party, 4, party == 1 ? 20 : 70, 40, 0, builders).placed());
            ASSERT_TRUE(w->order_production(party, static_cast<std::uint16_t>(500 + party), production::Worker{}).ordered());
        }
    }
    for (int t = 0; t < 1500; ++t) {
        a.step(planner);
        b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.rts.owner_stocks, b.rts.owner_stocks);
    // 8 of good 1 are left after paying; every load adds 10.
    for (std::uint16_t party : {1, 2}) EXPECT_GT(a.stock_of(party).blocks[0][1], 8u) << party;
}

TEST(EconomyDispatch, WaitingFigureFollowsMasterUnlessHeld) {
    World w = economy_world();
    add_worker(w, 1, {10, 10}, 11);
    add_worker(w, 2, {20, 10}, 11);
    w.figure(1)->master = 2;
    RoutePlanner planner;
    ASSERT_TRUE(w.activity_end(1, planner));
    EXPECT_EQ(w.figure(1)->job, 139);
    w.figure(1)->job = 1;
    w.figure(1)->job_timer = 0;
    w.figure(1)->hold_position = 1;
    ASSERT_TRUE(w.activity_end(1, planner));
    EXPECT_EQ(w.figure(1)->job, 1);
    EXPECT_EQ(w.figure(1)->job_timer, 2);
    w.figure(1)->job = 200;
    EXPECT_FALSE(w.activity_end(1, planner));
}

TEST(EconomyGather, StrokesUntilWorkNeeded) {
    struct Case {
        std::uint8_t trade;
        int strokes;
    };
    for (const Case c : {Case{3, 16}, Case{18, 5}}) {
        World w = economy_world();
        const std::uint16_t tree = add_site(w, kTree, {30, 30}, 100);
        add_worker(w, 1, {29, 30}, c.trade);
        w.rts.workers[1].target = tree;
        int strokes = 0;
        while (w.rts.workers[1].phase == 0 && strokes < 100) {
            w.gather_stroke(1, kWood);
            ++strokes;
        }
        EXPECT_EQ(strokes, c.strokes) << int{c.trade};
    }
}

TEST(EconomyGather, SiteChoiceByDistanceAndId) {
    struct Case {
        std::uint16_t x;
        bool chosen;
    };
    // Octagonal distance from (10, 10): 30 at x 40, 31 at x 41.
    for (const Case c : {Case{40, true}, Case{41, false}}) {
        World w = economy_world();
        add_worker(w, 1, {10, 10}, 3);
        w.rts.workers[1].area = {10, 10};
        const std::uint16_t tree = add_site(w, kTree, {c.x, 10}, 100);
        w.gather_next_site(1, kWood);
        EXPECT_EQ(w.rts.claimed_resources.contains(tree), c.chosen) << c.x;
        EXPECT_EQ(w.figure(1)->job, c.chosen ? kWood.to_site : 1) << c.x;
    }
    World w = economy_world();
    add_worker(w, 1, {10, 10}, 3);
    w.rts.workers[1].area = {10, 10};
    add_site(w, kStone, {12, 10}, 100);  // not wood
    const std::uint16_t low = add_site(w, kTree, {20, 10}, 100);
    const std::uint16_t high = add_site(w, kTree, {10, 20}, 100);
    w.gather_next_site(1, kWood);
    EXPECT_EQ(w.rts.workers[1].target, low);
    // A second worker gets the other tree: no two workers share a site.
    add_worker(w, 2, {10, 11}, 3);
    w.rts.workers[2].area = {10, 10};
    w.gather_next_site(2, kWood);
    EXPECT_EQ(w.rts.workers[2].target, high);
}

TEST(EconomyGather, StockTenGivesOneLoadAndTreeIsFelled) {
    World w = economy_world();
    add_building(w, 1, {10, 10}, 4);
    const std::uint16_t tree = add_site(w, kTree, {14, 10}, 10);
    add_worker(w, 1, {13, 10}, 3).building = 1;
    w.rts.workers[1] = WorkerData{{10, 10}, tree, 1000, 1};
    w.gather_stroke(1, kWood);
    EXPECT_EQ(w.figure(1)->good, 3);
    EXPECT_EQ(w.figure(1)->job, kWood.carry);
    EXPECT_FALSE(w.rts.resources.resources.contains(tree));  // felled: 10..19 before the take
    // A stone with stock 10 stays with 0 and is never chosen again.
    const std::uint16_t stone = add_site(w, kStone, {14, 12}, 10);
    const GatherChain stone_chain = *economy::chain_of_variant(1);
    w.figure(1)->good = 0;
    w.rts.workers[1] = WorkerData{{10, 10}, stone, 1000, 1};
    w.gather_stroke(1, stone_chain);
    EXPECT_EQ(w.rts.resources.resources.at(stone).amount, 0);
    w.gather_next_site(1, stone_chain);
    EXPECT_FALSE(w.rts.claimed_resources.contains(stone));
}

TEST(EconomyGather, NoSiteWaitsNearHomeElseWalksHome) {
    struct Case {
        std::uint16_t x;
        std::uint16_t job;
    };
    for (const Case c : {Case{18, 1}, Case{19, kWood.carry}}) {
        World w = economy_world();
        add_worker(w, 1, {c.x, 10}, 3);
        w.rts.workers[1].area = {10, 10};
        w.gather_next_site(1, kWood);
        EXPECT_EQ(w.figure(1)->job, c.job) << c.x;
    }
}

TEST(EconomyGather, DeliveryCreditsGoodsBankAndStatistics) {
    World w = economy_world();
    add_worker(w, 1, {10, 10}, 3).good = 3;
    w.deliver_goods(1);
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][1], 10u);
    EXPECT_EQ(w.player_stats.entry(kOwner).resources[0], 10u);
    EXPECT_EQ(w.figure(1)->good, 0);
    w.figure(1)->good = 20;
    w.figure(1)->race = 4;
    const std::size_t events = w.rts.economy_out.size();
    w.deliver_goods(1);
    EXPECT_EQ(w.rts.economy_out.size(), events + 1);
    EXPECT_EQ(w.stock_of(kOwner).blocks[1], (std::array<std::uint32_t, 20>{}));
}

TEST(EconomyGather, FreeCellBesidePrefersFreeNearCell) {
    World w = economy_world();
    add_worker(w, 1, {10, 14}, 3);
    const auto first = w.free_cell_beside(1, 10, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->y, 11);
    add_worker(w, 2, *first, 3);
    const auto second = w.free_cell_beside(1, 10, 10);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(second->y, 11);
    testsupport::block_cell(w.grid, 0, 0);
    for (std::uint8_t d = 0; d < 8; ++d)
        if (const auto n = grid::neighbour(1, 1, d)) testsupport::block_cell(w.grid, n->x, n->y);
    EXPECT_FALSE(w.free_cell_beside(1, 1, 1));
}

TEST(EconomyWorkers, ReleaseGivesBackWhatTheWorkerHeld) {
    World w = economy_world();
    add_building(w, 1, {10, 10}, 34).workers = 1;  // a smithy
    FigureRecord& f = add_worker(w, 1, {10, 10}, 6);
    f.building = 1;
    f.job = 119;
    w.rts.slot_marks[{kOwner, 1, 0}] = 1;
    const std::uint16_t tree = add_site(w, kTree, {20, 20}, 100);
    w.rts.workers[1].target = tree;
    w.rts.claimed_resources.insert(tree);
    w.release_worker(1);
    const FigureRecord& g = *w.figure(1);
    EXPECT_EQ(g.kind, 2);
    EXPECT_EQ(g.building, 0);
    EXPECT_EQ(g.equipment[2], 81);
    EXPECT_NE(g.cell, (Cell{10, 10}));  // put outside
    EXPECT_EQ(w.rts.building_records[1].workers, 0);
    EXPECT_EQ((w.rts.slot_marks[{kOwner, 1, 0}]), 0);
    EXPECT_FALSE(w.rts.claimed_resources.contains(tree));
    w.release_worker(1);  // a free worker: nothing more
    EXPECT_EQ(w.rts.building_records[1].workers, 0);
}

TEST(EconomyWorkers, GatherCommandKeepsOrReleasesWorkplace) {
    World w = economy_world();
    add_building(w, 1, {10, 10}, 4).workers = 1;
    add_worker(w, 1, {12, 12}, 3).building = 1;
    const std::uint16_t tree = add_site(w, kTree, {20, 20}, 100);
    const std::uint16_t stone = add_site(w, kStone, {25, 20}, 100);
    ASSERT_TRUE(w.gather_at_site(1, tree));
    EXPECT_EQ(w.figure(1)->building, 1);
    EXPECT_EQ(w.figure(1)->job, kWood.to_site);
    ASSERT_TRUE(w.gather_at_site(1, stone));
    EXPECT_EQ(w.figure(1)->building, 0);
    EXPECT_EQ(w.figure(1)->kind, 2);
    EXPECT_FALSE(w.rts.claimed_resources.contains(tree));
    EXPECT_TRUE(w.rts.claimed_resources.contains(stone));
}

TEST(EconomyWorkshop, PairFollowsTheOrder) {
    World w = economy_world();
    add_building(w, 1, {10, 10}, 34);
    for (std::uint16_t id : {1, 2}) {
        FigureRecord& f = add_worker(w, id, {10, 10}, 6);
        f.building = 1;
        f.job = 119;
    }
    w.rts.building_data[1].has_work = true;
    RoutePlanner planner;
    for (std::uint16_t id : {1, 2}) ASSERT_TRUE(w.activity_end(id, planner));
    EXPECT_EQ(w.figure(1)->job, 120);
    EXPECT_EQ(w.figure(2)->job, 120);
    EXPECT_EQ(w.figure(1)->equipment[1], 3301);
    EXPECT_NE(w.rts.building_records[1].flags & 0x04, 0);
    ASSERT_TRUE(w.activity_end(1, planner));
    EXPECT_EQ(w.figure(1)->job, 120);  // the order lasts
    w.rts.building_data[1].has_work = false;
    ASSERT_TRUE(w.activity_end(1, planner));
    EXPECT_EQ(w.figure(1)->job, 119);
    EXPECT_EQ(w.rts.building_records[1].flags & 0x04, 0);
}

// Placement and construction with one building row of race 1 and one of race 4.
struct EconomyPlaceFixture : ::testing::Test {
    World w = economy_world();
    void SetUp() override {
        auto ids = std::make_shared<EngineIdMap>();
        BuildingEntry row;
        row.race = 1;
        row.life_points = 100;
        row.max_workers = 2;
        row.special_walk_job_duration = 250;
        row.costs = {{1, 4}, {2, 3}};
        ids->buildings[5] = row;
        row.dependent_building = 5;
        ids->buildings[6] = row;
        w.engine_ids = ids;
        w.stock_entry(kOwner).blocks[0][1] = 4;
        w.stock_entry(kOwner).blocks[0][2] = 3;
    }
};

TEST_F(EconomyPlaceFixture, RefusalsPayNothing) {
    using economy::PlaceRefusal;
    EXPECT_EQ(w.place_building(kOwner, 9, 20, 20, 0, {}).refusal, PlaceRefusal::Unknown);
    EXPECT_EQ(economy::refusal_text(PlaceRefusal::Unknown), "Unknown building");
    EXPECT_EQ(w.place_building(kOwner, 6, 20, 20, 0, {}).refusal, PlaceRefusal::Requirement);
    add_building(w, 50, {40, 40}, 5, false);  // an unfinished one does not count
    EXPECT_EQ(w.place_building(kOwner, 6, 20, 20, 0, {}).refusal, PlaceRefusal::Requirement);
    w.stock_entry(kOwner).blocks[0][2] = 2;
    w.stock_entry(kOwner).blocks[1][2] = 50;  // the other race's goods do not help
    EXPECT_EQ(w.place_building(kOwner, 5, 20, 20, 0, {}).refusal, PlaceRefusal::Resources);
    w.stock_entry(kOwner).blocks[0][2] = 3;
    testsupport::block_cell(w.grid, 5, 5);
    FigureRecord& cut_off = add_worker(w, 4, {5, 5});
    cut_off.cell = {5, 5};
    w.grid.set_sector(5, 5, 77);
    EXPECT_EQ(w.place_building(kOwner, 5, 20, 20, 0, {4}).refusal, PlaceRefusal::Unreachable);
    for (std::uint16_t id = 1; id <= 999; ++id) w.buildings.insert(id, Building{{1, 1}, 2, 1});
    EXPECT_EQ(w.place_building(kOwner, 5, 20, 20, 0, {}).refusal, PlaceRefusal::NoId);
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][1], 4u);
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][2], 3u);
    EXPECT_EQ(w.stock_of(kOwner).blocks[1][2], 50u);
    w.buildings.insert(999, Building{{1, 1}, 0xFFFF, 1});
    const PlaceResult r = w.place_building(kOwner, 5, 20, 20, 0, {});
    ASSERT_TRUE(r.placed());
    EXPECT_EQ(r.building, 999);
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][1], 0u);
    EXPECT_EQ(w.stock_of(kOwner).blocks[1][2], 50u);
    const BuildingRecord& b = w.rts.building_records.at(999);
    EXPECT_EQ(b.build_max, 14);  // twice the costs
    EXPECT_EQ(b.health, 1);
    EXPECT_EQ(b.flags, 0x02);
}

TEST_F(EconomyPlaceFixture, TwoBuildersTakeTwoRingCells) {
    add_worker(w, 1, {10, 10});
    add_worker(w, 2, {11, 10});
    const PlaceResult r = w.place_building(kOwner, 5, 20, 20, 0, {1, 2});
    ASSERT_TRUE(r.placed());
    const FigureRecord& a = *w.figure(1);
    const FigureRecord& b = *w.figure(2);
    EXPECT_EQ(a.job, 17);
    EXPECT_EQ(b.job, 17);
    EXPECT_NE(a.walk_to, b.walk_to);
    for (const Cell c : {a.walk_to, b.walk_to})
        EXPECT_EQ(std::max(std::abs(c.x - 20), std::abs(c.y - 20)), 1);
}

TEST_F(EconomyPlaceFixture, ConstructionRepairAndSpecialWalk) {
    BuildingRecord& b = add_building(w, 1, {20, 20}, 5, false);
    b.build_max = 3;
    b.build_up = 3;
    b.health = 1;
    b.life_current_max = 1;
    b.life_max = 100;
    add_worker(w, 1, {21, 21}).building = 1;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        w.builder_step(1);
        if (cycle < 3) {
            EXPECT_EQ(w.rts.building_records[1].health, 1 + 33 * cycle);
        }
    }
    EXPECT_NE(w.rts.building_records[1].flags & 0x01, 0);
    EXPECT_EQ(w.rts.building_records[1].health, 101);
    EXPECT_EQ(w.rts.building_records[1].life_current_max, 101);

    // Repair: every fourth cycle; a short good makes the worker wait with the counter back at 0.
    w.rts.building_records[1].health = 50;
    w.stock_entry(kOwner).blocks[0][1] = 5;
    w.stock_entry(kOwner).blocks[0][2] = 0;
    w.figure(1)->job = 18;
    for (int cycle = 1; cycle <= 3; ++cycle) w.builder_step(1);
    EXPECT_EQ(w.rts.building_records[1].health, 50);
    w.builder_step(1);
    EXPECT_EQ(w.rts.building_records[1].health, 52);  // raised before the payment is checked
    EXPECT_EQ(w.rts.workers[1].repair_strokes, 0);
    EXPECT_EQ(w.figure(1)->job, 1);
    EXPECT_EQ(w.stock_of(kOwner).blocks[0][1], 5u);

    w.rts.building_records[1].health = 101;
    EXPECT_TRUE(w.start_special_walk(1));
    EXPECT_EQ(w.figure(1)->job, 68);
    EXPECT_EQ(w.figure(1)->job_timer, 2);
}

}  // namespace
}  // namespace ks::game
