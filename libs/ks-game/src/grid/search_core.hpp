// The search core shared by the route length query and the mover searches.
//
// `bidirectional_search` runs both sides until they meet or run dry and answers the remembered
// meeting; the callers trace and use the route halves. A surcharge functor adds the cost of
// entering a cell on top of its step cost (zero for plain searches, occupancy costs for figure
// routes). Traces write into fixed buffers so that a search allocates nothing.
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

// Cost of entering n by a step in direction d.
inline std::uint32_t step_cost(const MapGrid& g, Cell n, std::uint8_t d) {
    std::uint32_t c = g.step_cost(g.tile_index(n.x, n.y));
    return (d & 1) ? c + 13 * c / 32 : c;
}

// The neighbour of p in direction d when a search may enter it (exit mask of p, inner cells
// only, the wanted sector, an exit mask of its own).
inline std::optional<Cell> admit(const MapGrid& g, Cell p, std::uint8_t mask_p, std::uint8_t d,
                                 std::uint16_t sector) {
    if (!((mask_p >> d) & 1)) return std::nullopt;
    auto n = grid::neighbour(p.x, p.y, d);
    if (!n) return std::nullopt;
    const std::uint32_t hi = g.width() >= 2 ? g.width() - 2u : 0u;
    if (n->x < 1 || n->x > hi || n->y < 1 || n->y > hi) return std::nullopt;
    const GridCell* c = g.cell(n->x, n->y);
    if (!c || c->sector != sector || c->exit_mask() == 0) return std::nullopt;
    return n;
}

// Takes the head entry: defers it to the tail when its f is far above the pass threshold,
// else expands it; then advances the head and the pass.
template <typename Expand>
void take_entry(OpenList& list, Expand&& expand) {
    const OpenEntry e = list.entries[list.head];
    const std::uint32_t f = e.cost + e.estimate;
    const std::uint32_t t = list.threshold;
    const std::uint64_t limit = 3ull * (std::uint64_t{t} + t / 8) + 3;
    if (f > limit) {
        list.push(e);
        list.pass_min = std::min(list.pass_min, f);
    } else {
        expand(e);
    }
    list.head = (list.head + 1) % kOpenListEntries;
    if (list.head == list.mark) {
        list.threshold = list.pass_min;
        list.pass_min = kNoBound;
        list.mark = list.tail;
    } else {
        list.threshold = std::min(list.threshold, f);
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
    const MapGrid& g = ctx.grid;
    PathScratch& s = ctx.scratch;
    const std::uint16_t stamp = s.stamp;
    const std::uint16_t goal_sector = g.sector(goal.x, goal.y);

    OpenList fwd = PathScratch::take_open_list({2, path::estimate(start, goal), start.x, start.y});
    OpenList bwd = PathScratch::take_open_list({2, path::estimate(goal, start), goal.x, goal.y});
    if (g.inside(start.x, start.y)) s.forward[cell_index(g, start)] = {2, stamp, kArrivalOrigin};
    if (g.inside(goal.x, goal.y)) s.backward[cell_index(g, goal)] = {2, stamp, kArrivalOrigin};

    std::uint32_t best = kNoBound;
    std::uint16_t meetings = 0;
    std::optional<Meeting> meeting;

    auto run_side = [&](bool forward) {
        OpenList& mine = forward ? fwd : bwd;
        const OpenList& other = forward ? bwd : fwd;
        std::vector<CellVisit>& my_visits = forward ? s.forward : s.backward;
        const std::vector<CellVisit>& other_visits = forward ? s.backward : s.forward;
        const Cell target = forward ? goal : start;
        take_entry(mine, [&](const OpenEntry& e) {
            const Cell p{e.x, e.y};
            const CellVisit* pr = record(my_visits, g, p);
            const std::uint32_t g_cur = (pr && pr->stamp == stamp) ? pr->cost : e.cost;
            const std::uint32_t t_other = other.threshold;
            const std::uint8_t mask = g.exit_mask(p.x, p.y);
            for (std::uint8_t d = 0; d < 8; ++d) {
                auto n = admit(g, p, mask, d, goal_sector);
                if (!n) continue;
                CellVisit& r = my_visits[cell_index(g, *n)];
                const bool current = r.stamp == stamp;
                if (current && g_cur >= r.cost) continue;
                const std::uint32_t new_cost = g_cur + step_cost(g, *n, d) + surcharge(*n);
                if (current) {
                    if (new_cost < r.cost) r = {new_cost, stamp, d};
                    continue;
                }
                const CellVisit& o = other_visits[cell_index(g, *n)];
                if (o.stamp == stamp) {
                    const std::uint32_t total = new_cost + o.cost;
                    if (total < best) {
                        best = total;
                        meeting = Meeting{forward, p, d, *n};
                    }
                    // The counter saturates: once the goal itself was stepped on the search ends,
                    // and later meetings in the same expansion must not wrap it back to 0.
                    if (meetings == 0)
                        meetings = (*n == goal) ? 0xFFFF : 1;
                    else if (meetings != 0xFFFF)
                        ++meetings;
                    continue;
                }
                const std::uint32_t h_n = path::estimate(*n, target);
                if (meetings != 0) {
                    if (sat_add(t_other, new_cost) >= best || new_cost + h_n >= best) continue;
                }
                r = {new_cost, stamp, d};
                mine.push({new_cost, h_n, n->x, n->y});
                mine.pass_min = std::min(mine.pass_min, new_cost + h_n);
            }
        });
    };

    while ((!fwd.empty() || !bwd.empty()) && meetings != 0xFFFF) {
        if (!fwd.empty()) run_side(true);
        if (!bwd.empty() && meetings != 0xFFFF) run_side(false);
    }
    PathScratch::release_open_list(fwd);
    PathScratch::release_open_list(bwd);
    return meeting;
}

}  // namespace ks::game::path_core
