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
// skipped for cells two or more cells inside the edge, whose neighbours all lie in range; step
// costs come from a table per tile built once per search. The open lists are walked through raw
// ring cursors (`RingCursor`) and written back when the search ends, and the two-sided search
// is one class whose expansion the compiler inlines whole (`BidirectionalRun`). None of this
// changes what is expanded or in which order: entries are taken in ring order, directions tried
// 0..7, and every comparison is the one the plain form makes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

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
    // Cost of entering a cell of tile t: [2t] by a straight step, [2t + 1] by a diagonal one.
    std::array<std::uint32_t, 512> step_costs{};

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
        for (std::uint32_t t = 0; t < tile_count; ++t) {
            const std::uint32_t c = tiles[t][10];
            step_costs[2 * t] = c;
            step_costs[2 * t + 1] = c + 13 * c / 32;
        }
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
        return step_costs[2u * cells[i].tile() + (d & 1u)];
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

    // Taking the head entry runs in three steps: `head_entry`, then `defer_if_far` (an entry
    // whose f is far above the pass threshold goes back to the tail; the caller expands any
    // other), then `advance` (the head moves on and the pass ends at its mark).
    const OpenEntry& head_entry() const { return entries[head]; }
    [[gnu::always_inline]] bool defer_if_far(const OpenEntry& e) {
        const std::uint32_t f = e.cost + e.estimate;
        const std::uint32_t t = threshold;
        const std::uint64_t limit = 3ull * (std::uint64_t{t} + t / 8) + 3;
        if (f <= limit) return false;
        push(e);
        pass_min = std::min(pass_min, f);
        return true;
    }
    [[gnu::always_inline]] void advance(std::uint32_t f) {
        head = after(head);
        if (head == mark) {
            threshold = pass_min;
            pass_min = kNoBound;
            mark = tail;
        } else {
            threshold = std::min(threshold, f);
        }
    }

    // Takes the head entry, expanding it unless it is deferred.
    template <typename Expand>
    void take(Expand&& expand) {
        const OpenEntry e = head_entry();
        if (!defer_if_far(e)) expand(e);
        advance(e.cost + e.estimate);
    }
};

// The cell index of p's neighbour in direction d when a search may enter it: bit d of p's exit
// mask set, the neighbour on the map and off its outermost ring, in the wanted sector and with
// an exit mask of its own; none (kNotAdmitted) otherwise. `deep` is sg.deep_inside(p).
inline constexpr std::uint32_t kNotAdmitted = 0xFFFFFFFFu;
[[gnu::always_inline]] inline std::uint32_t admitted(const SearchGrid& sg, Cell p, std::uint32_t pi,
                                                     std::uint8_t mask, bool deep, std::uint8_t d,
                                                     std::uint16_t sector) {
    if (!((mask >> d) & 1)) return kNotAdmitted;
    if (!deep && !(sg.in_ring(std::int32_t{p.x} + kDirDx[d]) && sg.in_ring(std::int32_t{p.y} + kDirDy[d])))
        return kNotAdmitted;
    const std::uint32_t ni = static_cast<std::uint32_t>(static_cast<std::int32_t>(pi) + sg.offset[d]);
    const GridCell& c = sg.cells[ni];
    if (c.sector != sector || c.exit_mask() == 0) return kNotAdmitted;
    return ni;
}

inline Cell step_from(Cell p, std::uint8_t d) {
    return {static_cast<std::uint16_t>(p.x + kDirDx[d]), static_cast<std::uint16_t>(p.y + kDirDy[d])};
}

