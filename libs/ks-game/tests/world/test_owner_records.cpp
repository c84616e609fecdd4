// Production orders, owner stocks and bind points, teams and start places, building queries,
// party plan items, engine id aliases, visual effects and player statistics; and the step using
// them.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "ks/testsupport/grids.hpp"
#include "table_fixture.hpp"

using namespace ks::game;
using fixture::parse_tables;

namespace {

using K = GameColumnKind;

World open_world(std::uint16_t side = 32) {
    return World::create(ks::testsupport::open_grid(side), JobTable{});
}

struct NullPlanner : RoutePlanner {};

// Unit 600 is made at building type 12 for 3 of good 1 and 2 of good 25 (rows of the units and
// army-unit resource tables); unit 601 at type 12 for 4 of good 7; unit 602 (engine unit 50
// through the aliases) at type 12 for nothing; unit 603 has no production columns.
std::shared_ptr<const EngineIdMap> production_ids(bool with_good_25) {
    std::vector<std::vector<fixture::Value>> costs = {{600, 1, 3}, {601, 7, 4}};
    if (with_good_25) costs.push_back({600, 25, 2});
    const GameData data = parse_tables({
        {kArmyUnitResourceTable, {{"UnitID", K::U16}, {"Good", K::U8}, {"Count", K::U8}}, costs},
        {kUnitsTable,
         {{"UnitID", K::U16}, {"CreoID", K::U16}, {"ProductionBuilding", K::U8}, {"ProductionTime", K::U32}},
         {{600, 1, 12, 2550}, {601, 1, 12, 100}, {602, 1, 12, 10'000'000}}},
        {kUnitExtensionTable, {{"UnitID", K::U16}, {"EngineUnit", K::U16}, {"Race", K::U8}}, {{602, 50, 1}}},
    });
    return std::make_shared<const EngineIdMap>(EngineIdMap::build(data));
}

World production_world(bool with_good_25 = false) {
    World w = open_world();
    w.engine_ids = production_ids(with_good_25);
    BuildingRecord b;
    b.owner = 2;
    b.kind = 12;
    b.race = 1;
    b.health = 300;
    b.flags = 1;
    w.rts.building_records[5] = b;
    b.race = 4;
    w.rts.building_records[6] = b;
    return w;
}

}  // namespace

TEST(Production, QueueUnitChecksInOrderAndTakesTheCosts) {
    World w = production_world();
    EXPECT_EQ(w.queue_unit(2, 5, 603), 0);  // no production row
    EXPECT_EQ(w.queue_unit(3, 5, 600), 3);  // not the owner's
    EXPECT_EQ(w.queue_unit(2, 9, 600), 3);  // no such building
    EXPECT_EQ(w.queue_unit(2, 5, 600), 6);  // no stock at all
    w.change_owner_stock(2, 0, 1, 5, true);
    w.rts.building_records[5].kind = 13;
    EXPECT_EQ(w.queue_unit(2, 5, 600), 4);
    w.rts.building_records[5].kind = 12;
    w.rts.building_records[5].health = 0;
    EXPECT_EQ(w.queue_unit(2, 5, 600), 5);
    w.rts.building_records[5].health = 300;
    for (std::uint16_t id = 1; id <= 12; ++id) {
        FigureRecord f;
        f.owner = 2;
        f.unit = 2223;  // race 1's worker
        w.figures.insert(id, f);
    }
    EXPECT_EQ(w.queue_unit(2, 5, 600), 255);
    EXPECT_EQ(w.owner_stock(2, 0, 1).first, 2u);
    EXPECT_TRUE(w.unit_in_production(2, 600));
    ASSERT_EQ(w.rts.building_queues[5].size(), 1u);
    EXPECT_EQ(w.rts.building_queues[5][0], (QueuedUnit{600, 25, 254}));  // 10 - 12 workers in 8 bits
    EXPECT_EQ(w.queue_unit(2, 5, 600), 2);  // a second order of the same unit
    EXPECT_EQ(w.owner_stock(2, 0, 1).first, 2u);

    // Engine unit 50 marks the building; the time is capped at 65535.
    EXPECT_EQ(w.queue_unit(2, 5, 602), 255);
    EXPECT_NE(w.rts.building_records[5].flags & 0x04, 0);
    EXPECT_EQ(w.rts.building_queues[5][1].time, 65535);
}

