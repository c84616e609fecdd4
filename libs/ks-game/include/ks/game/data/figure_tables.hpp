// FigureTables: the game tables that figure building and figure stats read, and the rules
// that turn a unit row or a character into a `FigureRecord` and keep its stats in step with
// its level and its equipment.
//
// The tables hold the units with their creature data and equipment, the combat data of
// items, the level factors, the sharpness of weapon types, the race flags and the merchant
// units, beside the four item tables. `FigureTables::build` never fails: missing tables and
// columns leave their parts empty or zero, rows lacking a required column are skipped.
//
// The builders (`figure_from_unit`, `figure_from_template`, `apply_bare_unit`) only compute
// a record; inserting it into a world's figure table is the caller's business. The stat
// rules (`update_max_health_mana`, `recompute_stats`, `equip_item`, `unequip_item`) change
// only the one record they are given.
//
// Threads: built once (possibly on the loading worker) and never changed afterwards; share it
// as `std::shared_ptr<const FigureTables>` and read it from any thread. The records passed to
// the stat rules belong to the caller (the world's thread for records of the figure table).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "ks/game/data/game_data.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/data/items.hpp"
#include "ks/game/world/figure_record.hpp"

namespace ks::game {

inline constexpr std::uint16_t kItemStatsTable = 2004;
inline constexpr std::uint16_t kItemWeaponTable = 2015;
inline constexpr std::uint16_t kUnitEquipmentTable = 2025;
inline constexpr std::uint16_t kWeaponTypesTable = 2063;

// Figure kinds the builders give.
inline constexpr std::uint8_t kUnitFigureKind = 11;
inline constexpr std::uint8_t kMerchantFigureKind = 17;
inline constexpr std::uint8_t kHeroFigureKind = 10;

// One equipment entry: (slot, item id). Slots above 15 are ignored wherever a list is applied.
using EquipEntry = std::pair<std::uint8_t, std::uint16_t>;

// One row of the units table with its creature's data and its equipment list.
struct UnitRecord {
    std::vector<EquipEntry> equipment;  // file order; repeated slots are kept
    std::uint16_t unit_id = 0;
    std::uint16_t creature_id = 0;
    std::uint16_t scaling = 0;
    std::uint16_t head = 0;
    std::uint16_t ac_base = 0;
    std::array<std::uint16_t, kStatCount> stats{};  // by StatKind; AC, Life and Mana 0
    std::uint8_t level = 0;
    std::uint8_t race = 0;
    std::uint8_t flags = 0;
    std::uint8_t unit_type = 0;
    friend bool operator==(const UnitRecord&, const UnitRecord&) = default;
};

// The combat data of one item. An entry may carry only its type flags, only modifiers or only
// weapon data.
struct ItemStats {
    std::uint16_t weapon = 0;  // 1 when the item has a weapon row
    std::uint16_t damage_min = 0;
    std::uint16_t damage_max = 0;
    std::uint16_t range_min = 0;
    std::uint16_t range_max = 0;
    std::uint16_t speed = 0;
    std::uint16_t weapon_type = 0;
    std::uint16_t material = 0;
    std::array<std::int16_t, kStatCount> modifiers{};  // by StatKind
    std::uint8_t type12 = 0;                           // ItemType2 is 12 (a shooting weapon)
    std::uint8_t type7 = 0;                            // ItemType2 is 7 (a thrown weapon)
    friend bool operator==(const ItemStats&, const ItemStats&) = default;
};

// The factors of one level; the three factors are percentages (100 changes nothing). A level
// without a row has all four 0.
struct LevelFactors {
    std::uint16_t health_factor = 0;
    std::uint16_t mana_factor = 0;
    std::uint16_t weapon_factor = 0;
    std::uint8_t base_stat_max = 0;
    friend bool operator==(const LevelFactors&, const LevelFactors&) = default;
};

// A figure's attack values with one weapon.
struct WeaponValues {
    std::uint16_t damage_min = 0;
    std::uint16_t damage_max = 0;
    std::uint16_t range_min = 0;
    std::uint16_t range_max = 0;
    std::uint16_t speed = 0;
    std::uint16_t weapon_type = 0;
    std::uint16_t material = 0;
    friend bool operator==(const WeaponValues&, const WeaponValues&) = default;
};

// Damage 1 to 4, range 1 to 1, speed 100, weapon type 2, material 2.
inline constexpr WeaponValues kUnarmedWeapon{1, 4, 1, 1, 100, 2, 2};

// The record's melee block (the hand weapon of slot 1) and ranged block (slot 3) as values.
WeaponValues main_weapon(const FigureRecord& figure);
WeaponValues second_weapon(const FigureRecord& figure);
void set_main_weapon(FigureRecord& figure, const WeaponValues& values);
void set_second_weapon(FigureRecord& figure, const WeaponValues& values);

// The long rule of maximum life for a level above 30: computed in signed 64-bit arithmetic
// and clamped to the range of the stat's base field.
std::int16_t long_rule_life(std::uint8_t level, std::uint16_t health_factor, std::uint16_t stamina);

struct FigureTables {
    ItemTables items;  // the four item tables: items, requirements, sets, changes
    std::map<std::uint16_t, UnitRecord> unit_records;
    std::map<std::uint16_t, ItemStats> item_records;
    std::map<std::uint8_t, LevelFactors> level_factors;
    std::map<std::uint16_t, std::uint8_t> weapon_sharpness;
    std::map<std::uint8_t, std::uint8_t> race_flags;
    std::set<std::uint16_t> merchant_units;

