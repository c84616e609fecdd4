// HeroRuneTables: the hero runes of the game data and the hero template of every creature
// they name, plus the read-only queries on them and on a player's hero rune slots.
//
// Items of ItemType1 2 are hero runes naming their hero's creature; an item change turns one
// into its ItemType1 3 form. A template gathers the creature's parameters, its first ten
// skills and its hero spells. `HeroRuneTables::build` never fails: rows lacking a required
// column, and rows for creatures without a template, are skipped.
//
// A player's board holds six hero slots (0 to 5); the queries take them as a fixed array so
// that no slot past the sixth can ever be read.
//
// Threads: built once (possibly on the loading worker) and never changed afterwards; share it
// as `std::shared_ptr<const HeroRuneTables>` and read it from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ks/game/data/game_data.hpp"

namespace ks::game {

struct HeroRuneItem {
    std::string name;  // the item's name text; empty when it has none
    std::uint16_t item = 0;
    std::uint16_t creature = 0;
    std::uint8_t item_type1 = 0;  // 2 or 3
    std::uint8_t item_type2 = 0;
    friend bool operator==(const HeroRuneItem&, const HeroRuneItem&) = default;
};

struct HeroSkill {
    std::uint8_t major = 255;
    std::uint8_t minor = 255;
    std::uint8_t level = 0;
    friend bool operator==(const HeroSkill&, const HeroSkill&) = default;
};

inline constexpr std::size_t kHeroTemplateSkills = 10;
inline constexpr std::size_t kHeroAttributes = 14;

struct HeroTemplate {
    std::vector<HeroSkill> skills;  // at most 10, in file order
    std::vector<std::uint16_t> spells;
    std::uint32_t cast_time = 0;
    // Strength, Stamina, Dexterity, Agility, Charisma, Wisdom, Intelligence, ResistFire,
    // ResistIce, ResistBlackMagic, ResistMindMagic, WalkSpeed, FightSpeed, CastSpeed
    std::array<std::int16_t, kHeroAttributes> attributes{};
    std::uint16_t head = 0;
    std::uint16_t scaling = 100;
    std::uint8_t level = 1;
    std::uint8_t race = 0;
    std::uint8_t flags = 0;
    std::uint8_t equip_mode = 1;
    friend bool operator==(const HeroTemplate&, const HeroTemplate&) = default;
};

// The description of a hero rune: its item's name and creature with its template's values.
struct HeroCard {
    std::string name;
    std::array<std::int16_t, kHeroAttributes> attributes{};
    std::uint8_t flags = 0;
    std::uint16_t creature = 0;
    std::uint16_t scaling = 0;
    std::array<HeroSkill, kHeroTemplateSkills> skills{};  // unused entries are (255, 255, 255)
    std::uint8_t level = 0;
    std::uint8_t head = 0;
    std::uint8_t status = 0;
    friend bool operator==(const HeroCard&, const HeroCard&) = default;
};

class HeroRuneTables {
  public:
    std::map<std::uint16_t, HeroRuneItem> rune_items;
    std::map<std::uint16_t, std::uint16_t> rune_changes;  // ItemType1 2 -> its ItemType1 3 form
    std::map<std::uint16_t, std::uint16_t> rune_origins;  // ItemType1 3 -> the first rune leading to it
    std::map<std::uint16_t, HeroTemplate> hero_templates;

    static HeroRuneTables build(const GameData& data);

    const HeroRuneItem* item(std::uint16_t item) const;
    // The hero template of a creature (`template` itself is a C++ keyword).
    const HeroTemplate* template_for(std::uint16_t creature) const;
    std::optional<std::uint16_t> changed_item(std::uint16_t item) const;
    // The card of a hero rune (ItemType2 0), through its changed form when that is a rune item.
    std::optional<HeroCard> row_via_index(std::uint16_t item) const;
};

// The hero slots of a player's rune board: rune item ids, 0 for an empty slot.
inline constexpr std::size_t kRuneHeroSlots = 6;
using RuneHeroSlots = std::array<std::uint16_t, kRuneHeroSlots>;

// The rune of that kind (ItemType2) a player has placed; none without tables or a board.
std::optional<std::uint16_t> rune_of_kind(const HeroRuneTables* tables, const RuneHeroSlots* board,
                                          std::uint8_t kind);

struct RuneSlot {
    bool ok = false;
    std::uint8_t slot = 0;
    friend bool operator==(const RuneSlot&, const RuneSlot&) = default;
};
// Where a rune of that kind goes on a player's board: kinds 0 to 6 by a fixed table, larger
// kinds in the slot of a rune of the same kind, else the first free slot.
RuneSlot rune_slot_for_kind(const HeroRuneTables* tables, const RuneHeroSlots* board, std::uint8_t kind);

}  // namespace ks::game
