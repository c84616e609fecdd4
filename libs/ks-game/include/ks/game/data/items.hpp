// Items, item sets and requirements, merchants and the item rules built on them.
//
// `ItemTables::load` reads the item tables of the game data by column name (items 2003,
// item requirements 2017, item sets 2072, item changes 2013); `MerchantTable::build` reads the
// merchants (2041) and their stock (2042). Missing tables or columns give empty tables; the
// builders never fail. The rule functions are pure.
//
// Threads: the tables are plain values, immutable after building; share them by reference
// count (`std::shared_ptr<const ...>`) and read them from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "ks/game/data/game_data.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

inline constexpr std::uint16_t kItemsTable = 2003;
inline constexpr std::uint16_t kItemChangesTable = 2013;
inline constexpr std::uint16_t kItemRequirementsTable = 2017;
inline constexpr std::uint16_t kMerchantsTable = 2041;
inline constexpr std::uint16_t kMerchantItemsTable = 2042;
inline constexpr std::uint16_t kItemSetsTable = 2072;

// Item flag bits.
inline constexpr std::uint8_t kItemStacks = 0x01;
inline constexpr std::uint8_t kItemOnceOnly = 0x02;
inline constexpr std::uint8_t kItemNoSpellBar = 0x04;
inline constexpr std::uint8_t kItemAllRequirements = 0x10;

struct ItemRow {
    std::uint8_t item_type1 = 0;  // the item's category
    std::uint8_t item_type2 = 0;
    std::uint8_t flags = 0;
    std::uint8_t set_id = 0;
    std::uint32_t purchase_price = 0;  // MerchantPurchasePrice
    std::uint32_t sales_price = 0;     // MerchantSalesPrice
    friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// One requirement of an item, or one ability entry of a figure: (ability, sub-ability, level).
struct SkillTriple {
    std::uint8_t ability = 0;
    std::uint8_t sub_ability = 0;
    std::uint8_t level = 0;
    friend bool operator==(const SkillTriple&, const SkillTriple&) = default;
};

// An item's class record: bits 0..15 of `word` the set id, 16..23 ItemType1, 24..31
// ItemType2; `value` the item's flag byte (bit 0: the item stacks).
struct ItemPair {
    std::uint32_t word = 0;
    std::uint16_t value = 0;
    std::uint8_t type() const { return static_cast<std::uint8_t>(word >> 16); }
    std::uint8_t sub_type() const { return static_cast<std::uint8_t>(word >> 24); }
    std::uint16_t set_id() const { return static_cast<std::uint16_t>(word); }
    bool stacks() const { return (value & 1u) != 0; }
    friend bool operator==(const ItemPair&, const ItemPair&) = default;
};

struct ItemTables {
    std::map<std::uint16_t, ItemRow> items;                          // by ItemID
    std::map<std::uint16_t, std::vector<SkillTriple>> requirements;  // by ItemID, table order
    std::map<std::uint8_t, std::uint8_t> sets;                       // SetID -> Effect
    std::map<std::uint16_t, std::uint16_t> changes;                  // ItemID -> NewItemID

    static ItemTables load(const GameData& data);

    const ItemRow* item(std::uint16_t id) const;
    std::optional<ItemPair> pair_of(std::uint16_t id) const;
    // The item's requirement triples in table order; empty when none.
    std::vector<SkillTriple> item_requirements(std::uint16_t id) const;
};

// The item-set effect of the 16 equipment slots: each worn item with a non-zero SetID counts
// once for its set; in ascending SetID, a set with 3 or more counted items sets the result to
// its Effect (0 when the set has no row). Starts at 0.
std::uint8_t take_amounts(const ItemTables& tables, const std::array<std::uint16_t, 16>& equipment);

// The equipped slot that must be emptied when `item` goes into `slot`, if any.
std::optional<std::uint8_t> equip_conflict(const ItemTables& tables, std::uint8_t slot, std::uint16_t item,
                                           const std::array<std::uint16_t, 16>& equipment);

// The item-requirement test: true without requirements; with Flags bit 0x10 every requirement
// of a non-zero ability needs a matching entry among the first ten of `abilities` of at least
// its level; otherwise one met requirement suffices ((0, 0, L) is met by `level` >= L).
bool list_contains_all(const ItemTables& tables, std::uint16_t item, std::uint8_t level,
                       std::span<const SkillTriple> abilities);

// The inventory page (skill class) of an item type and sub-type: 1->1, 2->16, 3->0, 4->8,
// 5->9, 6 and 7->25, 8->31+s and 9->25+s for s 1..6, 10 and 11->38, else 0.
std::uint8_t skill_for_weapon(std::uint8_t type, std::uint8_t sub_type);
std::uint8_t skill_for_weapon(const ItemPair& pair);

// The 8-byte entry of an inventory or bag list.
struct InventoryEntry {
    std::uint16_t number = 0;
    std::uint16_t item = 0;
    std::uint16_t amount = 0;
    std::uint8_t kind = 0;
    KS_RECORD(InventoryEntry, number, item, amount, kind)
    friend bool operator==(const InventoryEntry&, const InventoryEntry&) = default;
};

inline constexpr std::uint16_t kStackLimit = 50;

// Adds pieces of an item to a list: with `stacks`, entries of the item below 50 fill first and
// new entries take at most 50; without, one entry per piece. A new entry takes the lowest
// number no entry of the list holds, and kind 0.
void add_amount(std::vector<InventoryEntry>& list, std::uint16_t item, std::uint16_t amount, bool stacks);

// One loot row of a unit: up to three items, the first two with their drop chance in percent
// (a chance above 99 is a certain drop), and a count.
struct LootEntry {
    std::uint16_t item1 = 0;
    std::uint8_t chance1 = 0;
    std::uint16_t item2 = 0;
    std::uint8_t chance2 = 0;
    std::uint16_t item3 = 0;
    std::uint8_t count = 0;
    friend bool operator==(const LootEntry&, const LootEntry&) = default;
};
using LootLists = std::map<std::uint16_t, std::vector<LootEntry>>;
// The loot rows of a unit-loot table by UnitID, in row order (columns ItemID1, Chance1,
// ItemID2, Chance2, ItemID3, Count; a missing one reads 0). Rows without UnitID are skipped.
LootLists loot_lists(const GameTable& unit_loot);
// The unit's loot rows; empty when it has none.
std::vector<LootEntry> list_of_c(const LootLists& lists, std::uint16_t unit);

// Merchants: each merchant's stock (table 2042: MerchantID, ItemID, Count) and the merchant of
// each unit (table 2041: MerchantID, UnitID).
struct MerchantStock {
    std::uint16_t item = 0;
    std::uint16_t count = 0;
    friend bool operator==(const MerchantStock&, const MerchantStock&) = default;
};

struct MerchantTable {
    std::map<std::uint16_t, std::vector<MerchantStock>> stock;  // by MerchantID, file order
    std::map<std::uint16_t, std::uint16_t> unit_merchants;      // UnitID -> MerchantID

    static MerchantTable build(const GameData& data);
    // The merchant's goods in the game data's order; empty when it has none.
    std::vector<MerchantStock> merchant_stock(std::uint16_t merchant) const;
    bool is_merchant(std::uint16_t id) const { return stock.count(id) != 0 || has_unit_row(id); }
    friend bool operator==(const MerchantTable&, const MerchantTable&) = default;

  private:
    bool has_unit_row(std::uint16_t id) const;
};

}  // namespace ks::game
