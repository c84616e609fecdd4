// Distances and reach of the figures' blows. Internal to the figures area.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ks/game/grid/range_band.hpp"
#include "ks/game/world/figure_record.hpp"

namespace ks::game::figures_detail {

// dx² + dy² of two cells from their 16-bit differences, saturating at the largest 32-bit value
// (two full differences do not fit).
inline std::uint32_t distance_sq(Cell a, Cell b) {
    const std::uint64_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint64_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(dx * dx + dy * dy, 0xFFFFFFFFu));
}

// Larger axis difference + smaller × 13 / 32.
inline std::uint32_t octagonal(Cell a, Cell b) {
    const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return std::max(dx, dy) + std::min(dx, dy) * 13 / 32;
}

// Whether a squared distance lies in the figure's reach band (the ranged pair in stance 10001).
inline bool reaches(const FigureRecord& f, std::uint32_t d2) {
    return figure::in_range_sq(f.stance, WeaponRange{f.melee_reach.min, f.melee_reach.max},
                               WeaponRange{f.ranged_reach.min, f.ranged_reach.max}, d2);
}

inline bool live(const FigureRecord& f) {
    return !f.removed() && !f.hidden() && !f.dead();
}

}  // namespace ks::game::figures_detail
