// GameTables: the game data turned into typed, id-keyed tables shared by reference count,
// plus the fixed rules of the game tables (default heroes, kind clamps, ring offsets, race and
// monument codes) and the id-keyed lists that the world keeps in them.
//
// `GameTables::build` reads the item, merchant and spell groups from a GameData; each group
// is immutable afterwards and shared (`std::shared_ptr<const ...>`), so any thread may read
// it. The id-keyed list tables are plain values owned by whoever holds them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ks/game/data/game_data.hpp"
#include "ks/game/data/items.hpp"
#include "ks/game/data/portal_tables.hpp"
#include "ks/game/data/spells.hpp"
#include "ks/game/grid/footprint.hpp"

namespace ks::game {

// The hero of a new game or a computer player's avatar.
struct CharacterRecord {
    std::string name = "Hero";
    std::uint16_t head = 1;
    // agility, charisma, dexterity, intelligence, stamina, strength, wisdom
    std::array<std::uint16_t, 7> attributes{25, 25, 25, 25, 25, 25, 25};
    std::uint8_t female = 0;
    std::uint8_t school = 1;          // main ability
    std::uint8_t specialisation = 1;  // kit sub-ability
    std::uint8_t level = 1;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> equipment;  // (slot, item)

    // 30 minus the points spent above 25 over the seven attributes; 0 when more were spent.
    std::uint16_t points_left() const;
    // Up: refused at or above `cap` or when more than 29 points are spent; down: refused
    // below 26. True when the attribute changed.
    bool step_attribute(std::uint8_t index, bool up, std::uint16_t cap);
    // "25", or "25+N" for an attribute N above 25.
    std::string attribute_text(std::uint8_t index) const;
    friend bool operator==(const CharacterRecord&, const CharacterRecord&) = default;
};

// Name "Hero", head 1, attributes 25 with charisma and wisdom 40, school 7, specialisation 1.
CharacterRecord hero_template();
// Name "Hero", head 1, every attribute 25, school 1, specialisation 1.
CharacterRecord hero_template_plain();

// The byte itself when 0..7, else 0.
constexpr std::uint8_t clamp_kind(std::uint8_t kind) {
    return kind <= 7 ? kind : 0;
}

// 771..776 are race monuments; 769 and 777 are not.
struct RaceBase {
    bool is_race = false;
    std::uint16_t base = 1;
    friend bool operator==(const RaceBase&, const RaceBase&) = default;
};
RaceBase race_base_of_unit(std::uint16_t unit);
std::optional<std::uint8_t> monument_grant_code(std::uint16_t monument);

// Lists of u16 keyed by a u16 id (loot lists, group tables, unit spell lists).
using IdLists = std::map<std::uint16_t, std::vector<std::uint16_t>>;
// Stores the list under the id; an empty list removes the entry.
void insert_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members);
// Stores the list under the id, empty lists included; never removes an entry.
void store_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members);
// Replaces the list stored under the id; an unknown id changes nothing.
void replace_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members);
void remove_list(IdLists& lists, std::uint16_t id);
// The list stored under the id; empty when none.
std::vector<std::uint16_t> list_of(const IdLists& lists, std::uint16_t id);

// An entry of a unit's or a party's goods list: four u16, the second an item and the third an
// amount; the others are carried along.
struct UnitCost {
    std::uint16_t first = 0;
    std::uint16_t item = 0;
    std::uint16_t amount = 0;
    std::uint16_t last = 0;
    friend bool operator==(const UnitCost&, const UnitCost&) = default;
};
using UnitCosts = std::map<std::uint16_t, std::vector<UnitCost>>;
const std::vector<UnitCost>* unit_costs(const UnitCosts& table, std::uint16_t id);
// The sum of the amounts of the entries of that item.
std::uint32_t amount_of(const std::vector<UnitCost>& list, std::uint16_t item);

// The four plan tables made from the plan items (ItemType1 6 to 9) of table 2003.
struct PlanItem {
    std::uint8_t kind = 0;  // 0 building plan, 1 unit plan
    std::uint8_t building = 0;
    std::uint16_t unit = 0;
    std::uint8_t item_type1 = 0;
    std::uint8_t item_type2 = 0;
    friend bool operator==(const PlanItem&, const PlanItem&) = default;
};
struct PlanTables {
    std::map<std::uint16_t, PlanItem> plan_items;          // by ItemID
    std::map<std::uint8_t, std::uint16_t> building_plans;  // building -> ItemID
    std::map<std::uint16_t, std::uint16_t> unit_plans;     // unit -> ItemID
    std::map<std::uint8_t, std::uint8_t> race_plan_kinds;  // race -> ItemType2
};
PlanTables plan_tables(const GameData& data,
                       const std::function<std::optional<std::uint8_t>(std::uint8_t building)>& race_of);

// The unit experience table: table 2024's UnitID -> XP (u32) and XPThreshold (u16); a column a
// row lacks reads 0; a later row of a unit replaces an earlier one.
struct UnitExperience {
    std::uint32_t xp = 0;
    std::uint16_t threshold = 0;
    friend bool operator==(const UnitExperience&, const UnitExperience&) = default;
};
std::map<std::uint16_t, UnitExperience> unit_experience(const GameData& data);

namespace clan_ai {
// The weight of an engine building type for a camp with `guards` defenders: d * 20 + 1 for the
// 18 low-weight types, d * 2000 + 100 for the 32 guard building types, d * 80 + 6 otherwise.
std::uint32_t building_weight(std::uint8_t type, std::uint32_t guards);
}  // namespace clan_ai

// The typed groups of one game data.
struct GameTables {
    std::shared_ptr<const ItemTables> items;
    std::shared_ptr<const MerchantTable> merchants;
    std::shared_ptr<const SpellTables> spells;
    std::shared_ptr<const OutlineTables> outlines;  // footprint outlines (outline_tables.hpp)
    std::shared_ptr<const PortalTables> portals;    // portals and platforms (portal_tables.hpp)

    static GameTables build(const GameData& data);

    // The merchant's goods as (item, count) in the game data's order; empty when the merchant
    // has none or no merchant table is held.
    std::vector<MerchantStock> merchant_stock(std::uint16_t merchant) const;
    // Whether the merchant table knows the id.
    bool is_merchant(std::uint16_t merchant) const;
};

}  // namespace ks::game
