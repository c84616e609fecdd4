// The row-by-row sight-line trace over the shared horizon step.
//
// For the radii of figures' sight the trace follows a plan kept per radius and thread: the cells
// of the disc in visiting order, each with its distance and its angles (from grid/sight.hpp's
// tables), so the walk only shades cells. Larger radii walk the rows and let `sight::mark_cell`
// find the same geometry cell by cell.
#include "ks/game/figures/sight_line.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "ks/game/grid/sight.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::sightline {

namespace {

constexpr std::uint16_t kPlanRadius = 64;

struct PlannedCell {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::uint16_t distance = 0;
    SightEntry directions;
};

// Calls visit(dx, dy) in the trace's order: the viewer's row outward, then the rows y + t and
// y - t for t = 1..r, each from its centre outward.
template <class Visit>
void in_row_order(std::int32_t r, Visit&& visit) {
    for (std::int32_t i = 1; i <= r; ++i) {
        visit(i, 0);
        visit(-i, 0);
    }
    for (std::int32_t t = 1; t <= r; ++t) {
        for (const std::int32_t row : {t, -t}) {
            visit(0, row);
            for (std::int32_t i = 1; i <= r; ++i) {
                visit(i, row);
                visit(-i, row);
            }
        }
    }
}

// This thread's plan for a radius 1..kPlanRadius, built on first use (about 2 MiB for all).
const std::vector<PlannedCell>& plan(std::uint16_t radius) {
    thread_local std::array<std::unique_ptr<std::vector<PlannedCell>>, kPlanRadius + 1> plans;
    auto& p = plans[radius];
    if (!p) {
        const SightTable table = sightline::build(radius);
        const std::int32_t reach = std::max<std::int32_t>(std::int32_t{radius} * radius, 2);
        auto cells = std::make_unique<std::vector<PlannedCell>>();
        in_row_order(radius, [&](std::int32_t dx, std::int32_t dy) {
            if (dx * dx + dy * dy > reach) return;
            const Cell at{static_cast<std::uint16_t>(std::abs(dx)), static_cast<std::uint16_t>(std::abs(dy))};
            cells->push_back({static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy),
                              static_cast<std::uint16_t>(grid::octile_distance(Cell{0, 0}, at)),
                              table.at(dx, dy)});
        });
        p = std::move(cells);
    }
    return *p;
}

}  // namespace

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

    std::uint16_t ground = 0;
    if (x < g.width() && y < g.width()) {
        const std::size_t i = std::size_t{y} * g.width() + x;
        if (i < g.heights().size()) ground = g.heights()[i];
    }
    sight::FieldContext ctx{
        world,          Cell{x, y},   std::max<std::uint32_t>(std::uint32_t{radius} * radius, 2),
        radius,         min_distance, std::int32_t{static_cast<std::uint16_t>(eye_offset + ground)},
        g.sector(x, y), {},           field};
    ctx.horizon.fill(-100000);
    const std::int32_t vx = x, vy = y, width = g.width();
    if (radius <= kPlanRadius) {
        for (const PlannedCell& c : plan(radius)) {
            const std::int32_t cx = vx + c.dx, cy = vy + c.dy;
            if (cx < 0 || cy < 0 || cx >= width || cy >= width) continue;
            sight::shade_cell(ctx, static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy), c.distance,
                              c.directions);
        }
        return field;
    }
    // Coordinates wrap in 16 bits: a cell left of column 0 or above row 0 lies outside the map.
    in_row_order(radius, [&](std::int32_t dx, std::int32_t dy) {
        sight::mark_cell(ctx, static_cast<std::uint16_t>(vx + dx), static_cast<std::uint16_t>(vy + dy));
    });
    return field;
}

}  // namespace ks::game::sightline
