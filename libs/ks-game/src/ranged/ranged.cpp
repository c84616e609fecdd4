#include "ks/game/ranged/ranged.hpp"

#include <algorithm>
#include <cstdlib>

namespace ks::game {

namespace ranged {

std::uint32_t direction(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
    const std::int32_t dx = std::int32_t{x1} - x0;
    const std::int32_t dy = std::int32_t{y1} - y0;
    if (dx == 0 && dy == 0) return 0;
    const auto a = static_cast<std::uint64_t>(std::abs(dx));
    const auto b = static_cast<std::uint64_t>(std::abs(dy));
    constexpr std::uint64_t kEighth = 65536;
    std::uint64_t v = 0;
    if (dy < 0 && dx >= 0) {
        v = b < a ? kEighth * b / a : 2 * kEighth - kEighth * a / b;
    } else if (dy < 0) {
        v = b >= a ? 2 * kEighth + kEighth * a / b : 4 * kEighth - kEighth * b / a;
    } else if (dx < 0) {
        v = b < a ? 4 * kEighth + kEighth * b / a : 6 * kEighth - kEighth * a / b;
    } else {
        v = b >= a ? 6 * kEighth + kEighth * a / b : 8 * kEighth - kEighth * b / a;
    }
    if (v >= kFullTurn) v -= kFullTurn;
    return static_cast<std::uint32_t>(v);
}

}  // namespace ranged

namespace points {

std::pair<bool, std::uint16_t> id_near(std::span<const Point> list, std::uint16_t x, std::uint16_t y) {
    for (const Point& p : list) {
        const std::int32_t ax = std::abs(std::int32_t{p.x} - x);
        const std::int32_t ay = std::abs(std::int32_t{p.y} - y);
        if (std::max(ax, ay) + ((std::min(ax, ay) * 13) >> 5) < 3) return {true, p.id};
    }
    return {false, 0};
}

}  // namespace points

}  // namespace ks::game
