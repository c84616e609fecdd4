// Footprint rasterisation: turn, scan edges into row crossings, fill pairs, mark the ring.
//
// The exact integer rules decide which border cells are covered and are shared by every peer:
// the crossing of an edge with row y is xlo + q(t, 256) * q(dx, 256), t = q(((y << 16) - ylo) << 8,
// q(dy, 256)), each q truncating toward zero, all in wrapping 32-bit arithmetic.
#include "ks/game/grid/footprint.hpp"

#include <algorithm>

#include "ks/game/grid/rotation.hpp"

namespace ks::game::footprint {

namespace {

using Rows = std::array<std::vector<std::int32_t>, kFootprintSide>;

std::size_t index_of(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::size_t>((dx + kFootprintRadius) * kFootprintSide + (dy + kFootprintRadius));
}

bool in_window(std::int32_t dx, std::int32_t dy) {
    return dx >= -kFootprintRadius && dx <= kFootprintRadius && dy >= -kFootprintRadius &&
           dy <= kFootprintRadius;
}

std::int32_t ceil_cell(std::int32_t c) {
    return (c >> 16) + ((c & 0xFFFF) != 0 ? 1 : 0);
}

void sort_row(std::vector<std::int32_t>& row) {
    if (row.size() <= 20) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            std::int32_t v = row[i];
            std::size_t j = i;
            while (j > 0 && row[j - 1] > v) {
                row[j] = row[j - 1];
                --j;
            }
            row[j] = v;
        }
    } else {
        std::sort(row.begin(), row.end());
    }
}

void fill(Footprint& w, Rows& rows, std::uint8_t bit) {
    for (int r = 0; r < kFootprintSide; ++r) {
        auto& row = rows[static_cast<std::size_t>(r)];
        sort_row(row);
        const std::int32_t dy = r - kFootprintRadius;
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            const std::int32_t lo = std::max(ceil_cell(row[i]), -kFootprintRadius);
            const std::int32_t hi = std::min(row[i + 1] >> 16, kFootprintRadius);
            for (std::int32_t dx = lo; dx <= hi; ++dx) w.cells[index_of(dx, dy)] |= bit;
        }
    }
}

bool covered(const Footprint& w, std::int32_t dx, std::int32_t dy) {
    return in_window(dx, dy) && (w.cells[index_of(dx, dy)] & kFootCovered);
}

bool is_ring(const Footprint& w, std::int32_t dx, std::int32_t dy) {
    if (covered(w, dx, dy)) return false;
    return covered(w, dx + 1, dy) || covered(w, dx, dy + 1) || covered(w, dx - 1, dy) ||
           covered(w, dx, dy - 1);
}

// Selected spaced ring cells, as a window-sized mask.
std::array<bool, kFootprintSide * kFootprintSide> select_ring(const Footprint& w, bool skip_anchor) {
    std::array<bool, kFootprintSide * kFootprintSide> sel{};
    for (std::int32_t dx = -kFootprintRadius; dx <= kFootprintRadius; ++dx) {
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy) {
            if (skip_anchor && dx == 0 && dy == 0) continue;
            if (!is_ring(w, dx, dy)) continue;
            if (in_window(dx - 1, dy) && sel[index_of(dx - 1, dy)]) continue;
            if (in_window(dx, dy - 1) && sel[index_of(dx, dy - 1)]) continue;
            sel[index_of(dx, dy)] = true;
        }
    }
    return sel;
}

}  // namespace

OutlinePoint rotate(OutlinePoint p, std::uint16_t angle, OutlinePoint centre) {
    const SinCos sc = sin_cos(angle);
    const std::int32_t x0 = wrap::sub(p.x, centre.x), y0 = wrap::sub(p.y, centre.y);
    const std::int32_t x =
        wrap::add(wrap::quot(wrap::mul(sc.cos, x0), 1000), wrap::quot(wrap::mul(sc.sin, y0), -1000));
    const std::int32_t y =
        wrap::add(wrap::quot(wrap::mul(sc.sin, x0), 1000), wrap::quot(wrap::mul(sc.cos, y0), 1000));
    return {x, y};
}

void scan_edges(Rows& rows, const Outline& polygon) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        OutlinePoint a = polygon[i], b = polygon[(i + 1) % n];
        if (b.y < a.y) std::swap(a, b);
        const std::int32_t ylo = a.y, xlo = a.x, yhi = b.y, xhi = b.x;
        const std::int32_t r0 = ylo >> 16, r1 = yhi >> 16;
        if (r0 >= r1) continue;
        const std::int32_t dy = wrap::sub(yhi, ylo), dx = wrap::sub(xhi, xlo);
        // Only rows -30..30 keep crossings, so only those are computed.
        const std::int32_t top = std::min(r1, kFootprintRadius), bottom = std::max(r0 + 1, -kFootprintRadius);
        if (dy < 256) {
            for (std::int32_t y = top; y >= bottom; --y)
                rows[static_cast<std::size_t>(y + kFootprintRadius)].push_back(xlo);
            continue;
        }
        const std::int32_t dq = wrap::quot(dy, 256), xq = wrap::quot(dx, 256);
        for (std::int32_t y = top; y >= bottom; --y) {
            const std::int32_t t = wrap::quot(wrap::shl(wrap::sub(wrap::shl(y, 16), ylo), 8), dq);
            rows[static_cast<std::size_t>(y + kFootprintRadius)].push_back(
                wrap::add(xlo, wrap::mul(wrap::quot(t, 256), xq)));
        }
    }
}

