#include <gtest/gtest.h>

#include "ks/game/data/engine_ids.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using fixture::parse_tables;
using fixture::Table;
using K = GameColumnKind;

const std::vector<ColumnDef> kRaceColumns = {
    {"Race", K::U8},      {"HeadSmall", K::U8},       {"HeadMedium", K::U8},
    {"HeadLarge", K::U8}, {"MonumentObject", K::U16}, {"RuneRace", K::U8},
    {"EngineRace", K::U8}};

// A race row: race, heads, monument, rune race, engine race.
Table race_table(std::uint16_t id, std::vector<std::vector<fixture::Value>> rows) {
    return {id, kRaceColumns, std::move(rows)};
}

TEST(EngineIdTables, WithoutExtensionTablesThereAreExactlyTheSixBuiltInRaces) {
    const EngineIdMap map = EngineIdMap::build(GameData{});
    ASSERT_EQ(map.races.size(), 6u);
    EXPECT_EQ(map.races.at(1), (RaceEntry{771, 1, 2, 1, 3, 1, 1}));
    EXPECT_EQ(map.races.at(4), (RaceEntry{776, 4, 73, 74, 76, 5, 4}));
    EXPECT_EQ(map.races.at(6), (RaceEntry{774, 6, 85, 86, 87, 6, 6}));
    for (const auto& [race, entry] : map.races) EXPECT_EQ(entry.engine_race, race);
    EXPECT_TRUE(map.engine_buildings.empty());
    EXPECT_TRUE(map.engine_units.empty());
    EXPECT_TRUE(map.engine_upgrades.empty());
}

TEST(EngineIdTables, RaceRowsReplaceWholeEntriesAndEngineRacesAreBounded) {
    const GameData data = parse_tables({
        race_table(2027, {{2, 9, 9, 9, 999, 9, 0}, {3, 1, 1, 1, 100, 1, 0}}),
        race_table(2037, {{3, 5, 6, 7, 300, 2, 0},
                          {9, 0, 0, 0, 0, 0, 3},
                          {10, 0, 0, 0, 0, 0, 7},
                          {5, 0, 0, 0, 0, 0, 2},
                          {0, 1, 1, 1, 1, 1, 1}}),
    });
    const EngineIdMap map = EngineIdMap::build(data);
    EXPECT_EQ(map.races.at(2), (RaceEntry{999, 2, 9, 9, 9, 9, 2}));  // 2027 row over the built-in
    EXPECT_EQ(map.races.at(3), (RaceEntry{300, 3, 5, 6, 7, 2, 3}));  // the 2037 row wins
    EXPECT_EQ(map.races.at(9).engine_race, 3);
    EXPECT_EQ(map.races.at(10).engine_race, 0);
    EXPECT_EQ(map.races.at(5), (RaceEntry{0, 5, 0, 0, 0, 0, 5}));
    EXPECT_EQ(map.races.count(0), 0u);

    // A row holding only Race replaces the built-in entry.
    const GameData only_race = parse_tables({{2037, {{"Race", K::U8}}, {{2}}}});
    EXPECT_EQ(EngineIdMap::build(only_race).races.at(2), (RaceEntry{0, 2, 0, 0, 0, 0, 2}));
    // Race 9 without an EngineRace column has none.
    EXPECT_EQ(EngineIdMap::build(parse_tables({{2037, {{"Race", K::U8}}, {{9}}}})).races.at(9).engine_race,
              0);
}

TEST(EngineIdTables, EngineIdRowsSkipMeaninglessMappings) {
    const GameData data = parse_tables({
        {2033,
         {{"BuildingID", K::U16}, {"EngineBuilding", K::U16}},
         {{256, 12}, {300, 12}, {40, 0}, {41, 512}}},
        {2034,
         {{"UnitID", K::U16}, {"EngineUnit", K::U16}, {"Race", K::U8}},
         {{500, 500, 7}, {501, 30, 0}, {502, 30, 8}, {0, 30, 8}}},
        {2035, {{"UpgradeID", K::U16}, {"EngineUpgrade", K::U16}}, {{60, 60}, {61, 5}, {62, 0}}},
    });
    const EngineIdMap map = EngineIdMap::build(data);
    EXPECT_EQ(map.engine_buildings, (std::map<std::uint8_t, std::uint8_t>{{44, 12}}));
    EXPECT_EQ(map.engine_units, (std::map<std::uint16_t, std::uint16_t>{{501, 30}, {502, 30}}));
    EXPECT_EQ(map.unit_races, (std::map<std::uint16_t, std::uint8_t>{{502, 8}}));
    EXPECT_EQ(map.engine_upgrades, (std::map<std::uint16_t, std::uint16_t>{{61, 5}}));
}

// Race 7 borrows race 2 (monument 900, rune race 8); race 8 borrows race 3; race 11 has none.
GameData borrowing_races() {
    return parse_tables({
        race_table(2037, {{7, 1, 2, 3, 900, 8, 2}, {8, 0, 0, 0, 901, 9, 3}, {11, 4, 5, 6, 902, 12, 0}}),
        {2029, {{"BuildingID", K::U16}, {"RaceID", K::U8}}, {{40, 7}, {41, 7}, {42, 11}, {12, 2}}},
        {2033, {{"BuildingID", K::U16}, {"EngineBuilding", K::U16}}, {{41, 12}, {40, 12}, {42, 12}}},
        {2034,
         {{"UnitID", K::U16}, {"EngineUnit", K::U16}, {"Race", K::U8}},
         {{500, 30, 7}, {501, 30, 8}, {502, 30, 11}}},
        {2035, {{"UpgradeID", K::U16}, {"EngineUpgrade", K::U16}}, {{60, 5}, {61, 6}}},
        {2036, {{"UpgradeID", K::U16}, {"BuildingID", K::U16}}, {{60, 40}}},
        {2048, {{"Level", K::U8}, {"HealthFactor", K::U16}}, {{3, 150}, {4, 50}}},
    });
}

