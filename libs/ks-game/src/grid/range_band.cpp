// Range band test and area sweep construction.
#include "ks/game/grid/range_band.hpp"

#include <algorithm>

#include "ks/game/grid/quad_block.hpp"

namespace ks::game {

namespace figure {

bool in_range_sq(std::uint16_t activity, const WeaponRange& main, const WeaponRange& second,
                 std::uint32_t d2) {
    const WeaponRange& w = activity == kActivitySecondWeapon ? second : main;
    const std::uint32_t a = std::max<std::uint32_t>(w.range_min, 1);
    const std::uint32_t b = std::max<std::uint32_t>(w.range_max, a);
    return a * a <= d2 + 1u && d2 <= b * b + 1u;
}

}  // namespace figure

AreaSweep AreaSweep::make(std::uint8_t slot, const Area& area, std::uint32_t value, std::uint16_t base,
                          std::uint8_t extra, std::uint8_t flag) {
    AreaSweep s;
    const auto [nx, ny] = area::step_counts(area);
    for (std::uint32_t i = 0; i < 16; ++i)
        for (std::uint32_t j = 0; j < 16; ++j) s.pending[i][j] = (i > nx || j > ny) ? 0xFF : 0;
    s.area = area;
    s.value = value;
    s.key = std::uint32_t{base} + slot + extra;
    s.slot = slot;
    s.flag = flag;
    return s;
}

}  // namespace ks::game
