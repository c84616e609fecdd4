// Spell bars, the spellbook, learning from scrolls and the spells skills grant.
#include <gtest/gtest.h>

#include <memory>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

constexpr std::uint16_t kParty = 2;
constexpr std::uint16_t kAvatar = 1;

// A party whose spellbook holds items 501..512 (spells 601..612) and an avatar of level 5.
World bar_world() {
    World w = open_world(16);
    FigureRecord& f = put(w, kAvatar, kParty, Cell{3, 3});
    f.kind = 10;
    f.level = 5;
    Inventory bag;
    for (std::uint16_t i = 0; i < 12; ++i) {
        bag.push_back(InventoryEntry{i, static_cast<std::uint16_t>(501 + i), 1, 9});
        w.spell_tables.item_spells[static_cast<std::uint16_t>(501 + i)] = static_cast<std::uint16_t>(601 + i);
    }
    bag.push_back(InventoryEntry{12, 3210, 1, 9});
    w.spell_tables.item_spells[3210] = 700;
    w.inventories[kParty] = bag;
    return w;
}

TEST(SpellBars, PlaceSwapClear) {
    World w = bar_world();
    const ItemTables none;
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 501, false, 0, none), 0);
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 502, false, 0, none), 1);
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 503, false, 0, none), 2);
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 504, true, 5, none), 5);
    // The item at 2 placed onto 5 swaps the two.
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 503, true, 5, none), 5);
    EXPECT_EQ(w.player_slot_entry(kParty, 0)[2], 504);
    EXPECT_EQ(w.player_slot_entry(kParty, 0)[5], 503);
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 501, false, 0, none), 0);  // already there

    EXPECT_EQ(w.clear_spell_bar_place(kParty, 0, kAvatar, 3), 6);  // empty
    EXPECT_EQ(w.clear_spell_bar_place(kParty, 0, kAvatar, 10), 6);
    EXPECT_EQ(w.swap_spell_bar_places(kParty, 0, kAvatar, 0, 10), 6);
    EXPECT_EQ(w.swap_spell_bar_places(kParty, 0, kAvatar, 0, 1), 255);
    EXPECT_EQ(w.player_slot_entry(kParty, 0)[0], 502);
}

TEST(SpellBars, Refusals) {
    World w = bar_world();
    ItemTables tables;
    tables.items[505].flags = 0x04;
    const ItemTables none;
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 3210, false, 0, tables), tl::unexpected(std::uint8_t{5}));
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 505, false, 0, tables), tl::unexpected(std::uint8_t{5}));
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 999, false, 0, tables), tl::unexpected(std::uint8_t{3}));
    w.spell_tables.second_item_spells[998] = 5;
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 998, false, 0, tables), tl::unexpected(std::uint8_t{2}));
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 501, true, 10, tables), tl::unexpected(std::uint8_t{6}));
    for (std::uint16_t i = 0; i < 10; ++i)
        ASSERT_TRUE(w.place_on_spell_bar(kParty, 0, kAvatar, static_cast<std::uint16_t>(501 + i), false, 0, none));
    EXPECT_EQ(w.place_on_spell_bar(kParty, 0, kAvatar, 511, false, 0, none), tl::unexpected(std::uint8_t{7}));
    EXPECT_FALSE(w.has_player_slot_entry(kParty, 1));
}

TEST(SpellBars, FigureListKeepsGapsAndDropsTrailingEmpties) {
    World w = bar_world();
    PlayerSlotEntry bar{};
    bar[0] = 501;
    bar[4] = 505;
    w.store_player_slot_entry(kParty, 0, true, kAvatar, bar);
    EXPECT_EQ(w.figure_spell_list(kAvatar), (std::vector<std::uint16_t>{601, 0, 0, 0, 605}));
    EXPECT_EQ(w.figure_spell_ids(kAvatar), (std::vector<std::uint16_t>{601, 605}));
    w.store_player_slot_entry(kParty, 0, true, kAvatar, PlayerSlotEntry{});
    EXPECT_TRUE(w.figure_spells.count(kAvatar) != 0 && w.figure_spell_list(kAvatar).empty());
}

