// The pose builder hashes the figure (FNV-1a over whole 32-bit values, then a 32-bit mixer) and
// draws roll, yaw, the side of the slide offset and the settling time from the hash. The slide
// moves the body's centre in 64-unit steps (45 per axis on a diagonal) and probes the centre
// cell and a leading cell 224 units ahead, with the two mixed corners, before each step.
#include "ks/game/corpse/corpse_pose.hpp"

#include <algorithm>
#include <cstdlib>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kNoAttacker = 0xA5A55A5A;
constexpr std::uint16_t kSlideBlocked = 0x1863;

std::int32_t floor_div(std::int32_t n, std::int32_t d) {
    std::int32_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

std::int32_t sign(std::int32_t v) {
    return (v > 0) - (v < 0);
}

std::int32_t height_at(const MapGrid& g, std::int32_t x, std::int32_t y) {
    const std::size_t i = static_cast<std::size_t>(y) * g.width() + static_cast<std::size_t>(x);
    return i < g.heights().size() ? g.heights()[i] : 0;
}

}  // namespace

CorpsePose CorpsePose::make(const FigureRecord& f, std::optional<Cell> from, std::uint64_t settle_from) {
    const Cell at = f.cell;
    std::uint8_t d = f.facing;
    std::uint32_t dist = kNoAttacker;
    if (from && *from != at) {
        d = *grid::step_direction(std::int32_t{at.x} - from->x, std::int32_t{at.y} - from->y);
        const std::uint32_t ax = static_cast<std::uint32_t>(std::abs(std::int32_t{at.x} - from->x));
        const std::uint32_t ay = static_cast<std::uint32_t>(std::abs(std::int32_t{at.y} - from->y));
        dist = ((ay * 256) % 65536) | (ax % 256);
    }
    std::uint32_t hash = 0x811C9DC5u;
    for (std::uint32_t v :
         {std::uint32_t{at.x}, std::uint32_t{at.y}, std::uint32_t{f.unit}, std::uint32_t{f.race},
          std::uint32_t{f.facing}, std::uint32_t{f.previous_facing}, std::uint32_t{d}, dist})
        hash = (hash ^ v) * 0x01000193u;
    std::uint32_t x = hash ^ (hash >> 16);
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    const std::uint32_t h = x ^ (x >> 16);

    CorpsePose p;
    p.fall = static_cast<std::uint8_t>(d & 7);
    const std::int32_t m = static_cast<std::int32_t>((h >> 1) % 58);
    p.roll = static_cast<std::int16_t>((h & 0x100) ? 57 + m : -(57 + m));
    p.yaw = static_cast<std::int16_t>(static_cast<std::int32_t>((h >> 9) % 41) - 20);
    const std::uint8_t side = static_cast<std::uint8_t>((p.fall + 2 + ((h & 0x400) ? 0 : 4)) % 8);
    const std::int32_t k = static_cast<std::int32_t>((x >> 17) % 33) + 40;
    const std::int32_t vx = 3 * kDirDx[p.fall] + kDirDx[side];
    const std::int32_t vy = 3 * kDirDy[p.fall] + kDirDy[side];
    p.slide = {static_cast<std::int16_t>(vx * k / 4), static_cast<std::int16_t>(vy * k / 4)};
    p.settle_ticks = static_cast<std::uint8_t>(((x >> 25) & 3) + 5);
    p.settle_from = settle_from;
    p.push = {0, 0};
    p.rest_cell = at;
    return p;
}

namespace corpse {

std::pair<std::pair<std::int16_t, std::int16_t>, Cell> slide(const MapGrid& g, std::uint16_t x,
                                                             std::uint16_t y, std::uint8_t direction,
                                                             std::int32_t budget) {
    const std::pair<std::int16_t, std::int16_t> none{0, 0};
    const std::uint8_t dir = direction & 7;
    const bool diagonal = (dir & 1) != 0;
    const std::int32_t ux = kDirDx[dir] * (diagonal ? 45 : 64);
    const std::int32_t uy = kDirDy[dir] * (diagonal ? 45 : 64);
    const std::int32_t length = diagonal ? 63 : 64;
    const std::int32_t steps = budget / length;
    // A start off the grid has no exits to leave by: no slide.
    if (steps <= 0 || !g.inside(x, y)) return {none, Cell{x, y}};
    const std::uint16_t region0 = g.sector(x, y);
    const std::uint8_t exits = g.exit_mask(x, y);
    const std::int32_t start_height = height_at(g, x, y);
    const std::int32_t lx = 224 * sign(ux);
    const std::int32_t ly = 224 * sign(uy);

    auto passes = [&](std::int32_t cx, std::int32_t cy) {
        if (cx == x && cy == y) return true;
        if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) return false;
        const GridCell* c = g.cell(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
        if (c == nullptr) return false;
        if ((c->flags & kCellBlocked) != 0 || (c->flags & kSlideBlocked) != 0) return false;
        if (c->sector == 0 || c->sector != region0) return false;
        const std::int32_t dx = cx - x;
        const std::int32_t dy = cy - y;
        if (std::abs(dx) > 1 || std::abs(dy) > 1) return false;
        const auto step = grid::step_direction(dx, dy);
        if (!step || (exits & (1u << *step)) == 0) return false;
        return std::abs(height_at(g, cx, cy) - start_height) <= 60;
    };

    std::pair<std::int16_t, std::int16_t> push = none;
    Cell rest{x, y};
    for (std::int32_t i = 1; i <= steps; ++i) {
        const std::int32_t ax = i * ux;
        const std::int32_t ay = i * uy;
        const std::int32_t px = x + floor_div(ax + 512, 1024);
        const std::int32_t py = y + floor_div(ay + 512, 1024);
        const std::int32_t qx = x + floor_div(ax + 512 + lx, 1024);
        const std::int32_t qy = y + floor_div(ay + 512 + ly, 1024);
        if (!passes(px, py) || !passes(qx, qy) || !passes(qx, py) || !passes(px, qy)) break;
        push = {static_cast<std::int16_t>(ax), static_cast<std::int16_t>(ay)};
        rest = Cell{static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py)};
    }
    return {push, rest};
}

std::int32_t slide_budget(std::uint16_t damage, std::uint8_t damage_kind) {
    std::int32_t base = 140;
    std::int32_t per = 7;
    if (damage_kind == 1) {
        base = 200;
        per = 6;
    } else if (damage_kind == 2 || damage_kind == 3) {
        base = 260;
        per = 9;
    }
    return std::min<std::int32_t>(std::min<std::int32_t>(damage, 200) * per + base, 900);
}

std::optional<CorpsePose> pose_of(const World& world, std::uint16_t id) {
    const FigureRecord* f = world.figure(id);
    if (f == nullptr) return std::nullopt;
    auto stored = world.corpse_poses.find(id);
    if (stored != world.corpse_poses.end()) return stored->second;
    if (f->dead()) return CorpsePose::make(*f, std::nullopt, 0);
    return std::nullopt;
}

}  // namespace corpse

}  // namespace ks::game
