// Sight ranges, the close-range visibility test and the sight field's trace. The trace walks
// square rings 1..R around the viewer (the viewer's own cell first), each ring as four runs
// (the column right, the row above, the column left, the row below); the order decides which
// cell raises the horizon first, so it is fixed here.
#include "ks/game/orders/sight.hpp"

#include <algorithm>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_step.hpp"
#include "running_lines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kFlagSolid = 0x01;
constexpr std::uint16_t kFlagTall = 0x02;
constexpr std::uint16_t kFlagBlocking = 0x04;
constexpr std::uint16_t kFlagRaised = 0x08;
constexpr std::uint16_t kFlagObject = 0x20;
constexpr std::int32_t kWallHeight = 500;

std::int32_t terrain_height(const MapGrid& g, std::uint16_t x, std::uint16_t y) {
    if (x >= g.width() || y >= g.width()) return 0;
    const std::size_t i = std::size_t{y} * g.width() + x;
    return i < g.heights().size() ? g.heights()[i] : 0;
}

// Marks (x, y) in the field being traced when it lies inside its square.
[[gnu::always_inline]] inline void mark_field(sight::FieldContext& ctx, std::uint16_t x, std::uint16_t y) {
    const std::int32_t side = 2 * std::int32_t{ctx.radius} + 1;
    const std::int32_t rx = std::int32_t{x} - ctx.viewer.x + ctx.radius;
    const std::int32_t ry = std::int32_t{y} - ctx.viewer.y + ctx.radius;
    if (rx < 0 || ry < 0 || rx >= side || ry >= side) return;
    const std::size_t i =
        static_cast<std::size_t>(ry) * static_cast<std::size_t>(side) + static_cast<std::size_t>(rx);
    if (i < ctx.field.cells.size()) ctx.field.cells[i] = 1;
}

}  // namespace

std::uint8_t grid::angle_256(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int64_t dx = std::int64_t{c} - a;
    const std::int64_t dy = std::int64_t{d} - b;
    const std::int64_t ax = dx < 0 ? -dx : dx;
    const std::int64_t ay = dy < 0 ? -dy : dy;
    std::int64_t r = 0;
    if (dx >= 0 && dy >= 0) {
        r = ax < ay ? 32 * ax / ay : (ax == 0 ? 63 : 63 - 32 * ay / ax);
    } else if (dx >= 0) {
        r = ax < ay ? 127 - 32 * ax / ay : 63 + 32 * ay / ax;
    } else if (dy < 0) {
        r = ax < ay ? 127 + 32 * ax / ay : 191 - 32 * ay / ax;
    } else {
        r = ax < ay ? 255 - 32 * ax / ay : 191 + 32 * ay / ax;
    }
    return static_cast<std::uint8_t>(r & 0xFF);
}

std::uint8_t BattleRules::sight_range_at(std::uint8_t of_race, std::uint64_t tick) const {
    const auto row = race(of_race);
    if (!row) return 0;
    const std::uint32_t w = world::daylight(tick);
    return static_cast<std::uint8_t>(((256 - w) * row->vis_night + w * row->vis_day) / 256);
}

namespace sight {

bool SightField::visible(std::uint16_t x, std::uint16_t y) const {
    const std::int32_t side = 2 * std::int32_t{radius} + 1;
    const std::int32_t rx = std::int32_t{x} - centre.x + radius;
    const std::int32_t ry = std::int32_t{y} - centre.y + radius;
    if (rx < 0 || ry < 0 || rx >= side || ry >= side) return false;
    const std::size_t i =
        static_cast<std::size_t>(ry) * static_cast<std::size_t>(side) + static_cast<std::size_t>(rx);
    return i < cells.size() && cells[i] != 0;
}

void mark_cell(FieldContext& ctx, std::uint16_t x, std::uint16_t y) {
    const MapGrid& g = ctx.world.grid;
    if (x >= g.width() || y >= g.width()) return;
    const std::uint32_t dx = x > ctx.viewer.x ? x - ctx.viewer.x : ctx.viewer.x - x;
    const std::uint32_t dy = y > ctx.viewer.y ? y - ctx.viewer.y : ctx.viewer.y - y;
    if (dx * dx + dy * dy > ctx.r2) return;
    const std::uint32_t o = std::max(dx, dy) + std::min(dx, dy) * 13 / 32;

    const std::int32_t X = 256 * std::int32_t{x};
    const std::int32_t Y = 256 * std::int32_t{y};
    const std::int32_t VX = 256 * std::int32_t{ctx.viewer.x};
    const std::int32_t VY = 256 * std::int32_t{ctx.viewer.y};
    std::int32_t gx = 0, gy = 0, hx = 0, hy = 0;
    const bool right = x >= ctx.viewer.x;
    const bool below = y >= ctx.viewer.y;
    if (right && below) {
        gx = X - 128, gy = Y + 128, hx = X + 128, hy = Y - 128;
    } else if (right) {
        gx = X + 128, gy = Y + 128, hx = X - 128, hy = Y - 128;
    } else if (!below) {
        gx = X + 128, gy = Y - 128, hx = X - 128, hy = Y + 128;
    } else {
        gx = X - 128, gy = Y - 128, hx = X + 128, hy = Y + 128;
    }
    shade_cell(ctx, x, y, o,
               SightEntry{grid::angle_256(VX, VY, X, Y), grid::angle_256(VX, VY, gx, gy),
                          grid::angle_256(VX, VY, hx, hy)});
}

void shade_cell(FieldContext& ctx, std::uint16_t x, std::uint16_t y, std::uint32_t distance,
                const SightEntry& directions) {
    const MapGrid& g = ctx.world.grid;
    if (x >= g.width() || y >= g.width()) return;
    const GridCell* cell = g.cell(x, y);
    const std::uint16_t flags = cell ? cell->flags : 0;
    const bool blocking = (flags & kFlagBlocking) != 0;

    if (ctx.radius == 1) {
        if (!blocking && distance >= ctx.min_reach) mark_field(ctx, x, y);
        return;
    }

    const std::int32_t h = terrain_height(g, x, y);
    std::int32_t v = h;
    if (blocking) {
        if (flags & kFlagObject) {
            const auto& objects = g.point_obstacles();
            auto it = objects.find(Cell{x, y});
            v = it != objects.end() ? h + it->second : h + kWallHeight;
        } else if (flags & (kFlagSolid | kFlagTall)) {
            v = h + kWallHeight;
        }
    }

    const std::int32_t raised = (flags & kFlagRaised) ? v + kWallHeight : v;
    const std::int32_t j = std::int32_t{static_cast<std::uint16_t>(raised)} - ctx.eye;
    const std::int32_t k = std::max<std::int32_t>(static_cast<std::int32_t>(distance), 1);
    const std::int32_t before = ctx.horizon[directions.centre];
    if (before >= (j + 100) / k) return;
    const std::int32_t m = std::max(before, j / k);
    // The directions first..last, wrapping from 255 to 0: at most two plain runs.
    auto raise = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i <= to; ++i) ctx.horizon[i] = std::max(ctx.horizon[i], m);
    };
    if (directions.first <= directions.second) {
        raise(directions.first, directions.second);
    } else {
        raise(directions.first, 255);
        raise(0, directions.second);
    }
    if (!blocking && distance >= ctx.min_reach && (cell ? cell->sector : 0) == ctx.sector)
        mark_field(ctx, x, y);
}

