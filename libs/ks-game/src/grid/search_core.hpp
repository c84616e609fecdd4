// The search core shared by the route length query and the mover searches.
//
// `bidirectional_search` runs both sides until they meet or run dry and answers the remembered
// meeting; the callers trace and use the route halves. A surcharge functor adds the cost of
// entering a cell on top of its step cost (zero for plain searches, occupancy costs for figure
// routes). Traces write into fixed buffers so that a search allocates nothing.
//
// Speed. A search expands thousands of cells, each trying eight neighbours, so the inner loop
// works on a flat view of the grid taken once per search (`SearchGrid`): cells by index, a
// neighbour as the cell's index plus a fixed offset per direction, and the ring-range test
// skipped for cells two or more cells inside the edge, whose neighbours all lie in range. The
// open lists are walked through raw ring cursors (`RingCursor`) and written back when the search
// ends. None of this changes what is expanded or in which order: entries are taken in ring
// order, directions tried 0..7, and every comparison is the one the plain form makes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/path.hpp"

namespace ks::game::path_core {

using TraceBuf = std::array<std::uint8_t, kMaxTrace + 1>;

inline std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t s = a + b;
    return s < a ? 0xFFFFFFFFu : s;
}

inline std::size_t cell_index(const MapGrid& g, Cell c) {
    return std::size_t{c.y} * g.width() + c.x;
}

inline const CellVisit* record(const std::vector<CellVisit>& visits, const MapGrid& g, Cell c) {
    if (!g.inside(c.x, c.y)) return nullptr;
    std::size_t i = cell_index(g, c);
    return i < visits.size() ? &visits[i] : nullptr;
}

// What a search reads of the grid, as flat arrays: cells in row order, the tile table, the
// side, and per direction the index offset of the neighbour.
struct SearchGrid {
    const GridCell* cells = nullptr;
    const TileEntry* tiles = nullptr;
    std::uint32_t tile_count = 0;
    std::uint32_t width = 0;
    std::uint32_t ring_hi = 0;     // the last coordinate a search may enter: width - 2, or 0
    std::uint32_t inner_span = 0;  // cells p with p - 2 < inner_span have every neighbour in range
    std::array<std::int32_t, 8> offset{};

    explicit SearchGrid(const MapGrid& g) {
        const std::span<const GridCell> all = g.cells();
        // A grid whose cell array does not hold width^2 cells is searched as an empty grid.
        width = all.size() == std::size_t{g.width()} * g.width() ? g.width() : 0u;
        cells = all.data();
        tiles = g.tiles().data();
        tile_count = static_cast<std::uint32_t>(std::min<std::size_t>(g.tiles().size(), 256));
        ring_hi = width >= 2 ? width - 2 : 0;
        inner_span = width >= 4 ? width - 4 : 0;
        for (std::uint8_t d = 0; d < 8; ++d)
            offset[d] = kDirDy[d] * static_cast<std::int32_t>(width) + kDirDx[d];
    }

    bool inside(std::uint32_t x, std::uint32_t y) const { return x < width && y < width; }
    std::uint32_t index(std::uint32_t x, std::uint32_t y) const { return y * width + x; }
    // A neighbour coordinate a search may enter: 1 <= v <= width - 2.
    bool in_ring(std::int32_t v) const { return static_cast<std::uint32_t>(v - 1) < ring_hi; }
    // Every neighbour of (x, y) lies in the enterable range.
    bool deep_inside(std::uint32_t x, std::uint32_t y) const {
        return x - 2u < inner_span && y - 2u < inner_span;
    }
    // Cost of entering cell i by a step in direction d.
    std::uint32_t step_cost(std::uint32_t i, std::uint8_t d) const {
        const std::uint8_t tile = cells[i].tile();
        const std::uint32_t c = tile < tile_count ? tiles[tile][10] : 0u;
        return (d & 1) ? c + 13 * c / 32 : c;
    }
};

