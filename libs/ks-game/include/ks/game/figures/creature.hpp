// Creature flight: a creature of a timid race runs from a group of engaged figures near it when
// their levels together stay within what its own level and its race's courage allow.
//
// Called by the figure AI for figures of no player while sight is on; on the world's thread.
#pragma once

#include <cstdint>

namespace ks::game {

class World;

namespace creature {

// Whether the creature (a figure of owner 0) was sent walking to a free cell on the far side of
// the engaged figures within `flee_view` of it (itself included). Nothing without battle rules,
// for a race that never flees, for fewer than two such figures, for levels above the courage
// bound, when the threats centre on its own cell, or when no free cell is found.
bool flee(World& world, std::uint16_t figure);

}  // namespace creature
}  // namespace ks::game
