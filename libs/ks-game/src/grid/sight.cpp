// Sight table construction and the per-thread cache of tables.
//
// Coordinates are in 1/256 cell: the viewer's centre lies at ((r + 1) * 256, (r + 1) * 256),
// cell (column c, row w), counted from 1, at (c * 256, w * 256) with corners 128 away. The two
// edge corners are chosen by the cell's quadrant so that the first edge is reached first when
// the pseudo-angle grows.
#include "ks/game/grid/sight.hpp"

#include <cstdlib>

namespace ks::game::sightline {

namespace {
thread_local std::vector<std::shared_ptr<const SightTable>> t_tables;
}

std::uint8_t angle(std::int32_t x, std::int32_t y, std::int32_t h) {
    const std::int32_t dx = x - h, dy = y - h;
    const std::uint32_t ax = static_cast<std::uint32_t>(std::abs(dx)),
                        ay = static_cast<std::uint32_t>(std::abs(dy));
    std::uint32_t a;
    if (dx < 0 && dy < 0)
        a = ay > ax ? 127 + 32 * ax / ay : 191 - 32 * ay / ax;
    else if (dx < 0)
        a = ax < ay ? 255 - 32 * ax / ay : 191 + 32 * ay / ax;
    else if (dy < 0)
        a = ax < ay ? 127 - 32 * ax / ay : 63 + 32 * ay / ax;
    else if (ax == 0 && ay == 0)
        a = 0;
    else
        a = ax < ay ? 32 * ax / ay : 63 - 32 * ay / ax;
    return static_cast<std::uint8_t>(a);
}

SightTable build(std::uint16_t radius) {
    SightTable t;
    t.radius = radius;
    t.side = 2u * radius + 1;
    t.entries.assign(std::size_t{t.side} * t.side, SightEntry{});
    const std::int32_t r = radius, h = (r + 1) * 256;
    for (std::int32_t w = 1; w <= 2 * r + 1; ++w) {
        for (std::int32_t c = 1; c <= 2 * r + 1; ++c) {
            if (w == r + 1 && c == r + 1) continue;
            const std::int32_t x = c * 256, y = w * 256;
            const bool row_before = w < r + 1, col_not_before = c >= r + 1;
            const std::int32_t x1 = row_before ? x + 128 : x - 128, x2 = row_before ? x - 128 : x + 128;
            const std::int32_t y1 = col_not_before ? y + 128 : y - 128,
                               y2 = col_not_before ? y - 128 : y + 128;
            t.entries[static_cast<std::size_t>(w - 1) * t.side + static_cast<std::size_t>(c - 1)] = {
                angle(x, y, h), angle(x1, y1, h), angle(x2, y2, h)};
        }
    }
    return t;
}

Result<std::shared_ptr<const SightTable>> table(std::uint16_t radius) {
    for (const auto& t : t_tables)
        if (t->radius == radius) return t;
    if (radius > kMaxSightRadius)
        return fail(ErrorKind::Limit, "sight table: radius {} exceeds the limit of {} cells", radius,
                    kMaxSightRadius);
    auto t = std::make_shared<const SightTable>(build(radius));
    t_tables.push_back(t);
    return t;
}

}  // namespace ks::game::sightline