// One side's open list while a search runs: the ring's entries and cursors held locally, and
// written back to the list when the search ends.
struct RingCursor {
    OpenEntry* entries;
    std::uint32_t head, tail, mark;
    std::uint32_t threshold;
    std::uint32_t pass_min;

    explicit RingCursor(OpenList& list)
        : entries(list.entries.data()),
          head(static_cast<std::uint32_t>(list.head)),
          tail(static_cast<std::uint32_t>(list.tail)),
          mark(static_cast<std::uint32_t>(list.mark)),
          threshold(list.threshold),
          pass_min(list.pass_min) {}
    void store(OpenList& list) const {
        list.head = head;
        list.tail = tail;
        list.mark = mark;
        list.threshold = threshold;
        list.pass_min = pass_min;
    }

    static std::uint32_t after(std::uint32_t i) { return i + 1 == kOpenListEntries ? 0u : i + 1; }
    bool empty() const { return head == tail; }
    void push(const OpenEntry& e) {
        entries[tail] = e;
        tail = after(tail);
    }
    void push_pending(const OpenEntry& e) {
        push(e);
        pass_min = std::min(pass_min, e.cost + e.estimate);
    }

    // Takes the head entry: defers it to the tail when its f is far above the pass threshold,
    // else expands it; then advances the head and the pass.
    template <typename Expand>
    void take(Expand&& expand) {
        const OpenEntry e = entries[head];
        const std::uint32_t f = e.cost + e.estimate;
        const std::uint32_t t = threshold;
        const std::uint64_t limit = 3ull * (std::uint64_t{t} + t / 8) + 3;
        if (f > limit) {
            push(e);
            pass_min = std::min(pass_min, f);
        } else {
            expand(e);
        }
        head = after(head);
        if (head == mark) {
            threshold = pass_min;
            pass_min = kNoBound;
            mark = tail;
        } else {
            threshold = std::min(threshold, f);
        }
    }
};

// Calls `visit(d, n, i)` for every neighbour n (cell index i) of p that a search may enter, in
// direction order: bit d of p's exit mask set, n on the map and off its outermost ring, n in the
// wanted sector, n with an exit mask of its own. `pi` is p's index (p inside the grid).
template <typename Visit>
inline void for_admitted(const SearchGrid& sg, Cell p, std::uint32_t pi, std::uint16_t sector,
                         Visit&& visit) {
    const std::uint8_t mask = sg.cells[pi].exit_mask();
    if (mask == 0) return;
    const bool deep = sg.deep_inside(p.x, p.y);
    for (std::uint8_t d = 0; d < 8; ++d) {
        if (!((mask >> d) & 1)) continue;
        const std::int32_t nx = std::int32_t{p.x} + kDirDx[d];
        const std::int32_t ny = std::int32_t{p.y} + kDirDy[d];
        if (!deep && !(sg.in_ring(nx) && sg.in_ring(ny))) continue;
        const std::uint32_t ni = static_cast<std::uint32_t>(static_cast<std::int32_t>(pi) + sg.offset[d]);
        const GridCell& c = sg.cells[ni];
        if (c.sector != sector || c.exit_mask() == 0) continue;
        visit(d, Cell{static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)}, ni);
    }
}

// Walks the forward records from c back to the origin (arrival 32) and writes the codes in
// origin-to-c order; none on a missing record or more than 999 codes.
std::optional<std::size_t> trace_forward_into(const PathContext& ctx, Cell c, TraceBuf& out);
// Walks the backward records from c to the goal, writing the codes in walking order.
std::optional<std::size_t> trace_backward_into(const PathContext& ctx, Cell c, TraceBuf& out);

struct Meeting {
    bool forward = true;  // side that made the step
    Cell p;               // the expanded cell
    std::uint8_t d = 0;   // the step's direction
    Cell n;               // the cell stepped onto, reached by the other side
};

