// Spell records, spell lines, race flags and item spells read from the game data, and the
// fixed spell rules (self-cast types, spell jobs, spellbook items granted by skills).
//
// `SpellTables::build` reads by column name: spells (2002), spell lines (2054), race values
// (2022) and the item-to-spell map (2018). A missing table or column gives empty tables or
// zero fields; building never fails. The tables are immutable values after building, held by
// reference count and read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ks/game/data/game_data.hpp"

namespace ks::game {

struct FigureRecord;

inline constexpr std::uint16_t kSpellsTable = 2002;
inline constexpr std::uint16_t kRaceValuesTable = 2022;
inline constexpr std::uint16_t kItemSpellTable = 2018;
inline constexpr std::uint16_t kSpellLinesTable = 2054;

struct SpellRequirement {
    std::uint8_t school = 0;
    std::uint8_t sub_school = 0;
    std::uint8_t level = 0;
    friend bool operator==(const SpellRequirement&, const SpellRequirement&) = default;
};

struct SpellRecord {
    std::uint16_t spell_id = 0;
    std::uint16_t line = 0;                       // SpellLine
    std::array<SpellRequirement, 3> skill_req{};  // the first requirement's level is the spell's level
    std::uint16_t mana_usage = 0;
    std::uint32_t cast_time = 0;    // milliseconds
    std::uint32_t recast_time = 0;  // milliseconds
    std::uint16_t range_min = 0;
    std::uint16_t range_max = 0;   // cells
    std::uint8_t faction = 0;      // CastType1: 1 hostile target, 2 not hostile, other: any
    std::uint8_t target_type = 0;  // CastType2: 4 and 5 a ground cell
    std::array<std::uint32_t, 10> params{};

    // Params[i]; 0 for an index of 10 or more.
    std::uint32_t param(std::size_t i) const { return i < params.size() ? params[i] : 0; }
    std::uint8_t level() const { return skill_req[0].level; }
    friend bool operator==(const SpellRecord&, const SpellRecord&) = default;
};

struct SpellLineRecord {
    std::uint16_t line = 0;
    std::uint8_t flags = 0;       // 0x04 read by the spell cost, 0x10 shown among status icons
    std::uint8_t magic_base = 0;  // the magic school of the resist rule
    std::uint16_t text_id = 0;
    std::uint8_t availability = 0;
    friend bool operator==(const SpellLineRecord&, const SpellLineRecord&) = default;
};

struct SpellTables {
    std::map<std::uint16_t, SpellRecord> spells;                // by spell id
    std::map<std::uint16_t, SpellLineRecord> lines;             // by line id
    std::map<std::uint8_t, std::uint8_t> race_flags_;           // race -> flag byte
    std::map<std::uint16_t, std::uint16_t> item_spells;         // item -> spell (table 2018)
    std::map<std::uint16_t, std::uint16_t> second_item_spells;  // consulted after item_spells
    // The spells of each unit (unit -> spell ids). The game data's layout of this list is not
    // known yet: empty until a reader fills it.
    std::map<std::uint16_t, std::vector<std::uint16_t>> unit_spells;
    // Spell line -> spell job. The retail job rows are not known: `build` seeds the pairs the
    // engine's rules name (`known_line_jobs`); other lines run job 0 (their spells end at once).
    std::map<std::uint16_t, std::uint16_t> line_jobs = known_line_jobs();

    static SpellTables build(const GameData& data);
    // The partial built-in line -> job pairs: line 87 runs job 10 (not implemented), the
    // mutation lines 199 and 233 run job 157, and the lines of the control, transfer and
    // area-mark kinds run their jobs. Every other line stays at job 0.
    static std::map<std::uint16_t, std::uint16_t> known_line_jobs();
    // The job of a spell line; 0 when no row lists it.
    std::uint16_t job_for_line(std::uint16_t line) const;

    const SpellRecord* spell(std::uint16_t id) const;
    const SpellLineRecord* line(std::uint16_t id) const;
    std::vector<std::uint16_t> spell_ids() const;
    // The race's flag byte; 0 without a row.
    std::uint8_t race_flags(std::uint8_t race) const;
    // The spell an item (or rune) stands for: the first map, then the second; none otherwise.
    std::optional<std::uint16_t> spell_of_item(std::uint16_t item) const;
    // The ids, in order, that are keys of the spell map or the line map.
    std::vector<std::uint16_t> known_spell_ids(const std::vector<std::uint16_t>& ids) const;
    // The mana a cast of the spell costs the caster, at least 1: ManaUsage less a set-bonus
    // discount (set 7 on lines with flag 0x04: a third; set 6 on the other lines: a fifth, both of
    // the unreduced cost), and a quarter less for the six commanders while status bit 0x08000000
    // is set. An unknown line counts as flag clear.
    std::uint32_t cost_for(const FigureRecord& caster, const SpellRecord& spell) const;
};

// Spell types whose spells are cast on the caster itself.
bool self_cast_type(std::uint16_t type);

// The spell job of a spell line by the built-in pairs (`SpellTables::known_line_jobs`), 0 when
// none lists it.
std::uint16_t spell_job_for_type(std::uint16_t line);

// The spellbook item that skill school 1, 2 or 3 grants at level 1, 2, 4, 6, 14 or 17.
std::optional<std::uint16_t> skill_spellbook_item(std::uint8_t school, std::uint8_t level);

}  // namespace ks::game
