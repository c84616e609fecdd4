// Game data for the figure-table tests: units, creatures, items, level factors and the small
// tables, with layouts of the tests' own, written by the test-support game-data writer.
#pragma once

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/data/spells.hpp"
#include "table_fixture.hpp"

namespace ks::game::fixture {

// Items: 100 sword (weapon 10-20, Strength +5), 101 bow (ItemType2 12), 102 the same bow of
// ItemType2 5, 103 javelin (ItemType2 7), 104 ring (Stamina +20, Wisdom +10, set 1),
// 105 and 106 more of set 1 (effect 2), 107 a weapon row only, 108 ItemType2 12 only,
// 109 shirt (AC +3, Stamina -50), 110 Stamina +32000, 111 Stamina -32768.
// Levels: 1 (100/100/100, stat max 40), 10 (200/150/50), 20 (weapon factor 0), 31 (2000),
// 40 and 50 (3000).
// Units: 1 creature 7 with sword, bow, shirt and a slot-20 ring; 2 names no creature; 3 has
// no creature (CreoID 0) and a ring; 4 twice (the later row wins) with three slot-1 rows;
// 5 a merchant of creature 7; 6 creature 9 at level 40.
inline GameData figure_data() {
    using K = GameColumnKind;
    return parse_tables({
        {kItemsTable,
         {{"ItemID", K::U16}, {"ItemType1", K::U8}, {"ItemType2", K::U8}, {"SetID", K::U8}},
         {{100, 1, 1, 0},
          {101, 1, 12, 0},
          {102, 1, 5, 0},
          {103, 1, 7, 0},
          {104, 4, 0, 1},
          {105, 4, 0, 1},
          {106, 4, 0, 1},
          {108, 1, 12, 0},
          {109, 2, 0, 0}}},
        {kItemStatsTable,
         {{"ItemID", K::U16}, {"AC", K::I16}, {"Stamina", K::I16}, {"Strength", K::I16}, {"Wisdom", K::I16}},
         {{100, 0, 0, 5, 0},
          {104, 0, 20, 0, 10},
          {109, 3, -50, 0, 0},
          {110, 0, 32000, 0, 0},
          {111, 0, -32768, 0, 0}}},
        {kItemWeaponTable,
         {{"ItemID", K::U16},
          {"DamageMin", K::U16},
          {"DamageMax", K::U16},
          {"RangeMin", K::U16},
          {"RangeMax", K::U16},
          {"Speed", K::U16},
          {"WeaponType", K::U16},
          {"WeaponMaterial", K::U16}},
         {{100, 10, 20, 1, 2, 110, 5, 3},
          {101, 6, 12, 3, 9, 90, 7, 4},
          {102, 6, 12, 3, 9, 90, 7, 4},
          {103, 8, 8, 2, 5, 100, 8, 1},
          {107, 30, 40, 1, 1, 80, 6, 2}}},
        {kXpTable,
         {{"Level", K::U8},
          {"HealthFactor", K::U16},
          {"ManaFactor", K::U16},
          {"WeaponFactor", K::U16},
          {"BaseStatMax", K::U8}},
         {{1, 100, 100, 100, 40},
          {10, 200, 150, 50, 60},
          {20, 100, 100, 0, 0},
          {31, 2000, 100, 100, 0},
          {40, 3000, 100, 100, 0},
          {50, 3000, 100, 100, 0}}},
        {kWeaponTypesTable, {{"ID", K::U16}, {"Sharpness", K::U8}}, {{5, 70}}},
        {kRaceValuesTable, {{"CreoID", K::U8}, {"Flags", K::U8}}, {{2, 1}, {1, 0}}},
        {kCreatureParametersTable,
         {{"CreoID", K::U16},
          {"Level", K::U16},
          {"Race", K::U8},
          {"Flags", K::U8},
          {"Scaling", K::U16},
          {"Head", K::U16},
          {"Agility", K::U16},
          {"Stamina", K::U16},
          {"Wisdom", K::U16},
          {"Strength", K::U16},
          {"CastSpeed", K::U16},
          {"Life", K::U16}},
         {{7, 10, 2, 3, 120, 44, 11, 60, 30, 25, 100, 999},
          {8, 300, 1, 0, 100, 1, 1, 1, 1, 1, 1, 0},
          {9, 40, 1, 0, 90, 2, 5, 60, 10, 20, 100, 0}}},
        {kUnitsTable,
         {{"UnitID", K::U16}, {"CreoID", K::U16}, {"ACBase", K::U16}, {"Type", K::U8}},
         {{1, 7, 12, 3},
          {2, 99, 0, 0},
          {3, 0, 4, 1},
          {4, 8, 0, 0},
          {4, 9, 2, 5},
          {5, 7, 1, 1},
          {6, 9, 0, 0}}},
        {kUnitEquipmentTable,
         {{"UnitID", K::U16}, {"SlotType", K::U8}, {"ItemID", K::U16}},
         {{1, 1, 100},
          {1, 3, 101},
          {1, 2, 109},
          {1, 20, 104},
          {4, 1, 100},
          {4, 1, 107},
          {4, 1, 100},
          {99, 1, 100},
          {3, 5, 104}}},
        {kMerchantsTable, {{"MerchantID", K::U16}, {"UnitID", K::U16}}, {{1, 5}}},
        {kItemSetsTable, {{"SetID", K::U8}, {"Effect", K::U8}}, {{1, 2}}},
    });
}

}  // namespace ks::game::fixture
