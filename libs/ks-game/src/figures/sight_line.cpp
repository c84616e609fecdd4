// The row-by-row sight-line trace over the shared horizon step.
#include "ks/game/figures/sight_line.hpp"

#include <algorithm>
#include <memory>

#include "ks/game/grid/sight.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::sightline {

namespace {
constexpr std::uint16_t kTableRadius = 64;
}

sight::SightField trace(const World& world, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                        std::uint16_t min_distance, std::uint16_t eye_offset) {
    const MapGrid& g = world.grid;
    radius = std::min(radius, g.width());
    sight::SightField field;
    field.centre = Cell{x, y};
    field.radius = radius;
    const std::size_t side = 2 * std::size_t{radius} + 1;
    field.cells.assign(side * side, 0);
    if (radius == 0) return field;

    // The angles come from this thread's table for the radius; tables are kept for the radii of
    // figures' sight only, so a thread never holds more than about a megabyte of them.
    std::shared_ptr<const SightTable> directions;
    if (radius <= kTableRadius)
        if (auto t = sightline::table(radius)) directions = *t;

    std::uint16_t ground = 0;
    if (x < g.width() && y < g.width()) {
        const std::size_t i = std::size_t{y} * g.width() + x;
        if (i < g.heights().size()) ground = g.heights()[i];
    }
    sight::FieldContext ctx{
        world,           Cell{x, y},   std::max<std::uint32_t>(std::uint32_t{radius} * radius, 2),
        radius,          min_distance, std::int32_t{static_cast<std::uint16_t>(eye_offset + ground)},
        g.sector(x, y),  {},           field,
        directions.get()};
    ctx.horizon.fill(-100000);
    // Coordinates wrap in 16 bits: a cell left of column 0 or above row 0 lies outside the map.
    auto visit = [&](std::int32_t cx, std::int32_t cy) {
        sight::mark_cell(ctx, static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
    };
    const std::int32_t vx = x, vy = y, r = radius;
    for (std::int32_t i = 1; i <= r; ++i) {
        visit(vx + i, vy);
        visit(vx - i, vy);
    }
    for (std::int32_t t = 1; t <= r; ++t) {
        for (const std::int32_t row : {vy + t, vy - t}) {
            visit(vx, row);
            for (std::int32_t i = 1; i <= r; ++i) {
                visit(vx + i, row);
                visit(vx - i, row);
            }
        }
    }
    return field;
}

}  // namespace ks::game::sightline
