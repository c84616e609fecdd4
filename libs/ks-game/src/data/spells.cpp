// Spell tables from the game data and the fixed spell rules.
#include "ks/game/data/spells.hpp"

#include "ks/game/world/figure_record.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ks::game {

SpellTables SpellTables::build(const GameData& data) {
    SpellTables t;
    if (const GameTable* spells = data.table(kSpellsTable)) {
        for (const auto& row : spells->rows) {
            auto id = row.get_u16("SpellID");
            if (!id) continue;
            SpellRecord r;
            r.spell_id = *id;
            r.line = row.get_u16("SpellLine").value_or(0);
            for (std::size_t i = 0; i < r.skill_req.size(); ++i) {
                r.skill_req[i].school = row.get_u8(fmt::format("SkillMajorID{}", i + 1)).value_or(0);
                r.skill_req[i].sub_school = row.get_u8(fmt::format("SkillMinorID{}", i + 1)).value_or(0);
                r.skill_req[i].level = row.get_u8(fmt::format("SkillLevel{}", i + 1)).value_or(0);
            }
            r.mana_usage = row.get_u16("ManaUsage").value_or(0);
            r.cast_time = row.get_u32("CastTime").value_or(0);
            r.recast_time = row.get_u32("RecastTime").value_or(0);
            r.range_min = row.get_u16("RangeMin").value_or(0);
            r.range_max = row.get_u16("RangeMax").value_or(0);
            r.faction = row.get_u8("Faction").value_or(0);
            r.target_type = row.get_u8("TargetType").value_or(0);
            for (std::size_t i = 0; i < r.params.size(); ++i)
                r.params[i] = row.get_u32(fmt::format("Params{}", i)).value_or(0);
            t.spells[*id] = r;
        }
    }
    if (const GameTable* lines = data.table(kSpellLinesTable)) {
        for (const auto& row : lines->rows) {
            auto id = row.get_u16("SpellLineID");
            if (!id) continue;
            t.lines[*id] = {*id, row.get_u8("Flags").value_or(0), row.get_u8("MagicBase").value_or(0),
                            row.get_u16("TextID").value_or(0), row.get_u8("Availability").value_or(0)};
        }
    }
    if (const GameTable* races = data.table(kRaceValuesTable)) {
        for (const auto& row : races->rows) {
            auto race = row.get_u8("CreoID");
            if (race) t.race_flags_[*race] = row.get_u8("Flags").value_or(0);
        }
    }
    if (const GameTable* refs = data.table(kItemSpellTable)) {
        for (const auto& row : refs->rows) {
            auto item = row.get_u16("ItemID");
            auto spell = row.get_u16("SpellID");
            if (item && spell) t.item_spells[*item] = *spell;
        }
    }
    return t;
}

const SpellRecord* SpellTables::spell(std::uint16_t id) const {
    auto it = spells.find(id);
    return it == spells.end() ? nullptr : &it->second;
}

const SpellLineRecord* SpellTables::line(std::uint16_t id) const {
    auto it = lines.find(id);
    return it == lines.end() ? nullptr : &it->second;
}

std::vector<std::uint16_t> SpellTables::spell_ids() const {
    std::vector<std::uint16_t> out;
    out.reserve(spells.size());
    for (const auto& kv : spells) out.push_back(kv.first);
    return out;
}

std::uint8_t SpellTables::race_flags(std::uint8_t race) const {
    auto it = race_flags_.find(race);
    return it == race_flags_.end() ? 0 : it->second;
}

std::optional<std::uint16_t> SpellTables::spell_of_item(std::uint16_t item) const {
    if (auto it = item_spells.find(item); it != item_spells.end()) return it->second;
    if (auto it = second_item_spells.find(item); it != second_item_spells.end()) return it->second;
    return std::nullopt;
}

std::vector<std::uint16_t> SpellTables::known_spell_ids(const std::vector<std::uint16_t>& ids) const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t id : ids)
        if (spells.count(id) != 0 || lines.count(id) != 0) out.push_back(id);
    return out;
}

bool self_cast_type(std::uint16_t type) {
    static constexpr std::uint16_t kListed[] = {88,  89,  91,  94,  95,  97,  98,  102, 103, 104,
                                                107, 110, 111, 113, 114, 115, 127, 129, 131, 192};
    if ((type >= 148 && type <= 158) || (type >= 220 && type <= 222)) return true;
    return std::find(std::begin(kListed), std::end(kListed), type) != std::end(kListed);
}

std::map<std::uint16_t, std::uint16_t> SpellTables::known_line_jobs() {
    return {
        {87, 10},   {199, 157}, {233, 157},  // line 87: a job without parameters; the mutations
        // hypnotize, confuse, roots and feet of clay
        {21, 15},   {167, 15},  {161, 118},  {215, 154}, {72, 62},   {216, 156}, {189, 163}, {187, 144}, {210, 155},
        // shifts of life and mana, blessing, the picture-only spell
        {219, 150}, {220, 158}, {153, 110},  {241, 165},
        // fog, illuminate, war cry, benefactions, patronize, endurance
        {10, 9},    {11, 16},   {148, 105},  {149, 106}, {150, 107}, {151, 108},
        // amok, charms and dominations, befriend, disenchant
        {79, 61},   {46, 69},   {108, 84},   {120, 94},  {122, 95},  {237, 95},  {197, 147}, {123, 93}, {124, 124},
        // pestilence, hallow, the elemental effects, the black and mental essences
        {23, 25},   {58, 49},   {230, 49},   {183, 140}, {182, 141}, {174, 132}, {178, 133}, {177, 138}, {181, 139},
        // forget, disrupt, distract, invisibility, feign death
        {62, 55},   {70, 63},   {119, 99},   {86, 70},   {93, 122},
    };
}

std::uint16_t SpellTables::job_for_line(std::uint16_t id) const {
    auto it = line_jobs.find(id);
    return it == line_jobs.end() ? std::uint16_t{0} : it->second;
}

std::uint16_t spell_job_for_type(std::uint16_t line) {
    static const std::map<std::uint16_t, std::uint16_t> kJobs = SpellTables::known_line_jobs();
    auto it = kJobs.find(line);
    return it == kJobs.end() ? std::uint16_t{0} : it->second;
}

std::optional<std::uint16_t> skill_spellbook_item(std::uint8_t school, std::uint8_t level) {
    static constexpr std::uint8_t kLevels[6] = {1, 2, 4, 6, 14, 17};
    static constexpr std::uint16_t kItems[3][6] = {
        {3211, 3212, 3213, 3214, 7315, 7316},
        {3207, 3208, 3209, 3210, 7315, 7314},
        {3215, 3212, 3216, 3217, 7315, 7316},
    };
    if (school < 1 || school > 3) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i)
        if (kLevels[i] == level) return kItems[school - 1][i];
    return std::nullopt;
}

std::uint32_t SpellTables::cost_for(const FigureRecord& caster, const SpellRecord& spell) const {
    std::uint32_t c = spell.mana_usage;
    const SpellLineRecord* l = line(spell.line);
    const bool flagged = l != nullptr && (l->flags & 0x04) != 0;
    std::uint32_t discount = 0;
    if (caster.combat_trait == 7 && flagged) discount = c * 33 / 100;
    if (caster.combat_trait == 6 && !flagged) discount = c / 5;
    switch (caster.unit) {
        case 546:
        case 547:
        case 548:
        case 1239:
        case 1240:
        case 1435:
            if ((caster.state_flags & 0x08000000) != 0) c = c * 75 / 100;
            break;
        default:
            break;
    }
    return c > discount ? c - discount : 1;
}

}  // namespace ks::game
