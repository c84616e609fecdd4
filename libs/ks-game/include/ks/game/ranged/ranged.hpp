// Direction between two cells as a fraction of a turn, and the point of a list next to a cell.
//
// `ranged::direction` measures a full turn as 524288 units, 65536 per eighth, linear in the
// ratio of the two offsets within each eighth (no trigonometry): +x is 0, -y 131072, -x 262144,
// +y 393216. Sector bounds in degrees become these units as degrees * 65536 / 45.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace ks::game {

namespace ranged {

constexpr std::uint32_t kFullTurn = 0x80000;

// The direction from (x0, y0) to (x1, y1), 0 .. 524287; 0 for the same cell.
std::uint32_t direction(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);

}  // namespace ranged

namespace points {

struct Point {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t id = 0;
};

// The id of the first point in list order whose octagonal distance to (x, y) is below 3.
std::pair<bool, std::uint16_t> id_near(std::span<const Point> list, std::uint16_t x, std::uint16_t y);

}  // namespace points

}  // namespace ks::game