Footprint cells_of_outlines(const ObjectOutline& record, std::uint16_t angle) {
    Footprint w;
    if (!record.has_outline) return w;
    for (const auto& o : record.outlines)
        if (o && o->size() < 3) return w;
    Rows cov, shadow;
    for (const auto& o : record.outlines) {
        if (!o || o->empty()) break;
        Outline turned;
        turned.reserve(o->size());
        for (const OutlinePoint& p : *o) turned.push_back(rotate(p, angle, {0, 0}));
        scan_edges(cov, turned);
        if (record.casts_shadow) scan_edges(shadow, turned);
    }
    fill(w, cov, kFootCovered);
    fill(w, shadow, kFootShadow);
    return w;
}

Footprint cells_of_outlines_at(const BuildingOutline& record, std::uint16_t angle) {
    Footprint w;
    Rows cov, shadow;
    for (std::size_t k = 0; k < 5; ++k) {
        const Outline& o = record.outlines[k];
        if (o.empty()) continue;
        Outline turned;
        turned.reserve(o.size());
        for (const OutlinePoint& p : o)
            turned.push_back(rotate(p, angle, {record.centre_x, record.centre_y}));
        scan_edges(cov, turned);
        if (record.shadow[k]) scan_edges(shadow, turned);
    }
    fill(w, cov, kFootCovered);
    fill(w, shadow, kFootShadow);
    w.cells[index_of(0, 0)] |= kFootRing;
    std::vector<std::size_t> ring;
    for (std::int32_t dx = -kFootprintRadius; dx <= kFootprintRadius; ++dx)
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy)
            if (is_ring(w, dx, dy)) ring.push_back(index_of(dx, dy));
    for (std::size_t i : ring) w.cells[i] |= kFootRing;
    return w;
}

std::uint8_t cell_at(const Footprint& window, std::int32_t dx, std::int32_t dy) {
    if (!in_window(dx, dy)) return 0;
    const std::size_t i = index_of(dx, dy);
    return i < window.cells.size() ? window.cells[i] : 0;
}

std::vector<FootprintCell> cells(const Footprint& window) {
    std::vector<FootprintCell> out;
    for (std::int32_t dx = -kFootprintRadius; dx <= kFootprintRadius; ++dx)
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy)
            if (std::uint8_t b = window.cells[index_of(dx, dy)]) out.push_back({dx, dy, b});
    return out;
}

std::vector<RingSpot> ring_spots(const Footprint& window) {
    auto sel = select_ring(window, false);
    std::vector<RingSpot> out;
    for (std::int32_t dx = kFootprintRadius; dx >= -kFootprintRadius; --dx)
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy)
            if (sel[index_of(dx, dy)]) out.push_back({dx, dy});
    return out;
}

std::vector<FacingSpot> ring_spots_facing(const Footprint& window) {
    auto sel = select_ring(window, true);
    std::vector<FacingSpot> out;
    for (std::int32_t dx = kFootprintRadius; dx >= -kFootprintRadius; --dx) {
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy) {
            if (!sel[index_of(dx, dy)]) continue;
            std::uint8_t facing = 0;
            if (covered(window, dx + 1, dy))
                facing = 0;
            else if (covered(window, dx, dy - 1))
                facing = 2;
            else if (covered(window, dx - 1, dy))
                facing = 4;
            else
                facing = 6;
            out.push_back({dx, dy, facing});
        }
    }
    return out;
}

std::vector<FacingSpot> ring_cells_facing(const Footprint& window) {
    std::vector<FacingSpot> out;
    for (std::int32_t dx = kFootprintRadius; dx >= -kFootprintRadius; --dx) {
        for (std::int32_t dy = -kFootprintRadius; dy <= kFootprintRadius; ++dy) {
            if (!is_ring(window, dx, dy)) continue;
            std::uint8_t facing = 6;
            if (covered(window, dx + 1, dy))
                facing = 0;
            else if (covered(window, dx, dy - 1))
                facing = 2;
            else if (covered(window, dx - 1, dy))
                facing = 4;
            out.push_back({dx, dy, facing});
        }
    }
    return out;
}

std::pair<float, float> centre_offset(const BuildingOutline& record, std::uint16_t angle) {
    const SinCos sc = sin_cos(angle);
    const std::int32_t ncx = wrap::neg(record.centre_x), ncy = wrap::neg(record.centre_y);
    const std::int32_t x =
        wrap::add(wrap::quot(wrap::mul(sc.cos, ncx), 1000), wrap::quot(wrap::mul(sc.sin, ncy), -1000));
    const std::int32_t y =
        wrap::add(wrap::quot(wrap::mul(sc.cos, ncy), 1000), wrap::quot(wrap::mul(sc.sin, ncx), 1000));
    return {static_cast<float>(x) * (1.0f / 65536.0f), static_cast<float>(y) * (1.0f / 65536.0f)};
}

}  // namespace ks::game::footprint
