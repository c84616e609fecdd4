// EngineIdMap: the read-only world-side tables built once from the game data.
//
// The simulation knows the six base races (1 to 6), their buildings, units, upgrades and
// monuments by id. A data set may add races whose buildings, units and upgrades borrow the
// behaviour of base ones; this block records, per race, its monument, heads, rune race and
// engine race, and for added buildings, units and upgrades the base id they take their
// behaviour from. Beside those it carries the production tables (buildings, army units,
// upgrades, plans) and the creature, object, terrain, default-hero and level-health tables.
//
// `EngineIdMap::build` never fails: missing tables stay empty (the races keep their built-in
// entries) and rows lacking a required column are skipped. Every translation falls back to
// its input, so an id the tables do not mention is its own engine id.
//
// Threads: built once (possibly on the loading worker), never changed afterwards; share it as
// `std::shared_ptr<const EngineIdMap>` and read it from any thread without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ks/game/data/building_kinds.hpp"
#include "ks/game/data/buildings.hpp"
#include "ks/game/data/game_data.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/data/spells.hpp"

namespace ks::game {

class World;

inline constexpr std::uint16_t kArmyUnitBuildingsTable = 2001;
inline constexpr std::uint16_t kCreatureParametersTable = 2005;
inline constexpr std::uint16_t kCreatureSkillsTable = 2006;
inline constexpr std::uint16_t kItemEffectsTable = 2014;
inline constexpr std::uint16_t kUnitsTable = 2024;
inline constexpr std::uint16_t kRaceExtensionOldTable = 2027;
inline constexpr std::uint16_t kArmyUnitResourceTable = 2028;
inline constexpr std::uint16_t kTerrainTable = 2032;
inline constexpr std::uint16_t kBuildingExtensionTable = 2033;
inline constexpr std::uint16_t kUnitExtensionTable = 2034;
inline constexpr std::uint16_t kUpgradeExtensionTable = 2035;
inline constexpr std::uint16_t kUpgradesTable = 2036;
inline constexpr std::uint16_t kRaceExtensionTable = 2037;
inline constexpr std::uint16_t kXpTable = 2048;
inline constexpr std::uint16_t kObjectsTable = 2050;
inline constexpr std::uint16_t kHeroSpellsTable = 2067;

// The creature id answered for a race without a default hero.
inline constexpr std::uint16_t kFallbackHeroCreature = 137;

struct RaceEntry {
    std::uint16_t monument_object = 0;
    std::uint8_t race = 0;
    std::uint8_t head_small = 0;
    std::uint8_t head_medium = 0;
    std::uint8_t head_large = 0;
    std::uint8_t rune_race = 0;
    std::uint8_t engine_race = 0;  // the base race whose behaviour applies; 0 for none
    friend bool operator==(const RaceEntry&, const RaceEntry&) = default;
};

struct BuildingEntry {
    std::uint8_t building = 0;
    std::uint8_t race = 0;
    std::uint8_t worker_places = 0;
    std::uint8_t max_workers = 0;
    std::uint16_t life_points = 0;
    std::uint16_t string_id = 0;
    std::uint16_t special_walk_job_duration = 0;
    std::uint16_t dependent_building = 0;
    std::vector<GoodAmount> costs;  // at most 5, the first cost rows
    friend bool operator==(const BuildingEntry&, const BuildingEntry&) = default;
};

struct ArmyUnitEntry {
    std::uint16_t unit = 0;
    std::uint16_t creature = 0;
    std::uint16_t string_id = 0;
    std::vector<GoodAmount> costs;
    std::vector<std::uint16_t> required_buildings;
    friend bool operator==(const ArmyUnitEntry&, const ArmyUnitEntry&) = default;
};

// How a unit is ordered at a building: the building type that makes it, its costs and its
// production time. Read from the units table's "ProductionBuilding" and "ProductionTime"
// columns (with the army unit costs) where a layout places them; the retail layout does not
// yet, so without them no unit has a production row.
struct UnitProduction {
    std::uint8_t building = 0;
    std::vector<GoodAmount> costs;
    std::uint32_t time = 0;
    friend bool operator==(const UnitProduction&, const UnitProduction&) = default;
};

struct UpgradeEntry {
    std::uint16_t upgrade = 0;
    std::uint8_t building = 0;  // the building that researches it
    std::uint16_t string_id = 0;
    std::uint16_t ui_ext_tt_id = 0;
    std::uint32_t production_time = 0;
    std::string mesh_name;
    std::vector<GoodAmount> costs;  // the non-zero resource columns in fixed order
    friend bool operator==(const UpgradeEntry&, const UpgradeEntry&) = default;
};

// Attribute values of a creature indexed by stat number (0, 4 and 6 stay 0).
using CreatureStats = std::array<std::int16_t, 17>;

struct CreatureLevel {
    std::uint8_t level = 0;
    std::uint8_t race = 0;
    friend bool operator==(const CreatureLevel&, const CreatureLevel&) = default;
};

struct TerrainEntry {
    std::uint8_t block_value = 0;
    std::uint8_t cultivation_flags = 0;
    friend bool operator==(const TerrainEntry&, const TerrainEntry&) = default;
};

// What `EngineIdMap::race_info` tells about a race.
struct RaceInfo {
    std::vector<std::uint8_t> buildings;  // ascending
    std::optional<std::uint16_t> default_hero;
    std::uint16_t monument_object = 0;
    std::uint8_t race = 0;
    std::uint8_t head_small = 0;
    std::uint8_t head_medium = 0;
    std::uint8_t head_large = 0;
    std::uint8_t rune_race = 0;
    std::uint8_t engine_race = 0;
    friend bool operator==(const RaceInfo&, const RaceInfo&) = default;
};

struct RaceHeads {
    std::uint8_t small = 0;
    std::uint8_t medium = 0;
    std::uint8_t large = 0;
    friend bool operator==(const RaceHeads&, const RaceHeads&) = default;
};

class EngineIdMap {
  public:
    std::map<std::uint16_t, PlanItem> plan_items;
    std::map<std::uint8_t, std::uint16_t> building_plans;
    std::map<std::uint16_t, std::uint16_t> unit_plans;
    std::map<std::uint8_t, std::uint8_t> race_plan_kinds;
    std::map<std::uint8_t, BuildingEntry> buildings;
    std::map<std::uint16_t, ArmyUnitEntry> army_units;
    std::map<std::uint16_t, UnitProduction> unit_production;
    std::map<std::uint16_t, std::uint32_t> creature_cast_times;
    std::map<std::uint16_t, CreatureLevel> creature_levels;
    std::map<std::uint16_t, CreatureStats> creature_stats;
    std::map<std::uint16_t, std::uint16_t> object_resources;
    std::map<std::uint8_t, std::uint16_t> race_heroes;
    std::set<std::uint8_t> flagged_races;
    std::map<std::uint16_t, std::uint16_t> unit_meat;
    // The Type (also named Rangedness) of each unit row: formations order their members by it,
    // keys below 51 near-range, 51 and above far-range. A unit without a row reads as 0.
    std::map<std::uint16_t, std::uint8_t> unit_types;
    std::map<std::uint16_t, TerrainEntry> terrain;
    std::map<std::uint16_t, UpgradeEntry> upgrades;
    std::map<std::uint8_t, std::uint16_t> level_health;
    std::map<std::uint8_t, RaceEntry> races;
    std::map<std::uint8_t, std::uint8_t> engine_buildings;
    std::map<std::uint16_t, std::uint16_t> engine_units;
    std::map<std::uint16_t, std::uint8_t> unit_races;
    std::map<std::uint16_t, std::uint16_t> engine_upgrades;
    // Races whose carcasses hunters leave alone, the goods lists by id (first byte of each
    // entry a good) and the race entries by id (second byte a race). Their game-data source is
    // not known yet: they stay empty.
    std::set<std::uint8_t> hunt_excluded_races;
    std::map<std::uint16_t, std::vector<std::array<std::uint8_t, 4>>> goods_lists;
    std::map<std::uint16_t, std::array<std::uint8_t, 2>> race_entries;

