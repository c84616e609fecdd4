// Experience rules of heroes that do not depend on the world: what a kill is worth.
#pragma once

#include <cstdint>

namespace ks::game::experience {

// The experience a kill of a unit gives when its killer's owner has now killed `kills` of that
// unit (this one included): the unit's full `xp` for the first kill, falling with every further
// kill, and nothing once `kills` exceeds ten times `threshold`. No kills, or a unit without a
// threshold, give nothing.
std::uint64_t kill_xp(std::uint32_t xp, std::uint16_t threshold, std::uint32_t kills);

}  // namespace ks::game::experience
