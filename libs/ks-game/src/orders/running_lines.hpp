// Whether a running spell of the line holds the figure, as the orders' filters and sight ask it
// (keys that name no running spell are passed over).
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"

namespace ks::game::orders_detail {

inline bool runs_line(const World& w, std::uint16_t figure, std::uint16_t line) {
    return w.figure_has_spell_of_line(figure, line);
}

}  // namespace ks::game::orders_detail
