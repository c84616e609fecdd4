#include <gtest/gtest.h>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/rune_tables.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using fixture::parse_tables;
using fixture::Table;
using K = GameColumnKind;

const std::vector<ColumnDef> kItemColumns = {
    {"ItemID", K::U16}, {"ItemType1", K::U8}, {"ItemType2", K::U8}, {"CreoID", K::U16}};
const std::vector<ColumnDef> kCreatureColumns = {{"CreoID", K::U16},    {"Level", K::U16},
                                                 {"Head", K::U16},      {"Strength", K::U16},
                                                 {"CastSpeed", K::U16}, {"Flags", K::U8}};

// Runes: 10 (type 2, creature 5) changes into 11 (type 3); 12 (type 2, kind 4, creature 6);
// 13 (type 3) is reached from 10 and 14; 20 is a plain item.
GameData rune_data() {
    std::vector<std::vector<fixture::Value>> skills;
    for (int i = 0; i < 12; ++i) skills.push_back({5, i, i + 1, 3});
    skills.push_back({6, 1, 1, 1});
    skills.push_back({6, 2, 2, 2});
    skills.push_back({6, 3, 3, 3});
    return parse_tables({
        {2003,
         kItemColumns,
         {{10, 2, 0, 5},
          {11, 3, 0, 5},
          {12, 2, 4, 6},
          {13, 3, 0, 6},
          {14, 2, 0, 6},
          {15, 2, 0, 7},
          {20, 1, 0, 5}}},
        {2013,
         {{"ItemID", K::U16}, {"NewItemID", K::U16}},
         {{10, 11}, {11, 13}, {10, 20}, {14, 13}, {10, 13}, {15, 13}}},
        {2005, kCreatureColumns, {{5, 0, 300, 40, -3, 1}, {6, 400, 7, 1, 2, 0}, {9, 1, 1, 1, 1, 1}}},
        {2006,
         {{"CreoID", K::U16}, {"SkillMajorID", K::U8}, {"SkillMinorID", K::U8}, {"SkillLevel", K::U8}},
         skills},
        {2067,
         {{"CreoID", K::U16}, {"Count", K::U8}, {"SpellID", K::U16}},
         {{5, 2, 40}, {5, 1, 70}, {9, 0, 1}}},
    });
}

TEST(HeroRuneTables, BuildGathersRunesChangesAndTemplates) {
    const HeroRuneTables t = HeroRuneTables::build(rune_data());
    EXPECT_EQ(t.rune_items.size(), 6u);  // the plain item 20 is not a rune
    EXPECT_EQ(*t.item(12), (HeroRuneItem{"", 12, 6, 2, 4}));
    // Changes from a type-3 item or to a non-rune are ignored; a later row replaces.
    EXPECT_EQ(t.rune_changes, (std::map<std::uint16_t, std::uint16_t>{{10, 13}, {14, 13}, {15, 13}}));
    // The first row leading to a changed rune is its origin.
    EXPECT_EQ(t.rune_origins, (std::map<std::uint16_t, std::uint16_t>{{11, 10}, {13, 14}}));
    EXPECT_EQ(t.changed_item(10), 13);
    EXPECT_EQ(t.changed_item(12), std::nullopt);

    EXPECT_EQ(t.template_for(9), nullptr);  // no rune names creature 9
    const HeroTemplate* h = t.template_for(5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->level, 1);  // Level 0
    EXPECT_EQ(h->scaling, 100);
    EXPECT_EQ(h->equip_mode, 1);
    EXPECT_EQ(h->head, 300);
    EXPECT_EQ(h->attributes[0], 40);
    EXPECT_EQ(h->attributes[13], -3);
    ASSERT_EQ(h->skills.size(), kHeroTemplateSkills);  // twelve rows, the first ten kept
    EXPECT_EQ(h->skills.front(), (HeroSkill{0, 1, 3}));
    EXPECT_EQ(h->skills.back(), (HeroSkill{9, 10, 3}));
    EXPECT_EQ(h->spells, (std::vector<std::uint16_t>{70, 40}));
    EXPECT_EQ(t.template_for(6)->level, 255);  // Level 400
}