    // Builds every table from the game data, in dependency order. Never fails.
    static EngineIdMap build(const GameData& data);
    // The six built-in race entries.
    static const std::array<RaceEntry, 6>& builtin_races();

    // Forward translations: the engine id, else the input.
    std::uint8_t race_byte(std::uint8_t race) const;
    std::uint8_t engine_id_u8(std::uint8_t building) const;
    std::uint16_t engine_id_u16(std::uint16_t unit) const;
    std::uint16_t engine_upgrade_id(std::uint16_t upgrade) const;

    // Reverse translations: the race's own id standing for the engine id; the engine id when
    // the race has no distinct engine race or nothing matches.
    std::uint8_t race_entry(std::uint8_t race, std::uint8_t engine_building) const;
    std::uint16_t race_unit(std::uint8_t race, std::uint16_t engine_unit) const;
    std::uint16_t race_lookup(std::uint8_t race, std::uint16_t engine_upgrade) const;
    // True when the race has an entry whose engine race is non-zero and not the race itself.
    bool has_distinct_engine_race(std::uint8_t race) const;

    // The building ids (`party_buildings`) or unit ids (`party_units`) that the party's plan
    // items give for its race, each once, in the order of the party's items.
    std::vector<std::uint8_t> party_buildings(const World& world, std::uint16_t party, std::uint8_t race) const;
    std::vector<std::uint16_t> party_units(const World& world, std::uint16_t party, std::uint8_t race) const;

    // The engine race's monument object for a monument of a borrowing race, else the input.
    std::uint16_t engine_monument(std::uint16_t object) const;
    // The engine race's rune race for a borrowing race's rune race, else the input.
    std::uint8_t race_flag(std::uint8_t rune_race) const;
    std::optional<RaceInfo> race_info(std::uint8_t race) const;
    std::optional<RaceHeads> race_heads(std::uint8_t race) const;
    // value * the level's health factor / 100; a level without a factor leaves it unchanged.
    std::uint32_t scale_health(std::uint16_t value, std::uint8_t level) const;

    // The race's default hero creature, else 137.
    std::uint16_t hero_creature(std::uint8_t race) const;
    // The race when its default hero is this creature; else the creature's recorded race.
    std::optional<std::uint8_t> slot_holds(std::uint16_t creature, std::uint8_t race) const;
    // The race whose monument the object is (first non-zero race in ascending order), else the
    // built-in monuments 771..776, else none.
    std::optional<std::uint8_t> monument_race(std::uint16_t object) const;
    std::optional<RaceEntry> race_record(std::uint8_t race) const;
    // The race and size of a head id: the first race entry in race order whose small, medium or
    // large head it is; without tables the six built-in races answer (building_kinds.cpp).
    static std::optional<HeadRace> head_race(const EngineIdMap* tables, std::uint16_t head);

  private:
    // The monument's race by the table, else by the built-in monument ids.
    std::optional<std::uint8_t> monument_owner(std::uint16_t object) const;
};

}  // namespace ks::game
