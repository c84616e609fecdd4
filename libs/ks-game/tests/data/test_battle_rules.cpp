// Battle rules read from game data written by the test-support writer.
#include <gtest/gtest.h>

#include "ks/game/data/battle_rules.hpp"
#include "table_fixture.hpp"

using namespace ks::game;
using namespace ks::game::fixture;
using K = GameColumnKind;

TEST(BattleRules, FromGameDataReadsRacesAndRelations) {
    const std::vector<ColumnDef> races = {{"CreoID", K::U8},
                                          {"Faction", K::U16},
                                          {"DayVisRange", K::U8},
                                          {"NightVisRange", K::U8},
                                          {"HearRange", K::U8},
                                          {"AggressionRange", K::U8},
                                          {"GroupSizeMax", K::U8},
                                          {"Flee", K::U16},
                                          {"AIFlags", K::U16},
                                          {"FightSpeed", K::U8},
                                          {"SensitivityVSBlunt", K::U8}};
    const GameData data = parse_tables({
        {2022,
         races,
         {{3, 10, 12, 6, 9, 8, 4, 500, 0x21, 7, 150},
          {5, 11, 1, 1, 1, 1, 1, 1, 1, 1, 1},
          {5, 12, 20, 10, 5, 5, 3, 300, 2, 9, 80}}},
        {2023,
         {{"FactionSource", K::U8}, {"FactionTarget", K::U8}, {"AggressionValue", K::U8}},
         {{10, 12, 200}, {12, 10, 100}, {12, 10, 30}}},
    });
    const BattleRules rules = BattleRules::from_game_data(data);
    ASSERT_EQ(rules.races.size(), 2u);
    const RaceBattle r3 = *rules.race(3);
    EXPECT_EQ(r3.faction, 10);
    EXPECT_EQ(r3.vis_day, 12);
    EXPECT_EQ(r3.vis_night, 6);
    EXPECT_EQ(r3.hear_range, 9);
    EXPECT_EQ(r3.aggro_range, 8);
    EXPECT_EQ(r3.group_size_max, 4);
    EXPECT_EQ(r3.flee, 500);
    EXPECT_EQ(r3.ai_flags, 0x21);
    EXPECT_EQ(r3.fight_speed, 7);
    EXPECT_EQ(r3.blunt, 150);
    EXPECT_EQ(r3.slash, 100);  // column missing: 100
    EXPECT_EQ(r3.group_chance, 0);
    EXPECT_EQ(rules.race(5)->faction, 12);  // the later row for race 5 wins
    EXPECT_EQ(rules.race(6), std::nullopt);

    EXPECT_EQ(rules.aggression(3, 5), -56);  // 200 read as a signed byte: hostile
    EXPECT_EQ(rules.aggression(5, 3), 30);   // the later row for the pair wins
    EXPECT_EQ(rules.aggression(3, 6), 0);    // no row for race 6
    EXPECT_EQ(rules.sensitivities(3), (std::pair<std::uint8_t, std::uint8_t>{150, 100}));
    EXPECT_EQ(rules.sensitivity(3, 0), 100u);
    EXPECT_EQ(rules.sensitivity(3, 128), 125u);
    EXPECT_EQ(rules.sensitivity(3, 300), 150u);
    EXPECT_EQ(rules.sensitivity(4, 128), 0u);
}

TEST(BattleRules, RowsWithoutKeysAndMissingTablesAddNothing) {
    const GameData data = parse_tables({
        {2022, {{"Faction", K::U16}, {"DayVisRange", K::U8}}, {{4, 9}}},
        {2023, {{"FactionSource", K::U8}, {"AggressionValue", K::U8}}, {{1, 200}}},
    });
    const BattleRules rules = BattleRules::from_game_data(data);
    EXPECT_TRUE(rules.races.empty());
    EXPECT_TRUE(rules.relations.empty());
    EXPECT_EQ(BattleRules::from_game_data(parse_tables({})), BattleRules{});
}
