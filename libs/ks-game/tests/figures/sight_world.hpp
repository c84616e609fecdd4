// A small world for the sight, flight and retreat tests: an open map of one sector and the
// test-support battle rules of two races that hate each other and like their own kind.
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/battle_rules.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game::sight_test {

inline constexpr std::uint8_t kRaceA = 1;
inline constexpr std::uint8_t kRaceB = 2;

inline World sight_world(std::uint16_t side = 64) {
    World w = World::create(testsupport::open_grid(side), JobTable{});
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x) w.grid.set_sector(x, y, 1);
    w.battle_rules = testsupport::two_race_rules();
    return w;
}

inline FigureRecord& add_figure(World& w, std::uint16_t id, std::uint16_t owner, std::uint8_t race,
                                Cell cell) {
    FigureRecord f;
    f.owner = owner;
    f.race = race;
    f.cell = cell;
    f.walk_to = cell;
    return w.figures.insert(id, f);
}

// Puts a running spell of the line on the figure.
inline void give_line(World& w, std::uint16_t figure, std::uint16_t line) {
    const auto spell = static_cast<std::uint16_t>(1000 + line);
    SpellRecord rec;
    rec.spell_id = spell;
    rec.line = line;
    w.spell_tables.spells[spell] = rec;
    const auto slot = static_cast<std::uint16_t>(w.spell_table.slots.size() + 1);
    RunningSpell running;
    running.spell = spell;
    running.line = line;
    running.key = slot;
    running.target = SpellTarget::of_figure(figure);
    w.spell_table.slots[slot] = running;
    w.spell_table.lists[figure].push_back(slot);
}

}  // namespace ks::game::sight_test