TEST(Production, StockBlocksFollowTheBuildingsRace) {
    World w = production_world(true);
    w.change_owner_stock(2, 0, 1, 10, true);
    w.change_owner_stock(2, 1, 1, 10, true);
    EXPECT_EQ(w.queue_unit(2, 5, 600), 6);  // 2 of good 25: never held
    World v = production_world();
    v.change_owner_stock(2, 1, 7, 4, true);
    EXPECT_EQ(v.queue_unit(2, 5, 601), 6);    // race 1: block 0 holds nothing
    EXPECT_EQ(v.queue_unit(2, 6, 601), 255);  // race 4 pays from block 1
    EXPECT_EQ(v.owner_stock(2, 1, 7).first, 0u);
}

TEST(Production, WorkersAndPercents) {
    World w = open_world();
    FigureRecord lead;
    lead.owner = 2;
    lead.kind = 10;
    lead.race = 1;
    w.figures.insert(1, lead);
    FigureRecord worker = lead;
    worker.kind = 11;
    worker.unit = 2223;
    w.figures.insert(2, worker);
    worker.state_flags = figure_flags::kDead;
    w.figures.insert(3, worker);
    EXPECT_EQ(w.count_race_workers(2, 1), 1);
    EXPECT_EQ(w.count_race_workers(2, 2), 0);

    EXPECT_EQ(w.owner_percent(2, 1), 20);
    BuildingRecord b;
    b.owner = 2;
    b.flags = 1;
    b.kind = 2;  // race 1's small head building
    w.rts.building_records[1] = b;
    b.kind = 3;  // large
    w.rts.building_records[2] = b;
    EXPECT_EQ(w.owner_percent(2, 1), 50);
    EXPECT_EQ(w.owner_percent(2, 0), 10);
    w.army_levels[{2, 0}] = 6;
    EXPECT_EQ(w.owner_percent(2, 0), 50);
    w.army_levels[{2, 0}] = 12;
    EXPECT_EQ(w.owner_percent(2, 0), 10);
    EXPECT_EQ(w.owner_percent(2, 7), 0);
    EXPECT_EQ(w.owner_percent(9, 0), 0);  // no race
}

TEST(OwnerStocks, ChangesSaturateAndAnswerWhatHappened) {
    World w = open_world();
    EXPECT_EQ(w.change_owner_stock(2, 0, 3, 30, true), 30u);
    EXPECT_EQ(w.change_owner_stock(2, 0, 3, 50, false), 30u);
    EXPECT_EQ(w.owner_stock(2, 0, 3), (std::pair<std::uint32_t, bool>{0, false}));
    w.stock_entry(2).blocks[1][4] = 0xFFFFFFF0u;
    EXPECT_EQ(w.change_owner_stock(2, 1, 4, 10, true), 10u);
    EXPECT_EQ(w.owner_stock(2, 1, 4).first, 0xFFFFFFFAu);
    EXPECT_EQ(w.change_owner_stock(2, 1, 4, 0x10, true), 0x10u);
    EXPECT_EQ(w.owner_stock(2, 1, 4).first, 0xFFFFFFFFu);
    // Out of range: nothing is added, so nothing is answered as added; the entry exists.
    EXPECT_EQ(w.change_owner_stock(7, 0, 20, 10, true), 0u);
    EXPECT_EQ(w.change_owner_stock(8, 0, 20, 10, false), 0u);
    EXPECT_EQ(w.stock_of(8), OwnerStock{});
    EXPECT_EQ(w.rts.owner_stocks.count(8), 1u);
    EXPECT_EQ(w.owner_stock(2, 2, 0), (std::pair<std::uint32_t, bool>{0, true}));
}

