// Path scratch handling, route traces and the route length query.
//
// The thread's scratch lives in a slot it is moved out of for one search and back into after,
// so a nested search on the same thread finds the slot empty and works on its own scratch.
// Ring buffers (10,000 entries) wait on a per-thread stack of at most four.
#include "ks/game/grid/path.hpp"

#include <algorithm>

#include "search_core.hpp"

namespace ks::game {

namespace {

thread_local std::optional<PathScratch> t_scratch_slot;

struct BufferStack {
    std::vector<std::vector<OpenEntry>> buffers;
    BufferStack() { buffers.reserve(4); }
};
thread_local BufferStack t_buffers;

}  // namespace

PathScratch PathScratch::take(std::size_t cell_count) {
    // No accepted grid has more cells; a larger count gets empty grids, on which every search
    // finds nothing, instead of an allocation of gigabytes.
    if (cell_count > std::size_t{kMaxMapSide} * kMaxMapSide) cell_count = 0;
    std::optional<PathScratch> cached = std::move(t_scratch_slot);
    t_scratch_slot.reset();
    if (cached && cached->forward.size() == cell_count && cached->backward.size() == cell_count) {
        PathScratch s = std::move(*cached);
        s.stamp = static_cast<std::uint16_t>(s.stamp + 1);
        if (s.stamp == 0) {
            std::fill(s.forward.begin(), s.forward.end(), CellVisit{});
            std::fill(s.backward.begin(), s.backward.end(), CellVisit{});
            s.stamp = 1;
        }
        return s;
    }
    PathScratch s;
    s.forward.assign(cell_count, CellVisit{});
    s.backward.assign(cell_count, CellVisit{});
    s.stamp = 1;
    return s;
}

void PathScratch::release(PathScratch& scratch) {
    t_scratch_slot = std::move(scratch);
    scratch.forward = {};
    scratch.backward = {};
    scratch.stamp = 0;
}

OpenList PathScratch::take_open_list(const OpenEntry& seed) {
    OpenList list;
    auto& stack = t_buffers.buffers;
    if (!stack.empty()) {
        std::vector<OpenEntry> top = std::move(stack.back());
        stack.pop_back();
        if (top.size() == kOpenListEntries) list.entries = std::move(top);
    }
    if (list.entries.size() != kOpenListEntries) list.entries.assign(kOpenListEntries, OpenEntry{});
    list.entries[0] = seed;
    list.head = 0;
    list.tail = 1;
    list.mark = 1;
    list.threshold = seed.cost + seed.estimate;
    list.pass_min = kNoBound;
    return list;
}

void PathScratch::release_open_list(OpenList& list) {
    std::vector<OpenEntry> buf = std::move(list.entries);
    list = OpenList{};
    auto& stack = t_buffers.buffers;
    if (buf.size() == kOpenListEntries && stack.size() < 4) stack.push_back(std::move(buf));
}

std::size_t PathScratch::cached_open_lists() {
    return t_buffers.buffers.size();
}

namespace path_core {

namespace {

template <bool Forward>
std::optional<std::size_t> trace_into(const PathContext& ctx, Cell c, TraceBuf& out) {
    const std::vector<CellVisit>& visits = Forward ? ctx.scratch.forward : ctx.scratch.backward;
    const std::uint16_t stamp = ctx.scratch.stamp;
    std::size_t n = 0;
    for (;;) {
        const CellVisit* r = record(visits, ctx.grid, c);
        if (!r || r->stamp != stamp) return std::nullopt;
        if (r->arrival == kArrivalOrigin) break;
        const std::uint8_t code = static_cast<std::uint8_t>(r->arrival & 7);
        out[n++] = Forward ? code : static_cast<std::uint8_t>(code ^ 4);
        if (n > kMaxTrace) return std::nullopt;
        auto next = grid::neighbour(c.x, c.y, static_cast<std::uint8_t>(code ^ 4));
        if (!next) return std::nullopt;
        c = *next;
    }
    if (Forward) std::reverse(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

}  // namespace

std::optional<std::size_t> trace_forward_into(const PathContext& ctx, Cell c, TraceBuf& out) {
    return trace_into<true>(ctx, c, out);
}

std::optional<std::size_t> trace_backward_into(const PathContext& ctx, Cell c, TraceBuf& out) {
    return trace_into<false>(ctx, c, out);
}

}  // namespace path_core

namespace path {

std::uint32_t estimate(Cell a, Cell b) {
    return grid::octile_distance(a, b);
}

std::optional<std::uint32_t> find_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy,
                                        std::uint16_t gx, std::uint16_t gy) {
    const Cell start{sx, sy}, goal{gx, gy};
    if (start == goal) return 0;
    if (ctx.scratch.forward.size() != ctx.grid.cell_count() ||
        ctx.scratch.backward.size() != ctx.grid.cell_count())
        return std::nullopt;
    auto m = path_core::bidirectional_search(ctx, start, goal, [](Cell) { return 0u; });
    if (!m) return std::nullopt;
    path_core::TraceBuf a, b;
    std::optional<std::size_t> la, lb;
    if (m->forward) {
        la = path_core::trace_forward_into(ctx, m->p, a);
        lb = path_core::trace_backward_into(ctx, m->n, b);
    } else {
        la = path_core::trace_forward_into(ctx, m->n, a);
        lb = path_core::trace_backward_into(ctx, m->p, b);
    }
    if (!la || !lb) return std::nullopt;
    return static_cast<std::uint32_t>(*la + 1 + *lb);
}

std::optional<std::vector<std::uint8_t>> trace_forward(const PathContext& ctx, std::uint16_t x,
                                                       std::uint16_t y) {
    path_core::TraceBuf buf;
    auto n = path_core::trace_forward_into(ctx, Cell{x, y}, buf);
    if (!n) return std::nullopt;
    return std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
}

std::optional<std::vector<std::uint8_t>> trace_backward(const PathContext& ctx, std::uint16_t x,
                                                        std::uint16_t y) {
    path_core::TraceBuf buf;
    auto n = path_core::trace_backward_into(ctx, Cell{x, y}, buf);
    if (!n) return std::nullopt;
    return std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
}

}  // namespace path

}  // namespace ks::game
