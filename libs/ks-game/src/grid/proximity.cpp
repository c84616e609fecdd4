// Grid proximity queries.
//
// The block index keys cells by (x / 15, y / 15); since a block is as wide as the reach, the
// 3 x 3 blocks around a cell's block hold every cell within 15 of it, and a count visits at most
// nine lists. The spiral is built once: of the 85 x 85 candidates (b = 1..85, a = 0..84) the
// 2500 shortest (ties by candidate number) each give four quarter-turns; sorting the candidates
// by (length, number) selects the same ones as picking the smallest 2500 times.
#include "ks/game/grid/proximity.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "ks/game/world/map_objects.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

std::uint16_t abs_diff(std::uint16_t a, std::uint16_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

// ---- resource block index

ResourceBlockIndex ResourceBlockIndex::build(const MapObjects& objects) {
    ResourceBlockIndex index;
    for (const auto& [id, r] : objects.resources) {
        if ((r.kind >> 8) != 2) continue;
        const std::pair<std::uint16_t, std::uint16_t> key{r.cell.x / kBlock, r.cell.y / kBlock};
        index.blocks_[key].push_back(r.cell);
    }
    return index;
}

ResourceBlockIndex ResourceBlockIndex::build(const World& world) {
    return build(world.rts.resources);
}

std::uint32_t ResourceBlockIndex::count_near(std::uint16_t x, std::uint16_t y) const {
    const std::uint32_t bx = x / kBlock, by = y / kBlock;
    std::uint32_t count = 0;
    for (std::uint32_t ix = bx == 0 ? 0 : bx - 1; ix <= bx + 1; ++ix) {
        for (std::uint32_t iy = by == 0 ? 0 : by - 1; iy <= by + 1; ++iy) {
            auto it = blocks_.find({static_cast<std::uint16_t>(ix), static_cast<std::uint16_t>(iy)});
            if (it == blocks_.end()) continue;
            for (const Cell& c : it->second)
                if (abs_diff(c.x, x) <= kReach && abs_diff(c.y, y) <= kReach) ++count;
        }
    }
    return count;
}

// ---- spiral

namespace spiral {

namespace {

constexpr std::int32_t kSide = 85;
constexpr std::size_t kRings = 2500;
constexpr std::size_t kLimit = 501;
constexpr std::size_t kUsable = 500;

std::vector<Offset> build_offsets() {
    std::vector<std::int32_t> order(kSide * kSide);
    for (std::int32_t c = 0; c < kSide * kSide; ++c) order[c] = c;
    auto length = [](std::int32_t c) {
        const std::int32_t b = c / kSide + 1, a = c % kSide;
        return b * b + a * a;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t p, std::int32_t q) { return length(p) < length(q); });

    std::vector<Offset> out;
    out.reserve(1 + 4 * kRings);
    out.push_back({0, 0});
    for (std::size_t i = 0; i < kRings; ++i) {
        const auto b = static_cast<std::int16_t>(order[i] / kSide + 1);
        const auto a = static_cast<std::int16_t>(order[i] % kSide);
        out.push_back({b, a});
        out.push_back({static_cast<std::int16_t>(-a), b});
        out.push_back({static_cast<std::int16_t>(-b), static_cast<std::int16_t>(-a)});
        out.push_back({a, static_cast<std::int16_t>(-b)});
    }
    return out;
}

}  // namespace

std::span<const Offset> offsets() {
    static const std::vector<Offset> table = build_offsets();  // built once, thread-safe
    return table;
}

std::vector<Cell> free_cells_near(const MapGrid& grid, std::uint16_t x, std::uint16_t y, std::size_t n) {
    const std::span<const Offset> spiral = offsets();
    const std::size_t limit = std::min(spiral.size(), kLimit);
    const std::uint16_t w = grid.width();
    std::size_t cursor = 0;
    std::set<Cell> taken;
    std::vector<Cell> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<Cell> found;
        while (!found && cursor < limit) {
            const Offset o = spiral[cursor++];
            const Cell c{static_cast<std::uint16_t>(x + o.dx), static_cast<std::uint16_t>(y + o.dy)};
            if (c.x >= w || c.y >= w || taken.count(c) != 0) continue;
            const GridCell* cell = grid.cell(c.x, c.y);
            if (cell == nullptr || cell->exit_mask() == 0 || (cell->flags & kCellBlocked) != 0) continue;
            found = c;
        }
        const Cell pick = found && cursor < kUsable ? *found : Cell{x, y};
        taken.insert(pick);
        out.push_back(pick);
    }
    return out;
}

}  // namespace spiral

// ---- monuments and figure positions

std::optional<std::uint16_t> special_object_near(const RtsState& rts, std::uint16_t x, std::uint16_t y) {
    constexpr std::uint32_t kMaxDistance = 6;
    std::optional<std::uint16_t> best;
    std::uint32_t best_d = 0;
    for (const auto& [id, m] : rts.monuments) {
        // Kept in 32 bits: a 16-bit sum would wrap for cells 65530 apart and let them qualify.
        const std::uint32_t d = grid::octile_distance(m.cell, Cell{x, y});
        if (d > kMaxDistance) continue;
        if (!best || d < best_d) {
            best = m.object;
            best_d = d;
        }
    }
    return best;
}

std::optional<Cell> FigurePositions::cell_of(std::uint16_t id) const {
    auto it = positions.find(id);
    if (it == positions.end()) return std::nullopt;
    auto round = [](std::int32_t v) {
        const std::int64_t w = v >= 0 ? std::int64_t{v} + 0x8000 : std::int64_t{v} - 0x8000;
        return w / 65536;  // truncates toward zero
    };
    return Cell{static_cast<std::uint16_t>(round(it->second.x) + origin_x),
                static_cast<std::uint16_t>(round(it->second.y) + origin_y)};
}

}  // namespace ks::game