std::optional<SightField> trace(const World& world, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                                std::uint16_t min_reach, std::uint16_t eye) {
    constexpr std::uint16_t kMaxRadius = 1024;
    if (radius > kMaxRadius) return std::nullopt;
    SightField field;
    field.centre = Cell{x, y};
    field.radius = radius;
    const std::size_t side = 2 * std::size_t{radius} + 1;
    field.cells.assign(side * side, 0);
    FieldContext ctx{world,
                     Cell{x, y},
                     std::max<std::uint32_t>(std::uint32_t{radius} * radius, 2),
                     radius,
                     min_reach,
                     std::int32_t{eye} + terrain_height(world.grid, x, y),
                     world.grid.sector(x, y),
                     {},
                     field};
    ctx.horizon.fill(-100000);
    auto visit = [&](std::int32_t cx, std::int32_t cy) {
        if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) return;
        mark_cell(ctx, static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
    };
    visit(x, y);
    for (std::int32_t i = 1; i <= radius; ++i) {
        for (std::int32_t c = y + i - 1; c >= y - i; --c) visit(x + i, c);
        for (std::int32_t c = x + i - 1; c >= x - i; --c) visit(c, y - i);
        for (std::int32_t c = y - i + 1; c <= y + i; ++c) visit(x - i, c);
        for (std::int32_t c = x - i + 1; c <= x + i; ++c) visit(c, y + i);
    }
    return field;
}

bool figure_visible(const World& world, const FigureRecord& viewer, std::uint16_t id) {
    const FigureRecord* f = world.figure(id);
    if (f == nullptr || f->removed() || (f->state_flags & (0x2u | 0x8u | 0x10000000u)) != 0) return false;
    if (orders_detail::runs_line(world, id, 86) || orders_detail::runs_line(world, id, 93)) return false;
    const std::uint32_t dx =
        f->cell.x > viewer.cell.x ? f->cell.x - viewer.cell.x : viewer.cell.x - f->cell.x;
    const std::uint32_t dy =
        f->cell.y > viewer.cell.y ? f->cell.y - viewer.cell.y : viewer.cell.y - f->cell.y;
    return dx * dx + dy * dy < 1227;
}

}  // namespace sight

std::optional<Cell> World::sighted_clan(std::uint16_t id, std::uint8_t clan) const {
    const FigureRecord* self = figure(id);
    if (self == nullptr || !battle_rules) return std::nullopt;
    const std::uint32_t range = battle_rules->sight_range_at(self->race, tick);
    const auto row = battle_rules->race(self->race);
    const std::uint32_t near = row ? row->hear_range : 0;
    const std::uint16_t eye = (self->state_flags & 0x20000) ? sight::kEyeHeightRaised : sight::kEyeHeight;
    const auto field =
        sight::trace(*this, self->cell.x, self->cell.y, static_cast<std::uint16_t>(range), 0, eye);
    if (!field) return std::nullopt;
    std::optional<Cell> found;
    for (const auto& [other_id, f] : figures) {
        if (other_id == id || f.removed() || f.dead()) continue;
        const std::uint32_t e = grid::octile_distance(self->cell, f.cell);
        if (e > range) continue;
        if (e > near && f.cell != self->cell && !field->visible(f.cell.x, f.cell.y)) continue;
        const std::uint8_t its_clan = f.owner != 0 ? 28 : f.clan;
        if (clan != 0 && its_clan == clan) found = f.cell;
    }
    return found;
}

}  // namespace ks::game
