// Building the figure tables from game data, and their lookups.
#include <gtest/gtest.h>

#include "figure_fixture.hpp"

namespace ks::game {
namespace {

using K = GameColumnKind;

TEST(FigureTables, UnitsTakeTheirCreatureAndEquipment) {
    const FigureTables t = FigureTables::build(fixture::figure_data());

    const UnitRecord* u = t.unit_record(1);
    ASSERT_NE(u, nullptr);
    UnitRecord want;
    want.unit_id = 1;
    want.creature_id = 7;
    want.scaling = 120;
    want.head = 44;
    want.ac_base = 12;
    want.level = 10;
    want.race = 2;
    want.flags = 3;
    want.unit_type = 3;
    want.stats[static_cast<std::size_t>(StatKind::Agility)] = 11;
    want.stats[static_cast<std::size_t>(StatKind::Stamina)] = 60;
    want.stats[static_cast<std::size_t>(StatKind::Wisdom)] = 30;
    want.stats[static_cast<std::size_t>(StatKind::Strength)] = 25;
    want.stats[static_cast<std::size_t>(StatKind::CastSpeed)] = 100;
    // The creature's Life column is not taken; the slot-20 row stays in the list.
    want.equipment = {{1, 100}, {3, 101}, {2, 109}, {20, 104}};
    EXPECT_EQ(*u, want);

    EXPECT_EQ(t.unit_record(2), nullptr);  // names a creature that does not exist
    ASSERT_NE(t.unit_record(3), nullptr);  // CreoID 0: zero creature data
    EXPECT_EQ(t.unit_record(3)->creature_id, 0);
    EXPECT_EQ(t.unit_record(3)->level, 0);
    EXPECT_EQ(t.unit_record(3)->ac_base, 4);

    // The later row of unit 4 wins; all its equipment rows come afterwards, in file order.
    const UnitRecord* twice = t.unit_record(4);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->creature_id, 9);
    EXPECT_EQ(twice->level, 40);
    EXPECT_EQ(twice->unit_type, 5);
    EXPECT_EQ(twice->equipment, (std::vector<EquipEntry>{{1, 100}, {1, 107}, {1, 100}}));

    EXPECT_EQ(t.unit_records.count(99), 0u);  // equipment of an unknown unit makes none
    EXPECT_EQ(t.merchant_units, (std::set<std::uint16_t>{5}));
    EXPECT_EQ(t.race_flags, (std::map<std::uint8_t, std::uint8_t>{{1, 0}, {2, 1}}));
}

TEST(FigureTables, ItemEntriesMayHoldOnlyPartOfTheirData) {
    const FigureTables t = FigureTables::build(fixture::figure_data());

    const ItemStats* sword = t.item_stats(100);
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->weapon, 1);
    EXPECT_EQ((std::array{sword->damage_min, sword->damage_max, sword->range_min, sword->range_max,
                          sword->speed, sword->weapon_type, sword->material}),
              (std::array<std::uint16_t, 7>{10, 20, 1, 2, 110, 5, 3}));
    EXPECT_EQ(sword->modifiers[static_cast<std::size_t>(StatKind::Strength)], 5);

    ItemStats weapon_only;  // a weapon row without items or stats rows
    weapon_only.weapon = 1;
    weapon_only.damage_min = 30;
    weapon_only.damage_max = 40;
    weapon_only.range_min = 1;
    weapon_only.range_max = 1;
    weapon_only.speed = 80;
    weapon_only.weapon_type = 6;
    weapon_only.material = 2;
    EXPECT_EQ(*t.item_stats(107), weapon_only);

    ItemStats type12_only;
    type12_only.type12 = 1;
    EXPECT_EQ(*t.item_stats(108), type12_only);
    EXPECT_EQ(t.item_stats(103)->type7, 1);
    EXPECT_EQ(t.item_stats(111)->modifiers[static_cast<std::size_t>(StatKind::Stamina)], -32768);
    EXPECT_EQ(t.item_stats(112), nullptr);
}

TEST(FigureTables, SmallLookups) {
    const FigureTables t = FigureTables::build(fixture::figure_data());
    EXPECT_EQ(t.sharpness(5), 70);
    EXPECT_EQ(t.sharpness(6), 0);  // no row
    EXPECT_EQ(t.start_stat_max(), 40);
    EXPECT_EQ(t.factors(10), (LevelFactors{200, 150, 50, 60}));
    EXPECT_EQ(t.factors(11), LevelFactors{});
    EXPECT_EQ(FigureTables::build(GameData{}).start_stat_max(), 0);  // no level-1 row
}

TEST(FigureTables, CreatureLevelIsCappedAndMayBeMissing) {
    for (const bool with_level : {true, false}) {
        std::vector<ColumnDef> creature = {{"CreoID", K::U16}};
        std::vector<fixture::Value> row = {3};
        if (with_level) {
            creature.push_back({"Level", K::U16});
            row.push_back(300);
        }
        const FigureTables t = FigureTables::build(fixture::parse_tables({
            {kCreatureParametersTable, creature, {row}},
            {kUnitsTable, {{"UnitID", K::U16}, {"CreoID", K::U16}}, {{8, 3}}},
        }));
        ASSERT_NE(t.unit_record(8), nullptr);
        EXPECT_EQ(t.unit_record(8)->level, with_level ? 255 : 0);
    }
}

TEST(FigureTables, RowsWithoutTheirKeysAreSkipped) {
    // Units need both UnitID and CreoID; equipment needs UnitID, SlotType and ItemID.
    const FigureTables t = FigureTables::build(fixture::parse_tables({
        {kUnitsTable, {{"UnitID", K::U16}}, {{1}}},
        {kUnitEquipmentTable, {{"UnitID", K::U16}, {"ItemID", K::U16}}, {{1, 5}}},
        {kItemWeaponTable, {{"DamageMin", K::U16}}, {{4}}},
    }));
    EXPECT_TRUE(t.unit_records.empty());
    EXPECT_TRUE(t.item_records.empty());
}

}  // namespace
}  // namespace ks::game
