// Map grid storage, cell queries and the relinking of exit masks and sectors.
//
// Relinking works in two steps. First the exit masks of a rectangle (widened by one cell, since
// a changed cell changes its neighbours' links too) are recomputed from walkability. When any
// mask changed, every connected area that has a linked cell in the rectangle is flooded
// breadth first along the new links and given one sector id: preferably the smallest id its
// cells already carry that no other area of this pass took, otherwise the smallest id that no
// cell of the grid holds. Keeping old ids where possible keeps sectors stable across changes.
#include "ks/game/grid/grid.hpp"

#include <algorithm>
#include <deque>

namespace ks::game {

namespace grid {

std::uint8_t direction_between(std::int32_t dx, std::int32_t dy) {
    if (dy == 0) return dx > 0 ? 0 : dx < 0 ? 4 : 6;
    if (dx == 0) return dy > 0 ? 6 : 2;
    // Absolute values as unsigned 64-bit, so that 32 * |INT32_MIN| neither overflows nor traps.
    const std::uint64_t ax = dx < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{dx})
                                    : static_cast<std::uint64_t>(dx);
    const std::uint64_t ay = dy < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{dy})
                                    : static_cast<std::uint64_t>(dy);
    std::uint64_t d = 0;
    if (dx > 0 && dy > 0) {
        d = ax < ay ? 32 * ax / ay : 64 - 32 * ay / ax;
    } else if (dx > 0) {
        d = ax < ay ? 128 - 32 * ax / ay : 64 + 32 * ay / ax;
    } else if (dy > 0) {
        d = ax < ay ? 256 - 32 * ax / ay : 192 + 32 * ay / ax;
    } else {
        d = ax < ay ? 128 + 32 * ax / ay : 192 - 32 * ay / ax;
    }
    if (d <= 16 || d >= 241) return 6;
    // 17..48 -> 7, 49..80 -> 0, then one code down per further 32 steps.
    static constexpr std::array<std::uint8_t, 7> kSector = {7, 0, 1, 2, 3, 4, 5};
    return kSector[(d - 17) / 32];
}

std::optional<std::uint8_t> step_direction(std::int32_t dx, std::int32_t dy) {
    const int sx = (dx > 0) - (dx < 0);
    const int sy = (dy > 0) - (dy < 0);
    for (std::uint8_t d = 0; d < 8; ++d)
        if (kDirDx[d] == sx && kDirDy[d] == sy) return d;
    return std::nullopt;
}

std::optional<std::array<std::uint8_t, 3>> direction_fan(Cell from, Cell to) {
    const std::int32_t dx = std::int32_t{to.x} - from.x;
    const std::int32_t dy = std::int32_t{to.y} - from.y;
    if (dx == 0 && dy == 0) return std::nullopt;
    auto code = [](int c) { return static_cast<std::uint8_t>(c & 7); };
    if (dx == 0 || dy == 0) {
        const int d = dx > 0 ? 0 : dx < 0 ? 4 : dy > 0 ? 6 : 2;
        return std::array<std::uint8_t, 3>{code(d), code(d + 7), code(d + 1)};
    }
    const std::int32_t a = dx < 0 ? -dx : dx;
    const std::int32_t b = dy < 0 ? -dy : dy;
    const std::uint8_t diagonal = dx > 0 ? (dy > 0 ? 7 : 1) : (dy < 0 ? 3 : 5);
    const std::uint8_t xs = dx > 0 ? 0 : 4;
    const std::uint8_t ys = dy > 0 ? 6 : 2;
    const std::uint8_t major = a >= b ? xs : ys;
    const std::uint8_t minor = a >= b ? ys : xs;
    if (2 * std::min(a, b) >= std::max(a, b)) return std::array<std::uint8_t, 3>{diagonal, major, minor};
    return std::array<std::uint8_t, 3>{major, diagonal, minor};
}

std::pair<bool, std::uint8_t> direction_to(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2,
                                           std::uint16_t y2) {
    if (x1 == x2 && y1 == y2) return {false, 0};
    return {true, direction_between(std::int32_t{x2} - x1, std::int32_t{y2} - y1)};
}

}  // namespace grid

MapGrid MapGrid::new_square(std::uint16_t side) {
    MapGrid g;
    g.width_ = side;
    g.cells_.assign(std::size_t{side} * side, GridCell{});
    g.heights_.assign(std::size_t{side} * side, 0);
    return g;
}

Result<MapGrid> MapGrid::from_side(std::uint32_t side) {
    if (side > kMaxMapSide)
        return fail(ErrorKind::Limit, "map grid: side {} exceeds the limit of {} cells", side, kMaxMapSide);
    return new_square(static_cast<std::uint16_t>(side));
}

std::optional<std::uint16_t> MapGrid::cell_flags(std::uint16_t x, std::uint16_t y) const {
    const GridCell* c = cell(x, y);
    if (!c) return std::nullopt;
    return c->flags;
}

bool MapGrid::passable(std::uint16_t x, std::uint16_t y) const {
    const GridCell* c = cell(x, y);
    if (!c || (c->flags & kCellBlocked) || c->tile() == 0) return false;
    const TileEntry* t = tile_entry(c->tile());
    return !t || ((*t)[12] & 1) == 0;
}