TEST(OwnerRecords, BindPointsTeamsAndStartPlaces) {
    World w = open_world();
    const BindPoint p{3, 4, 5};
    EXPECT_TRUE(w.add_bind_point(2, p));
    EXPECT_FALSE(w.add_bind_point(2, p));
    EXPECT_EQ(w.owner_bind_points(2), std::vector<BindPoint>{p});
    EXPECT_TRUE(w.owner_bind_points(1).empty());
    EXPECT_TRUE(w.owner_bind_points(9).empty());
    EXPECT_TRUE(w.add_own_bind_point(p));
    EXPECT_EQ(w.bind_points, std::vector<BindPoint>{p});

    EXPECT_EQ(w.owner_team(300), 255);
    EXPECT_EQ(w.listed_team(300), 0);
    EXPECT_EQ(w.owner_team(0), 255);
    EXPECT_EQ(w.owner_team(7), 7);
    w.set_owner_team(7, 2);
    EXPECT_EQ(w.owner_team(7), 2);
    EXPECT_EQ(w.listed_team(7), 2);

    w.platform = 5;
    w.open_start_setup(true);
    EXPECT_FALSE(w.start_setup_open);
    w.platform = 6666;
    w.open_start_setup(true);
    EXPECT_FALSE(w.set_start_place(2, 1, 10, 10, 4));  // slot 4
    EXPECT_FALSE(w.set_start_place(2, 7, 10, 10, 1));  // race 7 unlisted
    EXPECT_FALSE(w.set_start_place(0, 1, 10, 10, 1));
    EXPECT_TRUE(w.set_start_place(2, 1, 10, 11, 3));
    EXPECT_EQ(w.start_places.at(2), (StartPlace{10, 11, 1, 3}));
    EXPECT_EQ(w.player_stats.get(2)->lobby_team, 200u);
    w.open_start_setup(false);
    EXPECT_TRUE(w.start_places.empty());
    EXPECT_FALSE(w.set_start_place(2, 1, 10, 11, 3));
}

TEST(OwnerRecords, BuildingQueriesAndChanges) {
    World w = open_world();
    w.buildings.insert(1, Building{{4, 4}, 2, 5});  // listed only
    BuildingRecord r;
    r.cell = {8, 8};
    r.owner = 2;
    r.kind = 5;
    r.health = 300;
    w.rts.building_records[7] = r;  // unfinished, not listed
    EXPECT_TRUE(w.owner_has_building(2, 5));
    EXPECT_EQ(w.count_owner_buildings(2, 5, true), 1u);
    EXPECT_EQ(w.count_owner_buildings(2, 5, false), 2u);
    w.buildings.insert(1, Building{{4, 4}, 3, 5});
    EXPECT_FALSE(w.owner_has_building(2, 5));  // the unfinished record does not count
    w.rts.building_records[7].flags = 1;
    EXPECT_TRUE(w.owner_has_building(2, 5));

    EXPECT_FALSE(w.set_building_race(4, 4, 3));  // only the list names it
    EXPECT_TRUE(w.set_building_race(8, 8, 3));
    EXPECT_EQ(w.rts.building_records[7].race, 3);

    for (std::uint16_t id : {5, 3}) {
        FigureRecord f;
        f.owner = 2;
        f.building = 7;
        f.state_flags = figure_flags::kInBuilding;
        w.figures.insert(id, f);
    }
    EXPECT_EQ(w.change_building_owner(8, 8, 4), (std::pair<bool, std::uint16_t>{true, 3}));
    EXPECT_EQ(w.figure(3)->owner, 4);
    EXPECT_EQ(w.figure(5)->owner, 2);
    EXPECT_EQ(w.rts.building_records[7].owner, 4);
    w.rts.building_records[7].health = 0;
    EXPECT_EQ(w.change_building_owner(8, 8, 2), (std::pair<bool, std::uint16_t>{false, 7}));
    EXPECT_EQ(w.count_owner_buildings(4, 5, false), 0u);
    EXPECT_EQ(w.change_building_owner(1, 1, 2), (std::pair<bool, std::uint16_t>{false, 0}));
}

