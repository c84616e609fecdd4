// Building the figure tables from the game data, and their plain lookups.
//
// The tables are read in a fixed order so that later rows replace earlier ones predictably:
// item tables, level factors, item type flags, item modifiers, weapon rows, weapon types,
// race flags, then the creatures (kept only while the units are read), the units, their
// equipment (after the units, so a replaced unit gets every equipment row of its id) and the
// merchant units. Column names are the game data's own; the stat columns are named after the
// stat kinds.
#include <algorithm>
#include <string_view>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/data/spells.hpp"

namespace ks::game {
namespace {

// The game-data column of every stat kind, in StatKind order.
constexpr std::string_view kStatColumns[kStatCount] = {
    "AC",        "Agility",    "Charisma", "Dexterity",  "Life",      "Intelligence",    "Mana",
    "Stamina",   "Strength",   "Wisdom",   "ResistFire", "ResistIce", "ResistMindMagic", "ResistBlackMagic",
    "WalkSpeed", "FightSpeed", "CastSpeed"};

// The creature columns a unit takes: every stat kind but AC, Life and Mana.
bool creature_stat(std::size_t kind) {
    const auto k = static_cast<StatKind>(kind);
    return k != StatKind::AC && k != StatKind::Life && k != StatKind::Mana;
}

struct Creature {
    std::array<std::uint16_t, kStatCount> stats{};
    std::uint16_t scaling = 0;
    std::uint16_t head = 0;
    std::uint8_t level = 0;
    std::uint8_t race = 0;
    std::uint8_t flags = 0;
};

template <class F>
void each_row(const GameData& data, std::uint16_t id, F&& f) {
    if (const GameTable* t = data.table(id))
        for (const GameRow& row : t->rows) f(row);
}

void read_level_factors(const GameData& data, FigureTables& t) {
    each_row(data, kXpTable, [&](const GameRow& row) {
        const auto level = row.get_u8("Level");
        if (!level) return;
        t.level_factors[*level] = {
            row.get_u16("HealthFactor").value_or(0), row.get_u16("ManaFactor").value_or(0),
            row.get_u16("WeaponFactor").value_or(0), row.get_u8("BaseStatMax").value_or(0)};
    });
}

void read_item_records(const GameData& data, FigureTables& t) {
    each_row(data, kItemsTable, [&](const GameRow& row) {
        const auto id = row.get_u16("ItemID");
        if (!id) return;
        const auto type2 = row.get_u8("ItemType2");
        ItemStats& s = t.item_records[*id];
        s.type12 = type2 && *type2 == 12 ? 1 : 0;
        s.type7 = type2 && *type2 == 7 ? 1 : 0;
    });
    each_row(data, kItemStatsTable, [&](const GameRow& row) {
        const auto id = row.get_u16("ItemID");
        if (!id) return;
        ItemStats& s = t.item_records[*id];
        for (std::size_t k = 0; k < kStatCount; ++k)
            s.modifiers[k] = static_cast<std::int16_t>(row.get_u16(kStatColumns[k]).value_or(0));
    });
    each_row(data, kItemWeaponTable, [&](const GameRow& row) {
        const auto id = row.get_u16("ItemID");
        if (!id) return;
        ItemStats& s = t.item_records[*id];
        s.weapon = 1;
        s.damage_min = row.get_u16("DamageMin").value_or(0);
        s.damage_max = row.get_u16("DamageMax").value_or(0);
        s.range_min = row.get_u16("RangeMin").value_or(0);
        s.range_max = row.get_u16("RangeMax").value_or(0);
        s.speed = row.get_u16("Speed").value_or(0);
        s.weapon_type = row.get_u16("WeaponType").value_or(0);
        s.material = row.get_u16("WeaponMaterial").value_or(0);
    });
}

void read_small_tables(const GameData& data, FigureTables& t) {
    each_row(data, kWeaponTypesTable, [&](const GameRow& row) {
        if (const auto id = row.get_u16("ID")) t.weapon_sharpness[*id] = row.get_u8("Sharpness").value_or(0);
    });
    // In this table the CreoID column holds the race id.
    each_row(data, kRaceValuesTable, [&](const GameRow& row) {
        if (const auto race = row.get_u8("CreoID")) t.race_flags[*race] = row.get_u8("Flags").value_or(0);
    });
}

std::map<std::uint16_t, Creature> read_creatures(const GameData& data) {
    std::map<std::uint16_t, Creature> creatures;
    each_row(data, kCreatureParametersTable, [&](const GameRow& row) {
        const auto id = row.get_u16("CreoID");
        if (!id) return;
        Creature c;
        for (std::size_t k = 0; k < kStatCount; ++k)
            if (creature_stat(k)) c.stats[k] = row.get_u16(kStatColumns[k]).value_or(0);
        c.level = static_cast<std::uint8_t>(std::min<std::uint16_t>(row.get_u16("Level").value_or(0), 255));
        c.race = row.get_u8("Race").value_or(0);
        c.flags = row.get_u8("Flags").value_or(0);
        c.scaling = row.get_u16("Scaling").value_or(0);
        c.head = row.get_u16("Head").value_or(0);
        creatures[*id] = c;
    });
    return creatures;
}

void read_units(const GameData& data, FigureTables& t) {
    const std::map<std::uint16_t, Creature> creatures = read_creatures(data);
    each_row(data, kUnitsTable, [&](const GameRow& row) {
        const auto unit = row.get_u16("UnitID");
        const auto creature_id = row.get_u16("CreoID");
        if (!unit || !creature_id) return;
        Creature c;  // a unit without a creature (CreoID 0) takes all-zero creature data
        if (*creature_id != 0) {
            const auto it = creatures.find(*creature_id);
            if (it == creatures.end()) return;
            c = it->second;
        }
        UnitRecord r;
        r.unit_id = *unit;
        r.creature_id = *creature_id;
        r.scaling = c.scaling;
        r.head = c.head;
        r.ac_base = row.get_u16("ACBase").value_or(0);
        r.stats = c.stats;
        r.level = c.level;
        r.race = c.race;
        r.flags = c.flags;
        r.unit_type = row.get_u8("Type").value_or(0);
        t.unit_records[*unit] = std::move(r);
    });
    each_row(data, kUnitEquipmentTable, [&](const GameRow& row) {
        const auto unit = row.get_u16("UnitID");
        const auto slot = row.get_u8("SlotType");
        const auto item = row.get_u16("ItemID");
        if (!unit || !slot || !item) return;
        const auto it = t.unit_records.find(*unit);
        if (it != t.unit_records.end()) it->second.equipment.emplace_back(*slot, *item);
    });
    each_row(data, kMerchantsTable, [&](const GameRow& row) {
        if (const auto unit = row.get_u16("UnitID")) t.merchant_units.insert(*unit);
    });
}

template <class Map>
const typename Map::mapped_type* find_in(const Map& map, const typename Map::key_type& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

FigureTables FigureTables::build(const GameData& data) {
    FigureTables t;
    t.items = ItemTables::load(data);
    read_level_factors(data, t);
    read_item_records(data, t);
    read_small_tables(data, t);
    read_units(data, t);
    return t;
}

const UnitRecord* FigureTables::unit_record(std::uint16_t unit) const {
    return find_in(unit_records, unit);
}

const ItemStats* FigureTables::item_stats(std::uint16_t item) const {
    return find_in(item_records, item);
}

std::uint8_t FigureTables::sharpness(std::uint16_t weapon_type) const {
    const std::uint8_t* s = find_in(weapon_sharpness, weapon_type);
    return s ? *s : 0;
}

std::uint8_t FigureTables::start_stat_max() const {
    return factors(1).base_stat_max;
}

LevelFactors FigureTables::factors(std::uint8_t level) const {
    const LevelFactors* f = find_in(level_factors, level);
    return f ? *f : LevelFactors{};
}

}  // namespace ks::game
