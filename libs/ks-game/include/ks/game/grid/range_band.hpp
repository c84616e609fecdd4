// The weapon range band test and the area sweep state of the goal code.
//
// A figure is in range of a squared distance d2 when a^2 <= d2 + 1 and d2 <= b^2 + 1 (32-bit
// unsigned), with a = max(range_min, 1) and b = max(range_max, a) of the weapon in use (the
// second weapon while the figure's activity is 10001). An `AreaSweep` marks the 32-cell steps of
// a rectangle that a goal still has to visit.
//
// Plain values and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct WeaponRange {
    std::uint16_t range_min = 0;
    std::uint16_t range_max = 0;
};

inline constexpr std::uint16_t kActivitySecondWeapon = 10001;

namespace figure {

bool in_range_sq(std::uint16_t activity, const WeaponRange& main, const WeaponRange& second,
                 std::uint32_t d2);

// The same test on a figure record that has `activity`, `main_weapon` and `second_weapon`.
template <typename Figure>
bool in_range_sq(const Figure& f, std::uint32_t d2) {
    return in_range_sq(f.activity, WeaponRange{f.main_weapon.range_min, f.main_weapon.range_max},
                       WeaponRange{f.second_weapon.range_min, f.second_weapon.range_max}, d2);
}

}  // namespace figure

struct AreaSweep {
    std::array<std::array<std::uint8_t, 16>, 16>
        pending{};  // [step along x][step along y]: 0 pending, 0xFF outside
    Area area;
    std::uint64_t progress = 0;
    std::uint32_t value = 0;
    std::uint32_t key = 0;
    std::uint8_t slot = 0;
    std::uint16_t reserved = 0;
    std::uint8_t flag = 0;

    static AreaSweep make(std::uint8_t slot, const Area& area, std::uint32_t value, std::uint16_t base,
                          std::uint8_t extra, std::uint8_t flag);
};

}  // namespace ks::game