TEST(EngineAliases, RaceRowsAndPartyPlans) {
    const GameData data = parse_tables({
        {kRaceExtensionTable,
         {{"Race", K::U8}, {"EngineRace", K::U8}, {"MonumentObject", K::U16}},
         {{8, 3, 900}}},
    });
    const EngineIdMap ids = EngineIdMap::build(data);
    EXPECT_EQ(ids.race_byte(8), 3);
    EXPECT_EQ(ids.engine_monument(900), 773);
    EXPECT_EQ(EngineIdMap::build(GameData{}).engine_monument(774), 774);

    // Party 2 holds two plans of building 9 (race 1's plans: category 26) and a unit plan.
    auto plans = std::make_shared<EngineIdMap>(EngineIdMap::build(GameData{}));
    plans->plan_items[50] = PlanItem{0, 9, 0, 9, 1};
    plans->plan_items[51] = PlanItem{0, 9, 0, 9, 1};
    plans->plan_items[52] = PlanItem{1, 0, 700, 8, 1};
    plans->plan_items[53] = PlanItem{0, 4, 0, 9, 1};
    World w = open_world();
    w.engine_ids = plans;
    w.inventories[2] = {InventoryEntry{3, 51, 1, 26}, InventoryEntry{1, 50, 1, 26}, InventoryEntry{0, 53, 1, 27},
                        InventoryEntry{0, 52, 1, 32}};
    EXPECT_EQ(w.party_items(2, 26), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 50}, {3, 51}}));
    EXPECT_TRUE(w.party_items(9, 26).empty());
    EXPECT_EQ(plans->party_buildings(w, 2, 1), std::vector<std::uint8_t>{9});
    EXPECT_EQ(plans->party_units(w, 2, 1), std::vector<std::uint16_t>{700});
}

TEST(VisualEffects, IdsStopsSavesAndFade) {
    VisualEffects t;
    EXPECT_EQ(t.add(VisualEffect{}), 1u);
    EXPECT_EQ(t.add(VisualEffect{}), 2u);
    t.next = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(t.add(VisualEffect{}), 0u);
    t.stop(1, 40);
    t.stop(1, 50);
    EXPECT_EQ(t.records[1].stopped, std::uint64_t{40});
    t.records[2].slot = 0;
    t.stop_slot(0, 60);
    EXPECT_FALSE(t.records[2].stopped);

    const auto saved = VisualEffects::from_saved({{5, VisualEffect{}}, {9, VisualEffect{}}}, 7);
    EXPECT_EQ(saved.next, 9u);
    EXPECT_EQ(VisualEffects::from_saved({{5, VisualEffect{}}, {9, VisualEffect{}}}, 12).next, 12u);

    EXPECT_FLOAT_EQ(VisualEffect::fade(std::nullopt, 500.0), 1.0f);
    EXPECT_FLOAT_EQ(VisualEffect::fade(std::uint64_t{100}, 115.0), 0.5f);
    EXPECT_FLOAT_EQ(VisualEffect::fade(std::uint64_t{100}, 130.0), 0.0f);
    EXPECT_FLOAT_EQ(VisualEffect::fade(std::uint64_t{100}, 90.0), 1.0f);

    VisualEffect e;
    e.kind = 3;
    e.source = effect_target::Object{4};
    e.target = effect_target::AtCell{{1, 2}};
    const std::string shown = text::to_string(e);
    EXPECT_EQ(shown.rfind("VisualEffect { kind: 3, line: 0, spell: 0, slot: 0, source: Object(4), target: Cell(", 0), 0u)
        << shown;
    EXPECT_NE(shown.find("stopped: None"), std::string::npos) << shown;
}

