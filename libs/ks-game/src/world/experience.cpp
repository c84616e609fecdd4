// Kill experience. Computed in 64 bits so that no product of the table's values wraps.
#include "ks/game/world/experience.hpp"

namespace ks::game::experience {

std::uint64_t kill_xp(std::uint32_t xp, std::uint16_t threshold, std::uint32_t kills) {
    // Zero kills would make the falloff negative and zero threshold would divide by zero.
    if (kills == 0 || threshold == 0) return 0;
    if (std::uint64_t{threshold} * 10 < kills) return 0;
    const std::uint64_t falloff = (std::uint64_t{kills} * 100 - 100) / threshold;
    return std::uint64_t{xp} * 10000 / (falloff + 100) / 100;
}

}  // namespace ks::game::experience
