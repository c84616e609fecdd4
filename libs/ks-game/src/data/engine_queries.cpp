// Read-only queries on the EngineIdMap: forward and reverse engine-id translations, race,
// monument and rune-race lookups, default heroes and level scaling.
//
// Every translation falls back to its input. Reverse translations only apply to a race that
// borrows another race's behaviour; a base race uses the engine ids as its own.
#include "ks/game/data/engine_ids.hpp"

#include <iterator>

namespace ks::game {
namespace {

// The races of the built-in monument objects 771..776.
constexpr std::uint8_t kBuiltinMonumentRaces[] = {1, 2, 3, 6, 5, 4};
constexpr std::uint16_t kFirstMonument = 771;

template <typename Map, typename Key>
auto value_or(const Map& map, const Key& key, typename Map::mapped_type fallback) {
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

}  // namespace

std::uint8_t EngineIdMap::race_byte(std::uint8_t race) const {
    const auto it = races.find(race);
    return (it != races.end() && it->second.engine_race != 0) ? it->second.engine_race : race;
}

std::uint8_t EngineIdMap::engine_id_u8(std::uint8_t building) const {
    return value_or(engine_buildings, building, building);
}

std::uint16_t EngineIdMap::engine_id_u16(std::uint16_t unit) const {
    return value_or(engine_units, unit, unit);
}

std::uint16_t EngineIdMap::engine_upgrade_id(std::uint16_t upgrade) const {
    return value_or(engine_upgrades, upgrade, upgrade);
}

bool EngineIdMap::has_distinct_engine_race(std::uint8_t race) const {
    const auto it = races.find(race);
    return it != races.end() && it->second.engine_race != 0 && it->second.engine_race != race;
}

std::uint8_t EngineIdMap::race_entry(std::uint8_t race, std::uint8_t engine_building) const {
    if (!has_distinct_engine_race(race)) return engine_building;
    for (const auto& [id, entry] : buildings) {
        if (entry.race != race) continue;
        const auto it = engine_buildings.find(id);
        if (it != engine_buildings.end() && it->second == engine_building) return id;
    }
    return engine_building;
}

std::uint16_t EngineIdMap::race_unit(std::uint8_t race, std::uint16_t engine_unit) const {
    if (!has_distinct_engine_race(race)) return engine_unit;
    for (const auto& [unit, engine] : engine_units) {
        if (engine != engine_unit) continue;
        const auto it = unit_races.find(unit);
        if (it != unit_races.end() && it->second == race) return unit;
    }
    return engine_unit;
}

std::uint16_t EngineIdMap::race_lookup(std::uint8_t race, std::uint16_t engine_upgrade) const {
    if (!has_distinct_engine_race(race)) return engine_upgrade;
    for (const auto& [upgrade, engine] : engine_upgrades) {
        if (engine != engine_upgrade) continue;
        const auto u = upgrades.find(upgrade);
        if (u == upgrades.end()) continue;
        const auto b = buildings.find(u->second.building);
        if (b == buildings.end()) continue;
        if (b->second.race == race) return upgrade;
    }
    return engine_upgrade;
}

std::optional<std::uint8_t> EngineIdMap::monument_owner(std::uint16_t object) const {
    for (const auto& [key, entry] : races)
        if (entry.monument_object == object && entry.race != 0) return entry.race;
    if (object >= kFirstMonument && object < kFirstMonument + std::size(kBuiltinMonumentRaces))
        return kBuiltinMonumentRaces[object - kFirstMonument];
    return std::nullopt;
}

std::uint16_t EngineIdMap::engine_monument(std::uint16_t object) const {
    const auto race = monument_owner(object);
    if (!race) return object;
    const auto entry = races.find(*race);
    if (entry == races.end() || entry->second.engine_race == 0 || entry->second.engine_race == *race)
        return object;
    const auto engine = races.find(entry->second.engine_race);
    return engine == races.end() ? object : engine->second.monument_object;
}

std::uint8_t EngineIdMap::race_flag(std::uint8_t rune_race) const {
    for (const auto& [key, entry] : races) {
        if (entry.rune_race != rune_race || entry.race == 0 || entry.engine_race == entry.race) continue;
        const auto engine = races.find(entry.engine_race);
        return engine == races.end() ? rune_race : engine->second.rune_race;
    }
    return rune_race;
}

std::optional<RaceInfo> EngineIdMap::race_info(std::uint8_t race) const {
    if (race == 0) return std::nullopt;
    const auto it = races.find(race);
    if (it == races.end()) return std::nullopt;
    RaceInfo info;
    for (const auto& [id, entry] : buildings)
        if (entry.race == race) info.buildings.push_back(id);
    if (const auto hero = race_heroes.find(race); hero != race_heroes.end()) info.default_hero = hero->second;
    const RaceEntry& e = it->second;
    info.monument_object = e.monument_object;
    info.race = e.race;
    info.head_small = e.head_small;
    info.head_medium = e.head_medium;
    info.head_large = e.head_large;
    info.rune_race = e.rune_race;
    info.engine_race = e.engine_race;
    return info;
}

std::optional<RaceHeads> EngineIdMap::race_heads(std::uint8_t race) const {
    const auto it = races.find(race);
    if (it == races.end()) return std::nullopt;
    return RaceHeads{it->second.head_small, it->second.head_medium, it->second.head_large};
}

std::uint32_t EngineIdMap::scale_health(std::uint16_t value, std::uint8_t level) const {
    const std::uint32_t factor = value_or(level_health, level, std::uint16_t{100});
    return static_cast<std::uint32_t>(value) * factor / 100;
}

std::uint16_t EngineIdMap::hero_creature(std::uint8_t race) const {
    return value_or(race_heroes, race, kFallbackHeroCreature);
}

std::optional<std::uint8_t> EngineIdMap::slot_holds(std::uint16_t creature, std::uint8_t race) const {
    if (const auto it = race_heroes.find(race); it != race_heroes.end() && it->second == creature)
        return race;
    const auto it = creature_levels.find(creature);
    if (it == creature_levels.end()) return std::nullopt;
    return it->second.race;
}

std::optional<std::uint8_t> EngineIdMap::monument_race(std::uint16_t object) const {
    return monument_owner(object);
}

std::optional<RaceEntry> EngineIdMap::race_record(std::uint8_t race) const {
    const auto it = races.find(race);
    if (it == races.end()) return std::nullopt;
    return it->second;
}

}  // namespace ks::game