TEST(VisualEffects, TheStepStopsEffectsWhoseFigureIsGone) {
    World w = open_world();
    FigureRecord f;
    f.owner = 2;
    w.figures.insert(1, f);
    w.figures.insert(2, f);
    VisualEffect e;
    e.source = effect_target::AtCell{{3, 3}};
    e.target = effect_target::Figure{1};
    w.visual_effects.add(e);
    e.target = effect_target::Figure{2};
    w.visual_effects.add(e);
    w.figures[1].owner = kRemovedOwner;
    NullPlanner planner;
    w.step(planner);
    ASSERT_TRUE(w.visual_effects.records.at(1).stopped);
    const std::uint64_t stop = *w.visual_effects.records.at(1).stopped;
    EXPECT_LE(stop, 1u);
    EXPECT_FALSE(w.visual_effects.records.at(2).stopped);
    while (w.tick < stop + 31) w.step(planner);
    EXPECT_EQ(w.visual_effects.records.count(1), 0u);
    EXPECT_EQ(w.visual_effects.records.count(2), 1u);
}

TEST(PlayerStats, BattlePercentAndScore) {
    PlayerStats s;
    EXPECT_EQ(s.battle_percent(), 0u);
    s.defeated_credit = 3 * 65536;
    s.buildings_destroyed = 1;
    s.lost_units = 2;
    s.buildings_lost = 2;
    EXPECT_EQ(s.battle_percent(), 50u);

    PlayerStats t;
    t.defeated_credit = 32768;  // a half counts as one
    t.buildings_destroyed = 1;
    t.created_units = 2;
    t.buildings_produced = 1;
    t.resources = {90, 9, 0, 0, 0, 0, 0};
    EXPECT_EQ(t.score(), 99u);
    t.defeated_credit = 32767;
    EXPECT_EQ(t.score(), 89u);

    // Resources summing past 32 bits saturate instead of wrapping to a small total.
    PlayerStats r;
    r.resources.fill(0xFFFFFFFFu);
    EXPECT_EQ(r.score(), 429496729u);
    r.defeated_credit = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(r.score(), 0xFFFFFFFFu);
}

TEST(WorldDeterminism, ProductionRunsAlikeInTwoWorlds) {
    auto build = [] {
        World w = production_world();
        w.change_owner_stock(2, 0, 1, 1000, true);
        w.change_owner_stock(2, 1, 7, 1000, true);
        w.rts.building_records[5].cell = {10, 10};
        w.rts.building_records[6].cell = {20, 20};
        w.rts.party_upgrades[2] = {};
        for (std::uint16_t i = 0; i < 5; ++i) {
            FigureRecord f;
            f.owner = 2;
            f.cell = {static_cast<std::uint16_t>(3 + i), 3};
            f.race = 1;
            f.kind = 11;
            w.figures.insert(static_cast<std::uint16_t>(i + 1), f);
        }
        return w;
    };
    World a = build();
    World b = build();
    NullPlanner planner;
    for (int t = 0; t < 1000; ++t) {
        for (World* w : {&a, &b}) {
            if (t % 100 == 0) {
                w->in_production.clear();
                w->queue_unit(2, 5, 600);
                w->queue_unit(2, 6, 601);
                w->rts.upgrades[t % 200 == 0 ? 5 : 6] = BuildingUpgrade{50, 3, 0};
                w->visual_effects.add(VisualEffect{1, 0, 0, 0, effect_target::Figure{1},
                                                   effect_target::Figure{static_cast<std::uint16_t>(t / 100 + 6)},
                                                   w->tick, 40, std::nullopt});
            }
            if (t == 450) w->kill_figure(2);
            w->step(planner);
        }
    }
    EXPECT_GT(a.figures.size(), 5u);  // the upgrades made units
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.figures_fingerprint(), b.figures_fingerprint());
}