// Calls `visit(d, n, i)` for every neighbour n (cell index i) of p that a search may enter, in
// direction order. `pi` is p's index (p inside the grid).
template <typename Visit>
inline void for_admitted(const SearchGrid& sg, Cell p, std::uint32_t pi, std::uint16_t sector,
                         Visit&& visit) {
    const std::uint8_t mask = sg.cells[pi].exit_mask();
    if (mask == 0) return;
    const bool deep = sg.deep_inside(p.x, p.y);
    for (std::uint8_t d = 0; d < 8; ++d) {
        const std::uint32_t ni = admitted(sg, p, pi, mask, deep, d, sector);
        if (ni != kNotAdmitted) visit(d, step_from(p, d), ni);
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

// One run of the two-sided search. Each side expands in turn; the code is written as plain
// loops in one function body (no callbacks), since this is the hottest loop of a marching world.
template <typename Surcharge>
class BidirectionalRun {
  public:
    BidirectionalRun(PathContext& ctx, Cell start, Cell goal, Surcharge& surcharge)
        : sg_(ctx.grid),
          surcharge_(surcharge),
          stamp_(ctx.scratch.stamp),
          goal_sector_(ctx.grid.sector(goal.x, goal.y)),
          start_(start),
          goal_(goal),
          fwd_list_(PathScratch::take_open_list({2, path::estimate(start, goal), start.x, start.y})),
          bwd_list_(PathScratch::take_open_list({2, path::estimate(goal, start), goal.x, goal.y})),
          fwd_visits_(ctx.scratch.forward.data()),
          bwd_visits_(ctx.scratch.backward.data()),
          fwd_(fwd_list_),
          bwd_(bwd_list_) {
        if (sg_.inside(start.x, start.y))
            fwd_visits_[sg_.index(start.x, start.y)] = {2, stamp_, kArrivalOrigin};
        if (sg_.inside(goal.x, goal.y)) bwd_visits_[sg_.index(goal.x, goal.y)] = {2, stamp_, kArrivalOrigin};
    }
    BidirectionalRun(const BidirectionalRun&) = delete;
    BidirectionalRun& operator=(const BidirectionalRun&) = delete;
    ~BidirectionalRun() {
        fwd_.store(fwd_list_);
        bwd_.store(bwd_list_);
        PathScratch::release_open_list(fwd_list_);
        PathScratch::release_open_list(bwd_list_);
    }

    std::optional<Meeting> run() {
        while ((!fwd_.empty() || !bwd_.empty()) && meetings_ != 0xFFFF) {
            if (!fwd_.empty()) take<true>(fwd_, bwd_, fwd_visits_, bwd_visits_, goal_);
            if (!bwd_.empty() && meetings_ != 0xFFFF)
                take<false>(bwd_, fwd_, bwd_visits_, fwd_visits_, start_);
        }
        return meeting_;
    }

  private:
    template <bool Forward>
    [[gnu::always_inline]] void take(RingCursor& mine, const RingCursor& other, CellVisit* const my_visits,
                                     const CellVisit* const other_visits, const Cell target) {
        const OpenEntry e = mine.head_entry();
        if (!mine.defer_if_far(e)) expand<Forward>(e, mine, other, my_visits, other_visits, target);
        mine.advance(e.cost + e.estimate);
    }

    template <bool Forward>
    [[gnu::always_inline]] void expand(const OpenEntry& e, RingCursor& mine, const RingCursor& other,
                                       CellVisit* const my_visits, const CellVisit* const other_visits,
                                       const Cell target) {
        const Cell p{e.x, e.y};
        if (!sg_.inside(p.x, p.y)) return;  // only a seed lies off the grid; it has no exits
        const std::uint32_t pi = sg_.index(p.x, p.y);
        const std::uint8_t mask = sg_.cells[pi].exit_mask();
        if (mask == 0) return;
        const bool deep = sg_.deep_inside(p.x, p.y);
        const CellVisit& pr = my_visits[pi];
        const std::uint32_t g_cur = pr.stamp == stamp_ ? pr.cost : e.cost;
        const std::uint32_t t_other = other.threshold;
        for (std::uint8_t d = 0; d < 8; ++d) {
            const std::uint32_t ni = admitted(sg_, p, pi, mask, deep, d, goal_sector_);
            if (ni == kNotAdmitted) continue;
            const Cell n = step_from(p, d);
            CellVisit& r = my_visits[ni];
            const bool current = r.stamp == stamp_;
            if (current && g_cur >= r.cost) continue;
            const std::uint32_t new_cost = g_cur + sg_.step_cost(ni, d) + surcharge_(n);
            if (current) {
                if (new_cost < r.cost) r = {new_cost, stamp_, d};
                continue;
            }
            const CellVisit& o = other_visits[ni];
            if (o.stamp == stamp_) {
                const std::uint32_t total = new_cost + o.cost;
                if (total < best_) {
                    best_ = total;
                    meeting_ = Meeting{Forward, p, d, n};
                }
                // The counter saturates: once the goal itself was stepped on the search ends,
                // and later meetings in the same expansion must not wrap it back to 0.
                if (meetings_ == 0)
                    meetings_ = (n == goal_) ? 0xFFFF : 1;
                else if (meetings_ != 0xFFFF)
                    ++meetings_;
                continue;
            }
            const std::uint32_t h_n = grid::octile_distance(n, target);
            if (meetings_ != 0) {
                if (sat_add(t_other, new_cost) >= best_ || new_cost + h_n >= best_) continue;
            }
            r = {new_cost, stamp_, d};
            mine.push_pending({new_cost, h_n, n.x, n.y});
        }
    }

    const SearchGrid sg_;
    Surcharge& surcharge_;
    const std::uint16_t stamp_;
    const std::uint16_t goal_sector_;
    const Cell start_, goal_;
    OpenList fwd_list_, bwd_list_;
    CellVisit* const fwd_visits_;
    CellVisit* const bwd_visits_;
    RingCursor fwd_, bwd_;
    std::uint32_t best_ = kNoBound;
    std::uint16_t meetings_ = 0;
    std::optional<Meeting> meeting_;
};

// Runs both sides and answers the best meeting. `surcharge(n)` is the extra cost of entering n.
template <typename Surcharge>
std::optional<Meeting> bidirectional_search(PathContext& ctx, Cell start, Cell goal, Surcharge&& surcharge) {
    BidirectionalRun<std::remove_reference_t<Surcharge>> run(ctx, start, goal, surcharge);
    return run.run();
}

}  // namespace ks::game::path_core
