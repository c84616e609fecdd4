// Hero progress: the experience tables of the game data and the answers of the ability checks.
//
// Experience, levels, attribute points and ability slots belong to an owner, not to a figure;
// the owner's leader figure carries the visible level and the attributes. The world keeps the
// owners' `HeroProgress` (`World::progress`), the kill counts (`World::xp_pairs`), the ability
// slots (`World::skills`: ability, specialisation, level; ability 255 an empty slot) and the
// events of the tick (`World::xp_out`); the operations that apply the rules are world members
// (src/world/progression.cpp). Without experience tables nothing is awarded or spent.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ks/game/data/game_tables.hpp"

namespace ks::game {

class GameData;

// The attributes an ability requires, in the order of the requirement rows: Strength, Stamina,
// Agility, Dexterity, Charisma, Intelligence, Wisdom.
using AbilityRequirement = std::array<std::uint8_t, 7>;

struct ExperienceTables {
    std::map<std::uint16_t, UnitExperience> units;  // table 2024
    std::map<std::uint8_t, std::uint32_t> level_xp;  // table 2048: total XP at which a level is reached
    std::map<std::uint8_t, std::uint8_t> attribute_cap;
    std::map<std::uint8_t, std::uint8_t> ability_cap;
    std::map<std::pair<std::uint8_t, std::uint8_t>, AbilityRequirement> requirements;  // table 2062

    // Tables 2024, 2048 and 2062 by column name; an absent table leaves its maps empty, a row
    // without its key is skipped, a repeated key replaces the earlier row.
    static ExperienceTables load(const GameData& data);

    std::optional<UnitExperience> unit_xp(std::uint16_t unit) const;
    std::optional<std::uint32_t> xp_for_level(std::uint8_t level) const;
    // The AbilityMax of the highest listed level not above `level`; 0 when none is that low.
    std::uint8_t ability_max_at(std::uint8_t level) const;
    friend bool operator==(const ExperienceTables&, const ExperienceTables&) = default;
};

// The answer of the two ability checks.
struct AbilityCheck {
    std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>> missing;  // (stat, required, current)
    bool needs_main = false;
    std::uint8_t next_level = 0;
    std::uint8_t main_level = 0;
    bool has_requirement = false;
    bool has_points = false;
    bool at_max = false;
    bool slot_free = false;
    bool can_learn = false;
    std::uint8_t target_level = 0;
    friend bool operator==(const AbilityCheck&, const AbilityCheck&) = default;
};

}  // namespace ks::game