// Runs both sides and answers the best meeting. `surcharge(n)` is the extra cost of entering n.
template <typename Surcharge>
std::optional<Meeting> bidirectional_search(PathContext& ctx, Cell start, Cell goal, Surcharge&& surcharge) {
    const SearchGrid sg(ctx.grid);
    PathScratch& s = ctx.scratch;
    const std::uint16_t stamp = s.stamp;
    const std::uint16_t goal_sector = ctx.grid.sector(goal.x, goal.y);

    OpenList fwd_list = PathScratch::take_open_list({2, path::estimate(start, goal), start.x, start.y});
    OpenList bwd_list = PathScratch::take_open_list({2, path::estimate(goal, start), goal.x, goal.y});
    CellVisit* const fwd_visits = s.forward.data();
    CellVisit* const bwd_visits = s.backward.data();
    if (sg.inside(start.x, start.y)) fwd_visits[sg.index(start.x, start.y)] = {2, stamp, kArrivalOrigin};
    if (sg.inside(goal.x, goal.y)) bwd_visits[sg.index(goal.x, goal.y)] = {2, stamp, kArrivalOrigin};
    RingCursor fwd(fwd_list), bwd(bwd_list);

    std::uint32_t best = kNoBound;
    std::uint16_t meetings = 0;
    std::optional<Meeting> meeting;

    auto run_side = [&](RingCursor& mine, const RingCursor& other, CellVisit* const my_visits,
                        const CellVisit* const other_visits, const Cell target, const bool forward) {
        mine.take([&](const OpenEntry& e) {
            const Cell p{e.x, e.y};
            if (!sg.inside(p.x, p.y)) return;  // only a seed lies off the grid; it has no exits
            const std::uint32_t pi = sg.index(p.x, p.y);
            const CellVisit& pr = my_visits[pi];
            const std::uint32_t g_cur = pr.stamp == stamp ? pr.cost : e.cost;
            const std::uint32_t t_other = other.threshold;
            for_admitted(sg, p, pi, goal_sector, [&](std::uint8_t d, Cell n, std::uint32_t ni) {
                CellVisit& r = my_visits[ni];
                const bool current = r.stamp == stamp;
                if (current && g_cur >= r.cost) return;
                const std::uint32_t new_cost = g_cur + sg.step_cost(ni, d) + surcharge(n);
                if (current) {
                    if (new_cost < r.cost) r = {new_cost, stamp, d};
                    return;
                }
                const CellVisit& o = other_visits[ni];
                if (o.stamp == stamp) {
                    const std::uint32_t total = new_cost + o.cost;
                    if (total < best) {
                        best = total;
                        meeting = Meeting{forward, p, d, n};
                    }
                    // The counter saturates: once the goal itself was stepped on the search ends,
                    // and later meetings in the same expansion must not wrap it back to 0.
                    if (meetings == 0)
                        meetings = (n == goal) ? 0xFFFF : 1;
                    else if (meetings != 0xFFFF)
                        ++meetings;
                    return;
                }
                const std::uint32_t h_n = grid::octile_distance(n, target);
                if (meetings != 0) {
                    if (sat_add(t_other, new_cost) >= best || new_cost + h_n >= best) return;
                }
                r = {new_cost, stamp, d};
                mine.push_pending({new_cost, h_n, n.x, n.y});
            });
        });
    };

    while ((!fwd.empty() || !bwd.empty()) && meetings != 0xFFFF) {
        if (!fwd.empty()) run_side(fwd, bwd, fwd_visits, bwd_visits, goal, true);
        if (!bwd.empty() && meetings != 0xFFFF) run_side(bwd, fwd, bwd_visits, fwd_visits, start, false);
    }
    fwd.store(fwd_list);
    bwd.store(bwd_list);
    PathScratch::release_open_list(fwd_list);
    PathScratch::release_open_list(bwd_list);
    return meeting;
}

}  // namespace ks::game::path_core
