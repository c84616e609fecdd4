// Fixed sets of spell lines the spell engine and the world's phases test, and the two figure
// tests every spell operation shares.
//
// The night-sight and blindness lines are not known for the retail data: their tables are
// empty until they are (no running spell then lights or blinds a figure's sight).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "ks/game/world/figure_record.hpp"

namespace ks::game::spells {

// One of the 20 aura lines a figure runs at most one of (the siege auras are not among them).
bool aura_line(std::uint16_t line);
// One of the five siege aura lines.
bool siege_aura_line(std::uint16_t line);
// A running spell of such a line gives its figure full light, or limits its sight.
bool night_sight_line(std::uint16_t line);
bool blindness_line(std::uint16_t line);

// The six units 2236, 2238, 2239, 2244, 2245 and 2249: they see in full light by night and take a
// hundredfold damage from a missile that was not aimed at them.
bool light_bearing_unit(std::uint16_t unit);

// A living figure: not removed, neither hidden (0x02) nor dead (0x08).
inline bool living(const FigureRecord& f) {
    return !f.removed() && (f.state_flags & 0x0A) == 0;
}

}  // namespace ks::game::spells
