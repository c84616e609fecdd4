// The computer spell choice: which of a computer-controlled figure's spells to cast now, at
// whom or where, and the cast order that carries the choice out.
//
// `choose_spell` looks at the caster's first 15 spells, collects candidate targets for each,
// drops those a line rule refuses, scores the rest and keeps the lowest score (the first found
// on a tie). Spells of the group lines aim at the middle of a crowd. The choice changes nothing
// but the world's random generator, which it draws from once per scored pair, so peers that
// ask the same questions in the same order stay equal. `cast_chosen_spell` turns a choice into
// an order (World::ai_cast_at). Spells aimed at enemy buildings are not chosen yet.
//
// Game thread only, inside the world step (or tests).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ks/game/data/spells.hpp"
#include "ks/game/grid/grid.hpp"

namespace ks::game {
class World;
}

namespace ks::game::spells::ai {

struct AiSpellChoice {
    std::uint64_t score = 0;
    std::uint16_t kind = 2;  // 0 at the figure `target`, 1 at the cell (x, y), 2 nothing chosen
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t spell = 0;
    std::uint16_t target = 0;
    friend bool operator==(const AiSpellChoice&, const AiSpellChoice&) = default;
};

AiSpellChoice choose_spell(World& world, std::uint16_t caster, std::uint16_t current_target);
// The weight of a (spell, candidate) pair by the spell's line, or none when the rule drops it.
std::optional<std::uint64_t> line_weight(World& world, std::uint16_t caster, const SpellRecord& spell,
                                         std::uint16_t candidate);
// Whether casting the spell now is worth it and where: the caster's cell, another cell, or none.
std::optional<Cell> area_spell_target(World& world, std::uint16_t caster, const SpellRecord& spell);
// The target candidates of the caster's fight (the AI goals' target list).
std::vector<std::uint16_t> enemies_in_reach(World& world, std::uint16_t caster);
std::optional<std::uint16_t> first_wounded_seen(const World& world, std::uint16_t caster);
// Runs the choice and gives the order; true when an order was given.
bool cast_chosen_spell(World& world, std::uint16_t caster, std::uint16_t current_target);

}  // namespace ks::game::spells::ai