TEST(EngineIdQueries, BuiltInRacesTranslateToThemselves) {
    const EngineIdMap map = EngineIdMap::build(GameData{});
    EXPECT_EQ(map.race_byte(4), 4);
    EXPECT_EQ(map.race_byte(9), 9);
    for (std::uint8_t race = 0; race < 10; ++race) {
        EXPECT_EQ(map.race_entry(race, 12), 12);
        EXPECT_EQ(map.race_unit(race, 30), 30);
        EXPECT_EQ(map.race_lookup(race, 5), 5);
    }
    EXPECT_EQ(map.engine_id_u8(44), 44);
    EXPECT_EQ(map.engine_id_u16(501), 501);
    EXPECT_EQ(map.engine_upgrade_id(61), 61);
    EXPECT_EQ(map.engine_monument(774), 774);
    EXPECT_EQ(map.engine_monument(5), 5);
    EXPECT_EQ(map.race_flag(3), 3);
    EXPECT_EQ(map.scale_health(1000, 3), 1000u);
}

TEST(EngineIdQueries, BorrowingRacesMapMonumentsRuneRacesAndIds) {
    const EngineIdMap map = EngineIdMap::build(borrowing_races());
    EXPECT_EQ(map.race_byte(7), 2);
    EXPECT_EQ(map.race_byte(11), 11);
    EXPECT_EQ(map.engine_monument(900), 772);  // race 2's monument
    EXPECT_EQ(map.engine_monument(902), 902);  // race 11 borrows nothing
    EXPECT_EQ(map.race_flag(8), 3);            // race 2's rune race
    EXPECT_EQ(map.race_flag(3), 3);
    EXPECT_EQ(map.engine_id_u8(41), 12);
    EXPECT_EQ(map.engine_id_u16(500), 30);
    EXPECT_EQ(map.engine_upgrade_id(60), 5);

    EXPECT_EQ(map.race_entry(7, 12), 40);   // the lowest building of the race wins
    EXPECT_EQ(map.race_entry(11, 12), 12);  // no distinct engine race
    EXPECT_EQ(map.race_entry(7, 13), 13);   // nothing matches
    EXPECT_EQ(map.race_unit(8, 30), 501);
    EXPECT_EQ(map.race_unit(11, 30), 30);
    EXPECT_EQ(map.race_lookup(7, 5), 60);
    EXPECT_EQ(map.race_lookup(7, 6), 6);  // upgrade 61 has no upgrades entry
    EXPECT_EQ(map.race_lookup(8, 5), 5);  // researched in a building of race 7

    EXPECT_EQ(map.scale_health(1000, 3), 1500u);
    EXPECT_EQ(map.scale_health(1000, 9), 1000u);
    EXPECT_EQ(map.scale_health(7, 4), 3u);
    EXPECT_EQ(map.scale_health(65535, 3), 98302u);
}

TEST(EngineIdQueries, RaceInfoAndHeads) {
    const EngineIdMap map = EngineIdMap::build(borrowing_races());
    EXPECT_EQ(map.race_info(0), std::nullopt);
    EXPECT_EQ(map.race_info(20), std::nullopt);
    const auto info = map.race_info(7);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->buildings, (std::vector<std::uint8_t>{40, 41}));
    EXPECT_EQ(info->default_hero, std::nullopt);
    EXPECT_EQ(info->monument_object, 900);
    EXPECT_EQ(info->engine_race, 2);
    EXPECT_EQ(map.race_heads(4), (RaceHeads{73, 74, 76}));
    EXPECT_EQ(map.race_heads(20), std::nullopt);
}

TEST(RaceLookups, MonumentsHeroesAndRecords) {
    const EngineIdMap builtin = EngineIdMap::build(GameData{});
    EXPECT_EQ(builtin.monument_race(774), 6);
    EXPECT_EQ(builtin.monument_race(776), 4);
    EXPECT_EQ(builtin.monument_race(777), std::nullopt);
    EXPECT_EQ(builtin.hero_creature(3), kFallbackHeroCreature);
    EXPECT_EQ(builtin.race_record(2), builtin.races.at(2));
    EXPECT_EQ(builtin.race_record(9), std::nullopt);

    // With the race table emptied, the built-in monument ids still name their races.
    EngineIdMap empty = builtin;
    empty.races.clear();
    EXPECT_EQ(empty.monument_race(774), 6);
    EXPECT_EQ(empty.monument_race(771), 1);

    const EngineIdMap map = EngineIdMap::build(borrowing_races());
    EXPECT_EQ(map.monument_race(900), 7);

    EngineIdMap heroes = builtin;
    heroes.race_heroes[2] = 300;
    heroes.creature_levels[300] = {1, 5};
    EXPECT_EQ(heroes.hero_creature(2), 300);
    EXPECT_EQ(heroes.slot_holds(300, 2), 2);  // the race's own default hero
    EXPECT_EQ(heroes.slot_holds(300, 3), 5);  // else the creature's recorded race
    EXPECT_EQ(heroes.slot_holds(301, 2), std::nullopt);
}

}  // namespace
}  // namespace ks::game
