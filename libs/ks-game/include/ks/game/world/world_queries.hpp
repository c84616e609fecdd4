// The small world queries that figures, spells, economy, scripts and interface share: the loot
// tables a world keeps, the combat dice, and the inventory page rules.
//
// Every random draw goes through the world's own generators (`rng` for the dice, `loot_rng`
// for loot), so peers that start equal roll equal numbers. The queries themselves are members
// of `World` (world.hpp) and live in world_queries.cpp.
//
// `Dice` is owned by the world (exactly one, replaceable); `LootTables` is a plain value copied
// into the world when it is built. Used on the world's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ks/game/data/items.hpp"
#include "ks/game/world/rng.hpp"

namespace ks::game {

// An owner's inventory: its entries (number on the page, item, count, page; page 0 = the page
// of the item's type) in insertion order.
using Inventory = std::vector<InventoryEntry>;

// The item type and subtype of an item (the bytes of its type row that the world reads).
struct LootItemType {
    std::uint8_t type = 0;
    std::uint8_t sub_type = 0;
    friend bool operator==(const LootItemType&, const LootItemType&) = default;
};

// The item tables that loot and inventories need, copied from the game tables when the world
// is built.
struct LootTables {
    std::map<std::uint16_t, std::uint8_t> levels;                    // item -> level
    std::map<std::uint16_t, std::vector<SkillTriple>> requirements;  // item -> skill needs
    std::map<std::uint16_t, std::uint16_t> substitutions;            // pooled item -> result
    std::map<std::uint16_t, std::uint8_t> exclusions;                // 1 or 2: never pooled
    std::map<std::uint16_t, LootItemType> types;                     // item -> type row
    friend bool operator==(const LootTables&, const LootTables&) = default;
};

// The slot limit of an inventory page (numbers 0..limit-1); none for a page that holds nothing.
std::optional<std::uint16_t> inventory_page_limit(std::uint8_t page);

// The combat dice. Its one state word is the last percent roll of `roll_in_range` (0 at
// construction) and belongs to the spells section of the digest. Each draw takes the world's
// generator, so a replacement (tests, scripts) can change the rolls without touching the world.
class Dice {
  public:
    virtual ~Dice() = default;

    // min + a roll over the span max - min (0 when max < min), clamped at 0xFFFF; then a percent
    // roll p that becomes the state; hit when p <= chance.
    virtual std::pair<std::uint16_t, bool> roll_in_range(GameRng& rng, std::uint16_t chance,
                                                         std::uint16_t min, std::uint16_t max);
    // The value part of `roll_in_range`; the state is not changed.
    virtual std::uint16_t roll_value(GameRng& rng, std::uint16_t min, std::uint16_t max);
    // A percent roll p; true when p <= chance. The state is not changed.
    virtual bool roll_chance(GameRng& rng, std::uint16_t chance);
    virtual std::uint16_t last_roll() const { return state_; }
    virtual void set_last_roll(std::uint16_t value) { state_ = value; }
    // A percent roll p first; then the chance of part/whole: 0 below 2 %, rising to 25 at 6 % and
    // 100 from 10 %; true when chance >= p. False for whole 0. Also whether a hit of `part` makes
    // a figure of maximum life `whole` flinch.
    virtual bool ratio_chance(GameRng& rng, std::uint16_t part, std::uint16_t whole);

  private:
    std::uint16_t state_ = 0;
};

}  // namespace ks::game