    static FigureTables build(const GameData& data);

    // ---- lookups (figure_tables.cpp)
    const UnitRecord* unit_record(std::uint16_t unit) const;
    const ItemStats* item_stats(std::uint16_t item) const;
    // The Sharpness of a weapon type; 0 without a row.
    std::uint8_t sharpness(std::uint16_t weapon_type) const;
    // The BaseStatMax of level 1; 0 without a level-1 row.
    std::uint8_t start_stat_max() const;
    // The factors of a level; all 0 without a row.
    LevelFactors factors(std::uint8_t level) const;

    // ---- stat rules (figure_stats.cpp)
    // Sets the base of Life and Mana from the level factors; `long_rule` applies the rule
    // for levels above 30 to Life. The spent amounts are not touched.
    void update_max_health_mana(FigureRecord& figure, bool long_rule) const;
    // Sets both weapon blocks and the second-weapon flags from slots 1 and 3; with
    // `level_scaling` the damages are scaled by the level's WeaponFactor.
    void recompute_stats(FigureRecord& figure, bool level_scaling) const;
    void recompute_stats_scaled(FigureRecord& figure) const { recompute_stats(figure, true); }
    // Puts the item into the slot (0 empties it) and returns the item that was there; a slot
    // above 15 changes nothing and returns 0. Either way the set effect, the maxima, the
    // spent amounts (kept in proportion) and the attack values are computed again.
    std::uint16_t equip_item(FigureRecord& figure, std::uint8_t slot, std::uint16_t item) const;
    std::uint16_t unequip_item(FigureRecord& figure, std::uint8_t slot) const;
    // The item-set effect of the record's 16 slots.
    std::uint8_t set_effect(const FigureRecord& figure) const;
    // Fills slots from a list in order, adding each item's modifiers to the bonuses.
    void fill_equipment(FigureRecord& figure, std::span<const EquipEntry> equipment) const;

    // ---- builders (figure_build.cpp)
    // A new figure of a unit at (x, y); none when the unit has no record or no creature.
    std::optional<FigureRecord> figure_from_unit(std::uint16_t unit, std::uint16_t x, std::uint16_t y,
                                                 std::uint16_t party, std::uint32_t npc) const;
    // A hero from a character and its equipment list; always succeeds.
    FigureRecord figure_from_template(const CharacterRecord& character, std::span<const EquipEntry> equipment,
                                      std::uint16_t x, std::uint16_t y) const;
    // Gives an existing record the data of a unit without a creature; false, with the record
    // untouched, when the unit has no record or has a creature.
    bool apply_bare_unit(FigureRecord& figure, std::uint16_t unit) const;
    // True exactly when figure_from_unit would build the unit.
    bool unit_has_creature(std::uint16_t unit) const;
};

}  // namespace ks::game
