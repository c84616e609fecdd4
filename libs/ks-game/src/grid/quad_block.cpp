// Block test, block cache and step counts.
#include "ks/game/grid/quad_block.hpp"

#include <algorithm>
#include <bit>

namespace ks::game {

namespace quad {

namespace {
bool passable_at(const MapGrid& g, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) return false;
    return g.passable(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}
const GridCell* cell_at(const MapGrid& g, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) return nullptr;
    return g.cell(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}
}  // namespace

BlockAnswer test_block(const MapGrid& g, const QuadBlock& b) {
    const std::int32_t h = b.size / 2;
    const std::int32_t x0 = b.cx - h, x1 = b.cx + h - 1, y0 = b.cy - h, y1 = b.cy + h - 1;
    std::uint16_t s0 = 0;
    if (const GridCell* c = g.cell(b.cx, b.cy); c && c->sector != 0) {
        s0 = c->sector;
    } else if (b.size != 1 && h != 0) {
        for (std::int32_t y = y0; y <= y1 && s0 == 0; ++y)
            for (std::int32_t x = x0; x <= x1 && s0 == 0; ++x)
                if (const GridCell* c2 = cell_at(g, x, y); c2 && c2->sector != 0) s0 = c2->sector;
    }
    if (s0 == 0) return {0, false};
    if (y1 < y0 || x1 < x0) return {s0, true};
    std::uint32_t bad = 0;
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const GridCell* c = cell_at(g, x, y);
            if (c && c->sector != 0 && c->sector != s0) return {0, true};
            if (passable_at(g, x, y)) continue;
            ++bad;
            const bool edge_row = y == y0 || y == y1, edge_col = x == x0 || x == x1;
            if (edge_row && edge_col) return {0, true};
            if (edge_row || edge_col) {
                for (std::uint8_t d = 0; d < 8; ++d)
                    if (!passable_at(g, x + kDirDx[d], y + kDirDy[d])) return {0, true};
            }
            if (bad >= b.size) return {0, true};
        }
    }
    return {s0, true};
}

}  // namespace quad

void QuadBlockCache::reset(std::uint16_t width) {
    levels_.clear();
    width_ = width;
    filled_ = 0;
    if (width <= 7) return;
    for (std::uint32_t d = 8;; d *= 2) {
        Level lv;
        lv.size = static_cast<std::uint16_t>(d);
        lv.side = (std::uint64_t{width} + d - 1) / d;
        lv.entries.assign(lv.side * lv.side, Entry{});
        levels_.push_back(std::move(lv));
        if (2 * d > width || d >= 32768) break;
    }
}

BlockAnswer QuadBlockCache::test(const MapGrid& grid, const QuadBlock& b) {
    if (grid.width() != width_) reset(grid.width());
    const std::uint32_t size = b.size, h = size / 2;
    if (size >= 8 && std::has_single_bit(size) && b.cx >= h && b.cy >= h && (b.cx - h) % size == 0 &&
        (b.cy - h) % size == 0) {
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(size)) - 3;
        if (k < levels_.size()) {
            Level& lv = levels_[k];
            const std::uint64_t ix = (b.cx - h) / size, iy = (b.cy - h) / size;
            const std::uint64_t i = ix + iy * lv.side;
            if (ix < lv.side && iy < lv.side && i < lv.entries.size()) {
                Entry& e = lv.entries[i];
                if (e.state != 2) return {e.sector, e.state == 1};
                BlockAnswer a = quad::test_block(grid, b);
                e.sector = a.sector;
                e.state = a.covered ? 1 : 0;
                ++filled_;
                return a;
            }
        }
    }
    return quad::test_block(grid, b);
}

void QuadBlockCache::invalidate(std::uint16_t width, const Area& r) {
    if (width != width_) reset(width);
    auto floor_div = [](std::int64_t a, std::int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
    for (Level& lv : levels_) {
        const std::int64_t d = lv.size, h = d / 2, g = static_cast<std::int64_t>(lv.side);
        const std::int64_t iy0 = std::max<std::int64_t>(floor_div(std::int64_t{r.min.y} - h - 2, d), 0);
        const std::int64_t iy1 = std::min<std::int64_t>(floor_div(std::int64_t{r.max.y} + h + 1, d), g - 1);
        const std::int64_t ix0 = std::max<std::int64_t>(floor_div(std::int64_t{r.min.x} - h - 2, d), 0);
        const std::int64_t ix1 = std::min<std::int64_t>(floor_div(std::int64_t{r.max.x} + h + 1, d), g - 1);
        for (std::int64_t iy = iy0; iy <= iy1; ++iy) {
            for (std::int64_t ix = ix0; ix <= ix1; ++ix) {
                Entry& e = lv.entries[static_cast<std::size_t>(iy * g + ix)];
                if (e.state != 2) {
                    e.state = 2;
                    if (filled_ > 0) --filled_;
                }
            }
        }
    }
}

namespace area {

std::pair<std::uint32_t, std::uint32_t> step_counts(const Area& r) {
    auto count = [](std::int32_t diff) -> std::uint32_t {
        if (diff < -63) return 0;
        return static_cast<std::uint32_t>(std::min(diff / 32 + 1, 16));
    };
    return {count(std::int32_t{r.max.x} - r.min.x), count(std::int32_t{r.max.y} - r.min.y)};
}

}  // namespace area

}  // namespace ks::game