TEST(HeroRuneTables, RuneWithoutCreatureAndSkillWithoutIds) {
    const GameData data = parse_tables({
        {2003, {{"ItemID", K::U16}, {"ItemType1", K::U8}}, {{30, 2}}},
        {2005, {{"CreoID", K::U16}}, {{0}}},
        {2006, {{"CreoID", K::U16}, {"SkillLevel", K::U8}}, {{0, 4}}},
    });
    const HeroRuneTables t = HeroRuneTables::build(data);
    EXPECT_EQ(t.item(30)->creature, 0);
    ASSERT_NE(t.template_for(0), nullptr);
    EXPECT_EQ(t.template_for(0)->skills, (std::vector<HeroSkill>{{255, 255, 4}}));
}

TEST(HeroRuneTables, HeroCardsFollowChangesAndNeedKindZero) {
    const HeroRuneTables t = HeroRuneTables::build(rune_data());
    EXPECT_EQ(t.row_via_index(12), std::nullopt);  // ItemType2 4
    EXPECT_EQ(t.row_via_index(99), std::nullopt);
    const auto card = t.row_via_index(14);  // through its change to 13, creature 6
    ASSERT_TRUE(card);
    EXPECT_EQ(card->creature, 6);
    EXPECT_EQ(card->head, 7);
    EXPECT_EQ(card->level, 255);
    EXPECT_EQ(card->skills[2], (HeroSkill{3, 3, 3}));
    for (std::size_t i = 3; i < kHeroTemplateSkills; ++i)
        EXPECT_EQ(card->skills[i], (HeroSkill{255, 255, 255}));
    const auto big_head = t.row_via_index(11);
    ASSERT_TRUE(big_head);
    EXPECT_EQ(big_head->head, 0);  // head 300 does not fit
    EXPECT_EQ(big_head->status, 0);
}

TEST(RuneBoards, RuneOfKindAndSlotForKind) {
    HeroRuneTables t;
    for (std::uint16_t id = 1; id <= 8; ++id)
        t.rune_items[id] = {"", id, 0, 2, static_cast<std::uint8_t>(id + 6)};
    // Runes 1..8 are of kinds 7..14.
    const RuneHeroSlots taken{1, 2, 3, 4, 5, 0};
    const RuneHeroSlots full{1, 2, 3, 4, 5, 6};
    const RuneHeroSlots last{0, 0, 0, 0, 0, 8};

    EXPECT_EQ(rune_of_kind(&t, &taken, 9), 3);
    EXPECT_EQ(rune_of_kind(&t, &last, 14), 8);            // the sixth slot is read
    EXPECT_EQ(rune_of_kind(&t, &last, 0), std::nullopt);  // empty slots hold no kind
    EXPECT_EQ(rune_of_kind(nullptr, &taken, 9), std::nullopt);
    EXPECT_EQ(rune_of_kind(&t, nullptr, 9), std::nullopt);

    struct Case {
        const RuneHeroSlots* board;
        std::uint8_t kind;
        RuneSlot want;
    };
    const Case cases[] = {
        {&full, 0, {false, 0}},  {&full, 1, {true, 0}},  {&full, 2, {true, 2}},   {&full, 3, {true, 1}},
        {nullptr, 3, {true, 1}}, {&full, 4, {true, 3}},  {&full, 5, {true, 4}},   {&full, 6, {true, 5}},
        {nullptr, 9, {true, 0}}, {&taken, 9, {true, 2}}, {&taken, 20, {true, 5}}, {&full, 20, {false, 5}},
        {&last, 14, {true, 5}},  {&last, 20, {true, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(rune_slot_for_kind(&t, c.board, c.kind), c.want);
    }
    // Without rune tables a larger kind only looks for a free slot.
    EXPECT_EQ(rune_slot_for_kind(nullptr, &last, 14), (RuneSlot{true, 0}));
}

}  // namespace
}  // namespace ks::game
