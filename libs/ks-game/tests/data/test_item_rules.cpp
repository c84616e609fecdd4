#include <gtest/gtest.h>

#include "ks/game/data/item_rules.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using fixture::parse_tables;
using K = GameColumnKind;

// Items of ItemType1 5: 1 (two requirements, spell via item_effects), 2 (no requirements, its
// effect spell is 0 so the referenced spell counts), 3 (spell line without availability),
// 30 (changed into by 10 and 12). Items of ItemType1 11: 40 (one requirement), 41 (two).
GameData rule_data() {
    const std::vector<ColumnDef> req = {
        {"ItemID", K::U16}, {"SkillMajorID", K::U8}, {"SkillMinorID", K::U8}, {"SkillLevel", K::U8}};
    return parse_tables({
        {2003,
         {{"ItemID", K::U16}, {"ItemType1", K::U8}},
         {{1, 5}, {2, 5}, {3, 5}, {30, 5}, {40, 11}, {41, 11}, {10, 4}, {12, 4}, {50, 1}}},
        {2013, {{"ItemID", K::U16}, {"NewItemID", K::U16}}, {{12, 30}, {10, 30}, {50, 40}}},
        {2017, req, {{1, 1, 2, 3}, {1, 4, 5, 6}, {40, 1, 1, 7}, {41, 1, 1, 2}, {41, 2, 2, 3}}},
        {2014,
         {{"ItemID", K::U16}, {"SpellID", K::U16}, {"Count", K::U8}},
         {{1, 100, 2}, {1, 101, 1}, {2, 0, 1}, {2, 9, 1}, {3, 102, 1}}},
        {2018, {{"ItemID", K::U16}, {"SpellID", K::U16}}, {{2, 103}, {1, 999}}},
        {2002, {{"SpellID", K::U16}, {"SpellLine", K::U16}}, {{101, 7}, {102, 8}, {103, 9}}},
        {2054, {{"SpellLineID", K::U16}, {"Availability", K::U8}}, {{7, 2}, {9, 4}}},
    });
}

TEST(ItemRuleTables, BuildsRequirementsAvailabilityLevelsAndSources) {
    const ItemRuleTables t = ItemRuleTables::build(rule_data());
    EXPECT_EQ(t.spell_item_requirements.at(1), (std::vector<SkillTriple>{{1, 2, 3}, {4, 5, 6}}));
    ASSERT_TRUE(t.spell_item_requirements.count(2));  // present with an empty list
    EXPECT_TRUE(t.spell_item_requirements.at(2).empty());
    EXPECT_EQ(t.spell_item_requirements.count(40), 0u);

    EXPECT_EQ(t.spell_item_availability.at(1), 2);      // Count 2 row ignored, spell 101
    EXPECT_EQ(t.spell_item_availability.at(2), 4);      // effect spell 0: referenced spell 103
    EXPECT_EQ(t.spell_item_availability.count(3), 0u);  // line 8 has no availability
    EXPECT_EQ(t.spell_item_availability.count(30), 0u);

    EXPECT_EQ(t.requirement_levels, (std::map<std::uint16_t, std::uint8_t>{{40, 7}, {41, 0}}));
    // 10 and 12 both change into 30: the higher id remains; 40 is not a spell item.
    EXPECT_EQ(t.spell_item_sources, (std::map<std::uint16_t, std::uint16_t>{{30, 12}}));
}

TEST(ItemRuleTables, EmptyGameDataGivesEmptyTables) {
    const ItemRuleTables t = ItemRuleTables::build(GameData{});
    EXPECT_TRUE(t.requirement_levels.empty());
    EXPECT_TRUE(t.spell_item_requirements.empty());
    EXPECT_TRUE(t.spell_item_sources.empty());
    EXPECT_TRUE(t.spell_item_availability.empty());
}

}  // namespace
}  // namespace ks::game
