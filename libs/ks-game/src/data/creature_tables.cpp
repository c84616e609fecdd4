// The creature, object, terrain, race-flag, default-hero and level-health tables of the
// EngineIdMap.
//
// A race's default hero comes from the hero rune items (ItemType1 2): each rune item group
// (its ItemType2) is given to the race most of its creatures belong to (lower race on a tie),
// and each race keeps the lowest-level creature among the rune items of its groups (lower
// item id on a tie). So the hero's race is its group's majority race, not always its own.
#include <algorithm>
#include <limits>

#include "engine_id_build.hpp"

namespace ks::game::engine_build {
namespace {

struct StatColumn {
    const char* name;
    std::size_t index;
};
constexpr StatColumn kStatColumns[] = {
    {"Agility", 1},          {"Charisma", 2},          {"Dexterity", 3},
    {"Intelligence", 5},     {"Stamina", 7},           {"Strength", 8},
    {"Wisdom", 9},           {"ResistFire", 10},       {"ResistIce", 11},
    {"ResistMindMagic", 12}, {"ResistBlackMagic", 13}, {"WalkSpeed", 14},
    {"FightSpeed", 15},      {"CastSpeed", 16},
};

constexpr std::uint8_t kRaceFlagBit = 0x04;

}  // namespace

void terrain(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kTerrainTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        const auto id = row.get_u16("ID");
        if (!id) continue;
        map.terrain[*id] = {row.get_u8("BlockValue").value_or(0), row.get_u8("CultivationFlags").value_or(0)};
    }
}

void flagged_races(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kRaceValuesTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        // In this table the CreoID column holds the race id.
        const auto race = row.get_u8("CreoID");
        const auto flags = row.get_u8("Flags");
        if (race && flags && (*flags & kRaceFlagBit) != 0) map.flagged_races.insert(*race);
    }
}

void creatures(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kCreatureParametersTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        const auto id = row.get_u16("CreoID");
        if (!id) continue;
        map.creature_cast_times[*id] = row.get_u32("CastTime").value_or(0);
        CreatureStats stats{};
        for (const auto& column : kStatColumns) {
            const auto value = row.get_u16(column.name);
            const auto as_signed = static_cast<std::int16_t>(value.value_or(0));
            stats[column.index] = as_signed > 0 ? as_signed : std::int16_t{0};
        }
        map.creature_stats[*id] = stats;
        CreatureLevel level;
        const auto raw_level = row.get_u16("Level");
        level.level = raw_level ? static_cast<std::uint8_t>(std::min<std::uint16_t>(*raw_level, 255)) : 1;
        level.race = row.get_u8("Race").value_or(0);
        map.creature_levels[*id] = level;
    }
}

void objects(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kObjectsTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        const auto id = row.get_u16("ObjectID");
        const auto amount = row.get_u16("ResourceAmount");
        if (id && amount) map.object_resources[*id] = *amount;
    }
}

void race_heroes(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kItemsTable);
    if (!t) return;
    struct Rune {
        std::uint16_t item;
        std::uint8_t group;
        std::uint16_t creature;
    };
    std::vector<Rune> runes;
    for (const auto& row : t->rows) {
        const auto type1 = row.get_u8("ItemType1");
        const auto group = row.get_u8("ItemType2");
        const auto creature = row.get_u16("CreoID");
        const auto item = row.get_u16("ItemID");
        if (!type1 || *type1 != 2 || !group || *group == 0 || !creature || *creature == 0 || !item) continue;
        runes.push_back({*item, *group, *creature});
    }
    // (group, race) -> count of rune items whose creature is of that race.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint32_t> counts;
    for (const auto& r : runes) {
        const auto it = map.creature_levels.find(r.creature);
        if (it != map.creature_levels.end()) ++counts[{r.group, it->second.race}];
    }
    // Ascending (group, race) order: a strictly higher count replaces, so ties keep the lower race.
    std::map<std::uint8_t, std::pair<std::uint8_t, std::uint32_t>> group_race;
    for (const auto& [key, count] : counts) {
        auto [it, fresh] = group_race.try_emplace(key.first, key.second, count);
        if (!fresh && count > it->second.second) it->second = {key.second, count};
    }
    struct Best {
        std::uint8_t level;
        std::uint16_t item;
        std::uint16_t creature;
    };
    std::map<std::uint8_t, Best> best;
    for (const auto& r : runes) {
        const auto g = group_race.find(r.group);
        if (g == group_race.end()) continue;
        const auto c = map.creature_levels.find(r.creature);
        if (c == map.creature_levels.end()) continue;
        const Best candidate{c->second.level, r.item, r.creature};
        auto [it, fresh] = best.try_emplace(g->second.first, candidate);
        if (fresh) continue;
        if (candidate.level < it->second.level ||
            (candidate.level == it->second.level && candidate.item < it->second.item))
            it->second = candidate;
    }
    for (const auto& [race, b] : best) map.race_heroes[race] = b.creature;
}

void level_health(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kXpTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        const auto level = row.get_u8("Level");
        const auto factor = row.get_u16("HealthFactor");
        if (level && factor) map.level_health[*level] = *factor;
    }
}

}  // namespace ks::game::engine_build
