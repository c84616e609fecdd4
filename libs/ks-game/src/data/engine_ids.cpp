// The race table, the engine-id tables and the build order of the EngineIdMap.
//
// The six base races are present before any row is read; extension rows replace a race's
// entry whole. Base races (below 7) are always their own engine race; an added race may name
// one of the six or none. The engine-id rows map added buildings, units and upgrades to the
// base id they borrow; a row mapping an id to 0 or to itself is meaningless and skipped.
#include "ks/game/data/engine_ids.hpp"

#include "engine_id_build.hpp"

namespace ks::game {

const std::array<RaceEntry, 6>& EngineIdMap::builtin_races() {
    // monument, race, heads small/medium/large, rune race, engine race
    static const std::array<RaceEntry, 6> races = {{
        {771, 1, 2, 1, 3, 1, 1},
        {772, 2, 41, 42, 43, 3, 2},
        {773, 3, 20, 21, 22, 2, 3},
        {776, 4, 73, 74, 76, 5, 4},
        {775, 5, 58, 59, 60, 4, 5},
        {774, 6, 85, 86, 87, 6, 6},
    }};
    return races;
}

namespace engine_build {
namespace {

void read_race_rows(const GameTable* table, EngineIdMap& map) {
    if (!table) return;
    for (const auto& row : table->rows) {
        const auto race = row.get_u8("Race");
        if (!race || *race == 0) continue;
        RaceEntry e;
        e.race = *race;
        e.head_small = row.get_u8("HeadSmall").value_or(0);
        e.head_medium = row.get_u8("HeadMedium").value_or(0);
        e.head_large = row.get_u8("HeadLarge").value_or(0);
        e.rune_race = row.get_u8("RuneRace").value_or(0);
        e.monument_object = row.get_u16("MonumentObject").value_or(0);
        if (*race < 7) {
            e.engine_race = *race;
        } else {
            const auto engine = row.get_u8("EngineRace");
            e.engine_race = (engine && *engine >= 1 && *engine <= 6) ? *engine : 0;
        }
        map.races[*race] = e;
    }
}

}  // namespace

void races(const GameData& data, EngineIdMap& map) {
    for (const auto& e : EngineIdMap::builtin_races()) map.races[e.race] = e;
    read_race_rows(data.table(kRaceExtensionOldTable), map);
    read_race_rows(data.table(kRaceExtensionTable), map);
}

void engine_ids(const GameData& data, EngineIdMap& map) {
    if (const GameTable* t = data.table(kBuildingExtensionTable)) {
        for (const auto& row : t->rows) {
            const auto building = row.get_u16("BuildingID");
            const auto engine = row.get_u16("EngineBuilding");
            if (!building || !engine) continue;
            const auto b = static_cast<std::uint8_t>(*building);
            const auto e = static_cast<std::uint8_t>(*engine);
            if (b == 0 || e == 0) continue;
            map.engine_buildings[b] = e;
        }
    }
    if (const GameTable* t = data.table(kUnitExtensionTable)) {
        for (const auto& row : t->rows) {
            const auto unit = row.get_u16("UnitID");
            const auto engine = row.get_u16("EngineUnit");
            if (!unit || !engine || *unit == 0 || *engine == 0 || *unit == *engine) continue;
            map.engine_units[*unit] = *engine;
            if (const auto race = row.get_u8("Race"); race && *race != 0) map.unit_races[*unit] = *race;
        }
    }
    if (const GameTable* t = data.table(kUpgradeExtensionTable)) {
        for (const auto& row : t->rows) {
            const auto upgrade = row.get_u16("UpgradeID");
            const auto engine = row.get_u16("EngineUpgrade");
            if (!upgrade || !engine || *upgrade == 0 || *engine == 0 || *upgrade == *engine) continue;
            map.engine_upgrades[*upgrade] = *engine;
        }
    }
}

}  // namespace engine_build

EngineIdMap EngineIdMap::build(const GameData& data) {
    EngineIdMap map;
    engine_build::races(data, map);
    engine_build::engine_ids(data, map);
    engine_build::buildings(data, map);
    engine_build::army_units(data, map);
    engine_build::terrain(data, map);
    engine_build::flagged_races(data, map);
    engine_build::creatures(data, map);
    engine_build::objects(data, map);
    engine_build::race_heroes(data, map);
    engine_build::upgrades(data, map);
    engine_build::level_health(data, map);
    PlanTables plans = plan_tables(data, [&map](std::uint8_t building) -> std::optional<std::uint8_t> {
        const auto it = map.buildings.find(building);
        if (it == map.buildings.end()) return std::nullopt;
        return it->second.race;
    });
    map.plan_items = std::move(plans.plan_items);
    map.building_plans = std::move(plans.building_plans);
    map.unit_plans = std::move(plans.unit_plans);
    map.race_plan_kinds = std::move(plans.race_plan_kinds);
    return map;
}

}  // namespace ks::game
