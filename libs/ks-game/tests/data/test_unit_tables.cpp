#include <gtest/gtest.h>

#include "ks/game/data/engine_ids.hpp"
#include "ks/testsupport/game_data.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using fixture::parse_tables;
using K = GameColumnKind;

TEST(ProductionTables, BuildingsKeepTheirFirstFiveCosts) {
    // The retail layouts of the building tables, written by the shared writer.
    std::vector<testsupport::ByteVec> costs;
    for (std::uint8_t good = 1; good <= 6; ++good)
        costs.push_back(testsupport::building_requirement_row(300, good, 10 * good));
    costs.push_back(testsupport::building_requirement_row(9, 1, 1));  // no such building
    const auto file = testsupport::write_game_data({
        {.id = 2031, .payload = testsupport::join_rows(costs)},  // before the buildings: still matched
        {.id = 2029,
         .payload = testsupport::join_rows({testsupport::building_row({.building = 300,
                                                                       .race = 7,
                                                                       .worker_places = 2,
                                                                       .max_workers = 3,
                                                                       .life_points = 900,
                                                                       .string_id = 55,
                                                                       .walk_job_duration = 40,
                                                                       .dependent_building = 0x1234}),
                                            testsupport::building_row({.building = 0})})},
    });
    auto data = GameData::parse(file);
    ASSERT_TRUE(data);
    const EngineIdMap map = EngineIdMap::build(*data);
    ASSERT_EQ(map.buildings.size(), 2u);  // BuildingID 0 is kept
    const BuildingEntry& b = map.buildings.at(44);
    EXPECT_EQ(b.race, 7);
    EXPECT_EQ(b.worker_places, 2);
    EXPECT_EQ(b.max_workers, 3);
    EXPECT_EQ(b.life_points, 900);
    EXPECT_EQ(b.string_id, 55);
    EXPECT_EQ(b.special_walk_job_duration, 40);
    EXPECT_EQ(b.dependent_building, 0x1234);
    EXPECT_EQ(b.costs, (std::vector<GoodAmount>{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
}

TEST(ProductionTables, ArmyUnitsNeedResourceRows) {
    const GameData data = parse_tables({
        {2028, {{"UnitID", K::U16}, {"Good", K::U8}, {"Count", K::U8}}, {{5, 1, 3}, {5, 7, 2}, {6, 1, 1}}},
        {2001, {{"UnitID", K::U16}, {"BuildingID", K::U16}}, {{5, 300}, {8, 12}}},
        {2024,
         {{"UnitID", K::U16}, {"CreoID", K::U16}, {"StringID", K::U16}, {"MeatAmount", K::U16}},
         {{5, 70, 71, 0}, {8, 1, 1, 9}}},
    });
    const EngineIdMap map = EngineIdMap::build(data);
    EXPECT_EQ(map.army_units.count(8), 0u);  // building rows but no resource rows
    const ArmyUnitEntry& u = map.army_units.at(5);
    EXPECT_EQ(u.costs, (std::vector<GoodAmount>{{1, 3}, {7, 2}}));
    EXPECT_EQ(u.required_buildings, (std::vector<std::uint16_t>{300}));
    EXPECT_EQ(u.creature, 70);  // meat 0, yet creature and text id are set
    EXPECT_EQ(u.string_id, 71);
    EXPECT_EQ(map.army_units.at(6).creature, 0);
    EXPECT_EQ(map.unit_meat, (std::map<std::uint16_t, std::uint16_t>{{8, 9}}));
    // Without a Type column every unit's formation order key is 0.
    EXPECT_EQ(map.unit_types, (std::map<std::uint16_t, std::uint8_t>{{5, 0}, {8, 0}}));

    const EngineIdMap typed = EngineIdMap::build(
        parse_tables({{2024, {{"UnitID", K::U16}, {"Type", K::U8}}, {{5, 60}, {8, 3}, {5, 70}}}}));
    EXPECT_EQ(typed.unit_types, (std::map<std::uint16_t, std::uint8_t>{{5, 70}, {8, 3}}));
}

TEST(ProductionTables, UpgradeCostsMeshNamesAndReplacement) {
    const std::vector<ColumnDef> columns = {{"UpgradeID", K::U16},      {"BuildingID", K::U16},
                                            {"ProductionTime", K::U32}, {"ResWood", K::U16},
                                            {"ResStone", K::U16},       {"ResFood", K::U16},
                                            {"ResLenya", K::U16},       {"MeshName", K::Text, {}, 8}};
    const GameData data = parse_tables(
        {{2036,
          columns,
          {{1, 300, 70000, 50, 0, 10, 0, "tower"}, {2, 0, 0, 1, 1, 1, 1, ""}, {2, 12, 5, 0, 0, 0, 3, "x"}}}});
    const EngineIdMap map = EngineIdMap::build(data);
    const UpgradeEntry& u = map.upgrades.at(1);
    EXPECT_EQ(u.costs, (std::vector<GoodAmount>{{1, 50}, {5, 10}}));
    EXPECT_EQ(u.building, 44);
    EXPECT_EQ(u.production_time, 70000u);
    EXPECT_EQ(u.mesh_name, "tower");
    const UpgradeEntry& second = map.upgrades.at(2);  // the later row replaced the first whole
    EXPECT_EQ(second.costs, (std::vector<GoodAmount>{{19, 3}}));
    EXPECT_EQ(second.mesh_name, "x");

    const GameData no_mesh = parse_tables({{2036, {{"UpgradeID", K::U16}}, {{0}}}});
    EXPECT_EQ(EngineIdMap::build(no_mesh).upgrades.at(0).mesh_name, "");
}

TEST(ProductionTables, PlansUseTheBuildingsRaces) {
    const GameData data = parse_tables({
        {2029, {{"BuildingID", K::U16}, {"RaceID", K::U8}}, {{12, 3}}},
        {2003,
         {{"ItemID", K::U16},
          {"ItemType1", K::U8},
          {"ItemType2", K::U8},
          {"UnitID", K::U16},
          {"BuildingID", K::U16}},
         {{100, 9, 4, 0, 12}, {101, 9, 5, 0, 12}, {102, 8, 0, 30, 0}}},
    });
    const EngineIdMap map = EngineIdMap::build(data);
    EXPECT_EQ(map.building_plans.at(12), 100);
    EXPECT_EQ(map.race_plan_kinds.at(3), 4);
    EXPECT_EQ(map.unit_plans.at(30), 102);
    EXPECT_EQ(map.plan_items.size(), 3u);
}

TEST(CreatureTables, StatsLevelsObjectsTerrainAndFlags) {
    const GameData data = parse_tables({
        {2005,
         {{"CreoID", K::U16},
          {"Agility", K::U16},
          {"Strength", K::U16},
          {"ResistMindMagic", K::U16},
          {"CastTime", K::U32},
          {"Level", K::U16},
          {"Race", K::U8}},
         {{1, -5, 30, 8, 700, 300, 2}, {2, 0, 0, 0, 0, 0, 0}}},
        {2050, {{"ObjectID", K::U16}, {"ResourceAmount", K::U16}}, {{5, 0}, {6, 40}}},
        {2032, {{"ID", K::U16}, {"BlockValue", K::U8}}, {{3, 9}}},
        {2022, {{"CreoID", K::U8}, {"Flags", K::U8}}, {{7, 6}, {8, 3}}},
    });
    const EngineIdMap map = EngineIdMap::build(data);
    const CreatureStats& s = map.creature_stats.at(1);
    EXPECT_EQ(s[1], 0);  // Agility -5
    EXPECT_EQ(s[8], 30);
    EXPECT_EQ(s[12], 8);
    EXPECT_EQ(s[0] + s[4] + s[6], 0);
    EXPECT_EQ(map.creature_cast_times.at(1), 700u);
    EXPECT_EQ(map.creature_levels.at(1), (CreatureLevel{255, 2}));
    EXPECT_EQ(map.creature_levels.at(2).level, 0);  // a present 0 stays 0
    EXPECT_EQ(map.object_resources, (std::map<std::uint16_t, std::uint16_t>{{5, 0}, {6, 40}}));
    EXPECT_EQ(map.terrain.at(3), (TerrainEntry{9, 0}));
    EXPECT_EQ(map.flagged_races, (std::set<std::uint8_t>{7}));

    const GameData no_level = parse_tables({{2005, {{"CreoID", K::U16}}, {{4}}}});
    EXPECT_EQ(EngineIdMap::build(no_level).creature_levels.at(4).level, 1);
}

TEST(CreatureTables, DefaultHeroesTakeTheGroupsMajorityRaceAndLowestLevel) {
    const std::vector<ColumnDef> items = {
        {"ItemID", K::U16}, {"ItemType1", K::U8}, {"ItemType2", K::U8}, {"CreoID", K::U16}};
    // Group 4: three creatures of race 2 and three of race 3 -> race 2. Group 5: race 3.
    const GameData data = parse_tables({
        {2005,
         {{"CreoID", K::U16}, {"Level", K::U16}, {"Race", K::U8}},
         {{21, 3, 2}, {22, 1, 2}, {23, 5, 2}, {31, 1, 3}, {32, 1, 3}, {33, 1, 3}, {40, 2, 3}, {41, 2, 3}}},
        {2003,
         items,
         {{10, 2, 4, 21},
          {11, 2, 4, 31},
          {12, 2, 4, 22},
          {13, 2, 4, 32},
          {14, 2, 4, 23},
          {15, 2, 4, 33},
          {16, 2, 4, 99},  // creature without parameters: neither counted nor chosen
          {51, 2, 5, 41},
          {50, 2, 5, 40},
          {60, 3, 6, 21},
          {61, 2, 0, 21}}},
    });
    const EngineIdMap map = EngineIdMap::build(data);
    // Every row of group 4 competes for race 2, whatever its creature's own race: of the
    // level-1 creatures 31 (item 11), 22 (item 12), 32 and 33 the lowest item id wins.
    // Group 5 ties on level 2: item 50 beats item 51.
    EXPECT_EQ(map.race_heroes, (std::map<std::uint8_t, std::uint16_t>{{2, 31}, {3, 40}}));
    EXPECT_EQ(map.hero_creature(2), 31);
    EXPECT_EQ(map.race_info(2)->default_hero, 31);
}

}  // namespace
}  // namespace ks::game