TEST(Spellbook, LearnFromScroll) {
    World w = bar_world();
    ItemTables tables;
    tables.changes[4100] = 4200;
    w.inventories[kParty].insert(w.inventories[kParty].begin(), InventoryEntry{0, 4100, 3, 8});
    const auto learnt = w.learn_from_scroll(kParty, 0, tables);
    ASSERT_TRUE(learnt.has_value());
    EXPECT_EQ(*learnt, 4200);
    EXPECT_EQ(w.inventories[kParty][0].amount, 2);
    const auto book = w.spellbook_items(kParty);
    EXPECT_EQ(book.back(), 4200);
    EXPECT_EQ(book.size(), 14u);
    EXPECT_EQ(w.learn_from_scroll(kParty, 0, tables), tl::unexpected(std::uint8_t{1}));
    EXPECT_EQ(w.learn_from_scroll(kParty, 1, tables), tl::unexpected(std::uint8_t{0}));  // a spellbook entry
    EXPECT_EQ(w.learn_from_scroll(kParty, 99, tables), tl::unexpected(std::uint8_t{0}));
    EXPECT_EQ(w.learn_from_scroll(7, 0, tables), tl::unexpected(std::uint8_t{8}));
}

TEST(Spellbook, FullSpellbookRefusesAndKeepsTheScroll) {
    World w = open_world(8);
    Inventory bag;
    bag.push_back(InventoryEntry{0, 4100, 1, 8});
    for (std::uint16_t i = 0; i < 1000; ++i) bag.push_back(InventoryEntry{i, static_cast<std::uint16_t>(10 + i), 1, 9});
    w.inventories[kParty] = bag;
    EXPECT_EQ(w.learn_from_scroll(kParty, 0, ItemTables{}), tl::unexpected(std::uint8_t{9}));
    EXPECT_EQ(w.inventories[kParty], bag);
}

TEST(Spellbook, SkillLevelsGrantSpells) {
    World w = open_world(8);
    put(w, kAvatar, kParty, Cell{2, 2}).kind = 10;
    w.skills[kParty] = {{1, 0, 5}};
    EXPECT_TRUE(w.skill_spells_missing(kParty));
    EXPECT_EQ(w.grant_skill_spells(kParty), (std::vector<std::uint16_t>{3211, 3212, 3213}));
    EXPECT_FALSE(w.skill_spells_missing(kParty));
    w.skills[kParty] = {{1, 0, 6}};
    EXPECT_EQ(w.grant_skill_spells(kParty), (std::vector<std::uint16_t>{3214}));
    const PlayerSlotEntry bar = w.player_slot_entry(kParty, 0);
    EXPECT_EQ(bar[0], 3211);
    EXPECT_EQ(bar[3], 3214);

    // Schools 1 and 3 at level 2 share item 3212.
    World v = open_world(8);
    v.skills[kParty] = {{1, 0, 2}, {3, 0, 2}};
    EXPECT_EQ(v.grant_skill_spells(kParty), (std::vector<std::uint16_t>{3211, 3212, 3215}));
}

TEST(Spellbook, BestSpellVariant) {
    World w = open_world(8);
    for (auto [id, level] : {std::pair{10, 1}, std::pair{11, 5}, std::pair{12, 9}}) {
        SpellRecord& r = add_spell(w, static_cast<std::uint16_t>(id), 30);
        r.skill_req[0] = SpellRequirement{1, 2, static_cast<std::uint8_t>(level)};
    }
    EXPECT_EQ(w.best_spell_variant(10, 6), std::optional<std::uint16_t>(11));
    EXPECT_EQ(w.best_spell_variant(12, 0), std::optional<std::uint16_t>(12));
    EXPECT_FALSE(w.best_spell_variant(99, 6).has_value());
}

}  // namespace
}  // namespace ks::game