bool MapGrid::set_cell(std::uint16_t x, std::uint16_t y, std::uint16_t flags, std::uint16_t sector,
                       std::uint8_t tile) {
    if (!cell(x, y)) return false;
    GridCell& c = cells_[std::size_t{y} * width_ + x];
    c.flags = flags;
    c.sector = sector;
    c.link_tile = static_cast<std::uint16_t>((std::uint16_t{tile} << 8) | (c.link_tile & 0xFF));
    return true;
}

bool MapGrid::set_flags(std::uint16_t x, std::uint16_t y, std::uint16_t flags) {
    if (!cell(x, y)) return false;
    cells_[std::size_t{y} * width_ + x].flags = flags;
    return true;
}

bool MapGrid::set_sector(std::uint16_t x, std::uint16_t y, std::uint16_t sector) {
    if (!cell(x, y)) return false;
    cells_[std::size_t{y} * width_ + x].sector = sector;
    return true;
}

bool MapGrid::set_exit_mask(std::uint16_t x, std::uint16_t y, std::uint8_t mask) {
    if (!cell(x, y)) return false;
    GridCell& c = cells_[std::size_t{y} * width_ + x];
    c.link_tile = static_cast<std::uint16_t>((c.link_tile & 0xFF00) | mask);
    return true;
}

std::optional<Area> MapGrid::relink_rect(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                         std::uint16_t y1) {
    if (width_ == 0) return std::nullopt;
    const std::uint16_t last = static_cast<std::uint16_t>(width_ - 1);
    auto lo = [](std::uint16_t v) { return static_cast<std::uint16_t>(v == 0 ? 0 : v - 1); };
    auto hi = [last](std::uint16_t v) {
        std::uint16_t w = v == 0xFFFF ? v : static_cast<std::uint16_t>(v + 1);
        return std::min(w, last);
    };
    const std::uint16_t wx0 = lo(x0), wy0 = lo(y0), wx1 = hi(x1), wy1 = hi(y1);
    if (wx0 > wx1 || wy0 > wy1) return std::nullopt;

    bool changed = false;
    for (std::uint32_t y = wy0; y <= wy1; ++y) {
        for (std::uint32_t x = wx0; x <= wx1; ++x) {
            auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
            std::uint8_t mask = 0;
            if (passable(cx, cy)) {
                for (std::uint8_t d = 0; d < 8; ++d) {
                    auto n = grid::neighbour(cx, cy, d);
                    if (n && passable(n->x, n->y)) mask = static_cast<std::uint8_t>(mask | (1u << d));
                }
            }
            if (exit_mask(cx, cy) != mask) {
                set_exit_mask(cx, cy, mask);
                changed = true;
            }
        }
    }
    if (!changed) return std::nullopt;

    // Sector counts over the whole grid, kept current while areas are renamed.
    std::vector<std::uint32_t> holders(65536, 0);
    for (const GridCell& c : cells_) ++holders[c.sector];
    std::vector<std::uint8_t> given(65536, 0);
    std::vector<std::uint8_t> seen(cells_.size(), 0);
    std::vector<std::uint32_t> area;
    std::deque<std::uint32_t> queue;
    bool any_renamed = false;
    std::uint16_t bx0 = 0xFFFF, by0 = 0xFFFF, bx1 = 0, by1 = 0;

    for (std::uint32_t y = wy0; y <= wy1; ++y) {
        for (std::uint32_t x = wx0; x <= wx1; ++x) {
            std::uint32_t start = y * width_ + x;
            if (seen[start] || cells_[start].exit_mask() == 0) continue;
            area.clear();
            seen[start] = 1;
            queue.push_back(start);
            while (!queue.empty()) {
                std::uint32_t i = queue.front();
                queue.pop_front();
                area.push_back(i);
                auto cx = static_cast<std::uint16_t>(i % width_), cy = static_cast<std::uint16_t>(i / width_);
                std::uint8_t mask = cells_[i].exit_mask();
                for (std::uint8_t d = 0; d < 8; ++d) {
                    if (!(mask & (1u << d))) continue;
                    auto n = grid::neighbour(cx, cy, d);
                    if (!n || !inside(n->x, n->y)) continue;
                    std::uint32_t ni = std::uint32_t{n->y} * width_ + n->x;
                    if (!seen[ni]) {
                        seen[ni] = 1;
                        queue.push_back(ni);
                    }
                }
            }
            std::uint16_t id = 0;
            for (std::uint32_t i : area) {
                std::uint16_t s = cells_[i].sector;
                if (s != 0 && !given[s] && (id == 0 || s < id)) id = s;
            }
            if (id == 0) {
                for (std::uint32_t s = 1; s <= 65533; ++s) {
                    if (holders[s] == 0) {
                        id = static_cast<std::uint16_t>(s);
                        break;
                    }
                }
            }
            if (id != 0) given[id] = 1;
            for (std::uint32_t i : area) {
                GridCell& c = cells_[i];
                if (c.sector == id) continue;
                --holders[c.sector];
                ++holders[id];
                c.sector = id;
                auto cx = static_cast<std::uint16_t>(i % width_), cy = static_cast<std::uint16_t>(i / width_);
                any_renamed = true;
                bx0 = std::min(bx0, cx), by0 = std::min(by0, cy);
                bx1 = std::max(bx1, cx), by1 = std::max(by1, cy);
            }
        }
    }
    Area out{{wx0, wy0}, {wx1, wy1}};
    if (any_renamed) {
        out.min = {std::min(out.min.x, bx0), std::min(out.min.y, by0)};
        out.max = {std::max(out.max.x, bx1), std::max(out.max.y, by1)};
    }
    return out;
}

}  // namespace ks::game
