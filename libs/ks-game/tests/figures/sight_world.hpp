// A small world for the sight, flight and retreat tests: an open map of one sector and battle
// rules with two races that hate each other and like their own kind.
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game::sight_test {

inline constexpr std::uint8_t kRaceA = 1;
inline constexpr std::uint8_t kRaceB = 2;

inline BattleRules two_races(std::uint8_t vis_day = 20, std::uint8_t vis_night = 10) {
    BattleRules r;
    for (const std::uint8_t race : {kRaceA, kRaceB}) {
        RaceBattle row;
        row.faction = race;
        row.vis_day = vis_day;
        row.vis_night = vis_night;
        row.hear_range = 3;
        row.aggro_range = 50;
        r.races[race] = row;
    }
    r.relations[{1, 1}] = 10;
    r.relations[{2, 2}] = 10;
    r.relations[{1, 2}] = -10;
    r.relations[{2, 1}] = -10;
    return r;
}

inline World sight_world(std::uint16_t side = 64) {
    World w = World::create(testsupport::open_grid(side), JobTable{});
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x) w.grid.set_sector(x, y, 1);
    w.battle_rules = two_races();
    return w;
}

inline FigureRecord& add_figure(World& w, std::uint16_t id, std::uint16_t owner, std::uint8_t race, Cell cell) {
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
    w.spell_table.slots[slot] = SpellInstance{spell, 0, 0, figure};
    w.spell_table.lists[figure].push_back(slot);
}

}  // namespace ks::game::sight_test