namespace {

// Race 7 borrows race 1 (rune race 8). Plans: 60 the building plan of building 40 (type 9),
// 61 the unit plan of unit 800 (type 8), both of race 8; 62 the rune of building 40 (type 7);
// 63 a unit rune of unit 801, which has no plan.
std::shared_ptr<const EngineIdMap> blueprint_ids() {
    auto ids = std::make_shared<EngineIdMap>(EngineIdMap::build(GameData{}));
    ids->races[7] = RaceEntry{900, 7, 1, 2, 3, 8, 1};
    ids->plan_items[60] = PlanItem{0, 40, 0, 9, 8};
    ids->plan_items[61] = PlanItem{1, 0, 800, 8, 8};
    ids->plan_items[62] = PlanItem{0, 40, 0, 7, 8};
    ids->plan_items[63] = PlanItem{1, 0, 801, 6, 8};
    ids->building_plans[40] = 60;
    ids->unit_plans[800] = 61;
    return ids;
}

}  // namespace

TEST(PartyBlueprints, SettingASetKeepsSlotsAndIsRepeatable) {
    World w = open_world();
    w.engine_ids = blueprint_ids();
    const BlueprintSet set{{RaceBlueprints{1, {10, 11, 62}}, RaceBlueprints{6, {99}}}, {}};
    w.set_party_blueprints(2, set);
    const Inventory want = {{0, 10, 1, 28}, {1, 11, 1, 28}, {2, 60, 1, 28}};  // the rune as its plan
    EXPECT_EQ(w.inventories[2], want);
    w.set_party_blueprints(2, set);
    EXPECT_EQ(w.inventories[2], want);

    // B placed at A's slot takes over A's entry; A comes back at its new slot.
    World v = open_world();
    v.inventories[3] = {{0, 20, 1, 32}};
    v.set_party_blueprints(3, BlueprintSet{{}, {RaceBlueprints{0, {21, 20}}}});
    EXPECT_EQ(v.inventories[3], (Inventory{{0, 21, 1, 32}, {1, 20, 1, 32}}));
}

TEST(PartyBlueprints, AliasRacesGetTheirPlansOnce) {
    World w = open_world();
    w.engine_ids = std::make_shared<EngineIdMap>(EngineIdMap::build(GameData{}));
    w.inventories[2] = {{0, 5, 1, 26}};
    w.grant_alias_blueprints(2);  // races 1 to 6 only: nothing to grant
    EXPECT_EQ(w.inventories[2], (Inventory{{0, 5, 1, 26}}));

    w.engine_ids = blueprint_ids();
    w.grant_alias_blueprints(2);
    w.grant_alias_blueprints(2);
    EXPECT_EQ(w.inventories[2], (Inventory{{0, 5, 1, 26}, {1, 60, 1, 26}, {0, 61, 1, 32}}));
}

TEST(PartyBlueprints, UsingARuneLearnsItsPlan) {
    World w = open_world();
    w.engine_ids = blueprint_ids();
    w.inventories[2] = {{0, 62, 2, 0}, {4, 63, 1, 0}, {7, 62, 1, 30}};
    EXPECT_TRUE(w.use_blueprint_item(2, 62));
    EXPECT_EQ(w.inventories[2], (Inventory{{0, 62, 1, 0}, {4, 63, 1, 0}, {7, 62, 1, 30}, {0, 60, 1, 26}}));
    EXPECT_TRUE(w.use_blueprint_item(2, 62));  // the plan is held: the rune is still used up
    EXPECT_EQ(w.inventories[2], (Inventory{{4, 63, 1, 0}, {7, 62, 1, 30}, {0, 60, 1, 26}}));
    const Inventory before = w.inventories[2];
    EXPECT_FALSE(w.use_blueprint_item(2, 62));  // the one left is of another category
    EXPECT_FALSE(w.use_blueprint_item(2, 63));  // no plan for its unit
    EXPECT_FALSE(w.use_blueprint_item(9, 62));  // no list
    EXPECT_EQ(w.inventories[2], before);
}
