// Building the item rule tables.
//
// Six working tables are read first (changes, requirements, effect spells, referenced spells,
// spell lines, line availability); one walk over the items then fills the requirement and
// availability tables, and one walk over the changes in ascending item id the sources, so
// that of several items changing into one the highest item id remains.
#include "ks/game/data/item_rules.hpp"

#include "ks/game/data/engine_ids.hpp"

namespace ks::game {
namespace {

constexpr std::uint8_t kSpellItemType = 5;
constexpr std::uint8_t kLevelledItemType = 11;

struct Working {
    std::map<std::uint16_t, std::uint16_t> changes;
    std::map<std::uint16_t, std::vector<SkillTriple>> requirements;
    std::map<std::uint16_t, std::uint16_t> effect_spells;
    std::map<std::uint16_t, std::uint16_t> referenced_spells;
    std::map<std::uint16_t, std::uint16_t> spell_lines;
    std::map<std::uint16_t, std::uint8_t> line_availability;
};

// Calls `use` for every row of the table, if the table is present.
template <typename F>
void each_row(const GameData& data, std::uint16_t id, F use) {
    if (const GameTable* t = data.table(id))
        for (const auto& row : t->rows) use(row);
}

Working read_working(const GameData& data) {
    Working w;
    each_row(data, kItemChangesTable, [&](const GameRow& row) {
        const auto item = row.get_u16("ItemID");
        const auto to = row.get_u16("NewItemID");
        if (item && to) w.changes[*item] = *to;
    });
    each_row(data, kItemRequirementsTable, [&](const GameRow& row) {
        const auto item = row.get_u16("ItemID");
        if (!item) return;
        w.requirements[*item].push_back({row.get_u8("SkillMajorID").value_or(0),
                                         row.get_u8("SkillMinorID").value_or(0),
                                         row.get_u8("SkillLevel").value_or(0)});
    });
    each_row(data, kItemEffectsTable, [&](const GameRow& row) {
        const auto count = row.get_u8("Count");
        const auto item = row.get_u16("ItemID");
        const auto spell = row.get_u16("SpellID");
        if (count && *count == 1 && item && spell) w.effect_spells.try_emplace(*item, *spell);
    });
    each_row(data, kItemSpellTable, [&](const GameRow& row) {
        const auto item = row.get_u16("ItemID");
        const auto spell = row.get_u16("SpellID");
        if (item && spell) w.referenced_spells[*item] = *spell;
    });
    each_row(data, kSpellsTable, [&](const GameRow& row) {
        const auto spell = row.get_u16("SpellID");
        const auto line = row.get_u16("SpellLine");
        if (spell && line) w.spell_lines[*spell] = *line;
    });
    each_row(data, kSpellLinesTable, [&](const GameRow& row) {
        const auto line = row.get_u16("SpellLineID");
        if (line) w.line_availability[*line] = row.get_u8("Availability").value_or(0);
    });
    return w;
}

template <typename Map>
const typename Map::mapped_type* find_in(const Map& map, const typename Map::key_type& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

ItemRuleTables ItemRuleTables::build(const GameData& data) {
    const Working w = read_working(data);
    ItemRuleTables out;
    each_row(data, kItemsTable, [&](const GameRow& row) {
        const auto item = row.get_u16("ItemID");
        const auto type1 = row.get_u8("ItemType1");
        if (!item || !type1) return;
        const auto* requirements = find_in(w.requirements, *item);
        if (*type1 == kSpellItemType) {
            out.spell_item_requirements[*item] = requirements ? *requirements : std::vector<SkillTriple>{};
            const auto* effect = find_in(w.effect_spells, *item);
            const auto* spell = (effect && *effect != 0) ? effect : find_in(w.referenced_spells, *item);
            if (!spell) return;
            const auto* line = find_in(w.spell_lines, *spell);
            if (!line) return;
            const auto* availability = find_in(w.line_availability, *line);
            if (!availability) return;
            out.spell_item_availability[*item] = *availability;
        } else if (*type1 == kLevelledItemType) {
            out.requirement_levels[*item] =
                (requirements && requirements->size() == 1) ? requirements->front().level : 0;
        }
    });
    for (const auto& [item, to] : w.changes)
        if (out.spell_item_requirements.count(to)) out.spell_item_sources[to] = item;
    return out;
}

}  // namespace ks::game
