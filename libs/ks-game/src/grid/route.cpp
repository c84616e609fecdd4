// Mover searches, the turn code and target areas.
//
// The bidirectional core (search_core.hpp) answers a meeting; the mover searches trace both
// halves into fixed buffers and encode only what the code can hold. `area_route` is a one-sided
// variant of the same pass loop that stops at area cells instead of meeting another side.
#include "ks/game/grid/route.hpp"

#include <algorithm>

#include "search_core.hpp"

namespace ks::game {

namespace {

struct TurnBits {
    std::uint32_t bits;
    int len;
};
// Indexed by the turn t = (new - previous) mod 8; t = 4 (reversal) cannot be written.
constexpr std::array<TurnBits, 8> kTurnBits = {{
    {0b10, 2},    // 0 straight on
    {0b11, 2},    // 1 one code up
    {0b0110, 4},  // 2 two codes up
    {0b0111, 4},  // 3 three codes up
    {0, 0},       // 4 reversal
    {0b0101, 4},  // 5 three codes down
    {0b0100, 4},  // 6 two codes down
    {0b00, 2},    // 7 one code down
}};

// Appends turns to the code while room allows; false when a reversal ended it.
bool encode_turns(std::span<const std::uint8_t> codes, std::uint8_t& previous, int& room,
                  std::uint32_t& bits) {
    for (std::uint8_t c : codes) {
        if (room < 5) return true;
        const unsigned t = (c - previous) & 7u;
        if (t == 4) return false;
        room -= kTurnBits[t].len;
        bits |= kTurnBits[t].bits << room;
        previous = c;
    }
    return true;
}

using path_core::TraceBuf;

// Builds the two lists of a meeting and encodes them.
RouteStep encode_meeting(PathContext& ctx, const path_core::Meeting& m, Cell goal) {
    TraceBuf a, b;
    std::array<std::uint8_t, kMaxTrace + 2> first{}, second{};
    std::size_t nf = 0, ns = 0;
    if (m.forward) {
        auto la = path_core::trace_forward_into(ctx, m.p, a);
        auto lb = path_core::trace_backward_into(ctx, m.n, b);
        if (!la || !lb) return RouteStep::no_route();
        std::copy_n(a.begin(), *la, first.begin());
        nf = *la;
        first[nf++] = m.d;
        std::copy_n(b.begin(), *lb, second.begin());
        ns = *lb;
    } else {
        auto la = path_core::trace_forward_into(ctx, m.n, a);
        auto lb = path_core::trace_backward_into(ctx, m.p, b);
        if (!la || !lb) return RouteStep::no_route();
        std::copy_n(a.begin(), *la, first.begin());
        nf = *la;
        second[ns++] = static_cast<std::uint8_t>(m.d ^ 4);
        std::copy_n(b.begin(), *lb, second.begin() + 1);
        ns += *lb;
    }
    auto step = PathCode::encode({first.data(), nf}, {second.data(), ns}, m.n == goal);
    return step ? *step : RouteStep::no_route();
}

bool scratch_fits(const PathContext& ctx) {
    return ctx.scratch.forward.size() == ctx.grid.cell_count() &&
           ctx.scratch.backward.size() == ctx.grid.cell_count();
}

// The extra cost of entering n for a figure route started at `start`.
inline std::uint32_t surcharge_of(const FigureOccupancy& occupancy, Cell start, Cell n) {
    const auto kind = occupancy.route_kind(n.x, n.y);
    if (!kind) return 0;
    if (*kind == 0) return 500;
    if (*kind == 1) {
        const std::uint32_t e = grid::octile_distance(n, start);
        return (e >= 1 && e <= 5) ? 60 - 10 * e : 0;
    }
    return 0;
}

template <typename Surcharge>
RouteStep two_sided(PathContext& ctx, Cell start, Cell goal, Surcharge&& surcharge) {
    if (start == goal) return RouteStep::at_goal();
    if (!scratch_fits(ctx)) return RouteStep::no_route();
    auto m = path_core::bidirectional_search(ctx, start, goal, surcharge);
    if (!m) return RouteStep::no_route();
    return encode_meeting(ctx, *m, goal);
}

constexpr auto kNoSurcharge = [](Cell) { return 0u; };

std::int32_t clamp_radius(std::int32_t r) {
    // No grid is wider than kMaxMapSide, so a wider window cannot add cells.
    return std::clamp<std::int32_t>(r, 0, static_cast<std::int32_t>(2 * kMaxMapSide));
}

// Visits the window offsets (rows, then columns, both ascending) whose cells lie in the grid.
template <typename Visit>
void for_window_cells(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy, std::int32_t r,
                      Visit&& visit) {
    const std::int32_t w = grid.width();
    const std::int32_t i_lo = std::max(-r, -std::int32_t{cy}), i_hi = std::min(r, w - 1 - std::int32_t{cy});
    const std::int32_t j_lo = std::max(-r, -std::int32_t{cx}), j_hi = std::min(r, w - 1 - std::int32_t{cx});
    for (std::int32_t i = i_lo; i <= i_hi; ++i) {
        for (std::int32_t j = j_lo; j <= j_hi; ++j) {
            const auto x = static_cast<std::uint16_t>(cx + j), y = static_cast<std::uint16_t>(cy + i);
            if (grid.inside(x, y)) visit(i, j, x, y);
        }
    }
}

bool disc_shape(std::int32_t i, std::int32_t j, std::int32_t r) {
    if (i == 0 && j == 0) return false;
    const std::int64_t d2 = std::int64_t{i} * i + std::int64_t{j} * j;
    return d2 <= std::max<std::int64_t>(std::int64_t{r} * r, 2);
}

}  // namespace

std::optional<RouteStep> PathCode::encode(std::span<const std::uint8_t> first,
                                          std::span<const std::uint8_t> second, bool stop) {
    if (first.empty()) {
        if (second.empty()) return std::nullopt;
        return encode(second.first(1), second.subspan(1), second.size() == 1 ? stop : false);
    }
    const std::uint8_t head = first[0];
    std::uint8_t previous = head;
    int room = 32;
    std::uint32_t bits = 0;
    const bool whole = encode_turns(first.subspan(1), previous, room, bits);
    if (whole && !stop && room >= 5 && !second.empty()) {
        int budget = room;
        std::size_t take = 0;
        std::uint8_t before = previous;
        while (take < second.size() && budget >= 5) {
            budget -= (second[take] == before) ? 2 : 4;
            before = second[take];
            ++take;
        }
        encode_turns(second.first(take), previous, room, bits);
    }
    std::uint32_t code = bits;
    if (room < 32) code |= 1u << (room - 1);
    return RouteStep::step(code, head);
}

DecodedSteps PathCode::decode(std::uint8_t first, std::uint32_t code) {
    DecodedSteps out;
    std::uint8_t dir = first;
    out.dirs[out.count++] = dir;
    std::uint32_t w = code;
    while (w != 0 && out.count < out.dirs.size()) {
        unsigned turn = 0;
        int used = 2;
        switch (w >> 30) {
            case 0:
                turn = 7;
                break;
            case 2:
                turn = 0;
                break;
            case 3:
                turn = 1;
                break;
            default: {
                static constexpr unsigned kLong[4] = {6, 5, 2, 3};
                turn = kLong[(w >> 28) & 3];
                used = 4;
            }
        }
        w <<= used;
        if (w == 0x80000000u) w = 0;
        dir = static_cast<std::uint8_t>((dir + turn) & 7);
        out.dirs[out.count++] = dir;
    }
    return out;
}

TargetArea TargetArea::window(std::uint16_t cx, std::uint16_t cy, std::int32_t radius) {
    const std::int32_t r = clamp_radius(radius);
    TargetArea a;
    const std::uint32_t s = 2 * static_cast<std::uint32_t>(r) + 1;
    a.x0 = static_cast<std::uint16_t>(std::max<std::int32_t>(std::int32_t{cx} - r, 0));
    a.y0 = static_cast<std::uint16_t>(std::max<std::int32_t>(std::int32_t{cy} - r, 0));
    a.width = a.height = s;
    a.bits.assign((std::uint64_t{s} * s + 63) / 64, 0);
    return a;
}

bool TargetArea::contains(std::uint16_t x, std::uint16_t y) const {
    if (x < x0 || y < y0) return false;
    const std::uint32_t dx = x - x0, dy = y - y0;
    if (dx >= width || dy >= height) return false;
    const std::uint64_t i = std::uint64_t{dy} * width + dx;
    return i / 64 < bits.size() && ((bits[i / 64] >> (i % 64)) & 1);
}

bool TargetArea::has_sector(std::uint16_t s) const {
    return std::find(sectors.begin(), sectors.end(), s) != sectors.end();
}

void TargetArea::add_cell(std::uint16_t x, std::uint16_t y, std::uint16_t sector) {
    if (x < x0 || y < y0) return;
    const std::uint32_t dx = x - x0, dy = y - y0;
    if (dx >= width || dy >= height) return;
    const std::uint64_t i = std::uint64_t{dy} * width + dx;
    if (i / 64 >= bits.size() || ((bits[i / 64] >> (i % 64)) & 1)) return;
    bits[i / 64] |= std::uint64_t{1} << (i % 64);
    ++count;
    if (!has_sector(sector)) sectors.push_back(sector);
}

TargetArea TargetArea::ring(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy, std::int32_t inner,
                            std::int32_t outer, const FigureOccupancy& occupancy) {
    const std::int32_t r = clamp_radius(outer);
    TargetArea a = window(cx, cy, r);
    const std::int64_t min_d = inner <= 1 ? inner : std::int64_t{inner} + 1;
    for_window_cells(grid, cx, cy, r, [&](std::int32_t i, std::int32_t j, std::uint16_t x, std::uint16_t y) {
        const std::int32_t d = std::max(std::abs(i), std::abs(j));
        if (d < min_d) return;
        const GridCell* c = grid.cell(x, y);
        if (c->exit_mask() == 0 || (c->flags & (kCellBlocked | kCellBlockedRing))) return;
        if (occupancy.in_window(x, y)) {
            if (occupancy.window_byte(x, y) == std::optional<std::uint8_t>(1)) return;
        } else {
            auto it = occupancy.outside.find(Cell{x, y});
            if (it != occupancy.outside.end() && it->second == 0) return;
        }
        a.add_cell(x, y, c->sector);
    });
    return a;
}

TargetArea TargetArea::disc(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy,
                            std::uint32_t min_distance, std::int32_t radius, std::uint16_t sector,
                            const FigureOccupancy& occupancy) {
    const std::int32_t r = clamp_radius(radius);
    TargetArea a = window(cx, cy, r);
    for_window_cells(grid, cx, cy, r, [&](std::int32_t i, std::int32_t j, std::uint16_t x, std::uint16_t y) {
        if (!disc_shape(i, j, r)) return;
        const GridCell* c = grid.cell(x, y);
        if (c->flags & kCellBlocked) return;
        if (grid::octile_distance({x, y}, {cx, cy}) < min_distance) return;
        if (r == 1) {
            if (occupancy.in_window(x, y)) {
                auto b = occupancy.window_byte(x, y);
                if (b == std::optional<std::uint8_t>(1) || b == std::optional<std::uint8_t>(2)) return;
            } else if (occupancy.outside.count(Cell{x, y})) {
                return;
            }
        } else if (c->sector != sector) {
            return;
        }
        a.add_cell(x, y, c->sector);
    });
    return a;
}

TargetArea TargetArea::disc_for_spell(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy,
                                      std::uint32_t min_distance, std::int32_t radius, std::uint16_t sector,
                                      const std::function<bool(std::uint16_t, std::uint16_t)>& figure_at) {
    const std::int32_t r = clamp_radius(radius);
    TargetArea a = window(cx, cy, r);
    for_window_cells(grid, cx, cy, r, [&](std::int32_t i, std::int32_t j, std::uint16_t x, std::uint16_t y) {
        if (!disc_shape(i, j, r)) return;
        const GridCell* c = grid.cell(x, y);
        if (c->flags & kCellBlocked) return;
        if (grid::octile_distance({x, y}, {cx, cy}) < min_distance) return;
        if (r == 1) {
            if (!figure_at || !figure_at(x, y)) a.add_cell(x, y, c->sector);
        } else if (c->sector == sector) {
            a.add_cell(x, y, sector);
        }
    });
    return a;
}

namespace path {

std::uint32_t occupancy_surcharge(const FigureOccupancy* occupancy, Cell start, Cell n) {
    return occupancy ? surcharge_of(*occupancy, start, n) : 0u;
}

RouteStep step_search(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t gx,
                      std::uint16_t gy) {
    return two_sided(ctx, {sx, sy}, {gx, gy}, kNoSurcharge);
}

RouteStep figure_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t gx,
                       std::uint16_t gy) {
    const Cell start{sx, sy};
    if (ctx.occupancy == nullptr) return two_sided(ctx, start, {gx, gy}, kNoSurcharge);
    const FigureOccupancy& occ = *ctx.occupancy;
    return two_sided(ctx, start, {gx, gy}, [&](Cell n) { return surcharge_of(occ, start, n); });
}

RouteStep area_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t tx, std::uint16_t ty,
                     const TargetArea& area, std::uint32_t tolerance, bool full) {
    const Cell start{sx, sy}, target{tx, ty};
    if (area.contains(sx, sy)) return RouteStep::at_goal();
    const MapGrid& g = ctx.grid;
    const std::uint16_t start_sector = g.sector(sx, sy);
    if (!area.has_sector(start_sector)) return RouteStep::no_route();
    if (!scratch_fits(ctx)) return RouteStep::no_route();

    const path_core::SearchGrid sg(g);
    const FigureOccupancy* occ = ctx.occupancy;
    CellVisit* const visits = ctx.scratch.forward.data();
    const std::uint16_t stamp = ctx.scratch.stamp;
    OpenList list = PathScratch::take_open_list({2, estimate(start, target), sx, sy});
    if (!full && sg.inside(sx, sy)) visits[sg.index(sx, sy)] = {2, stamp, kArrivalOrigin};
    std::uint32_t best = kNoBound;
    bool found = false;
    Cell best_cell{};
    path_core::RingCursor ring(list);

    while (!ring.empty()) {
        ring.take([&](const OpenEntry& e) {
            const Cell p{e.x, e.y};
            if (!sg.inside(p.x, p.y)) return;  // only the seed lies off the grid; it has no exits
            const std::uint32_t pi = sg.index(p.x, p.y);
            const CellVisit& pr = visits[pi];
            const std::uint32_t g_cur = pr.stamp == stamp ? pr.cost : e.cost;
            path_core::for_admitted(sg, p, pi, start_sector, [&](std::uint8_t d, Cell n, std::uint32_t ni) {
                CellVisit& r = visits[ni];
                const bool current = r.stamp == stamp;
                const std::uint32_t new_cost =
                    g_cur + sg.step_cost(ni, d) + (occ ? surcharge_of(*occ, start, n) : 0u);
                if (area.contains(n.x, n.y)) {
                    found = true;
                    if (new_cost < best) {
                        best = new_cost;
                        best_cell = n;
                        r = {new_cost, stamp, d};
                    }
                    return;
                }
                if (current) {
                    if (g_cur >= r.cost) return;
                    if (new_cost < r.cost) r = {new_cost, stamp, d};
                    return;
                }
                const std::uint32_t h = grid::octile_distance(n, target);
                if (found) {
                    const std::uint32_t fh = new_cost + h;
                    const std::uint32_t slack = fh > tolerance ? fh - tolerance : 0;
                    if (path_core::sat_add(ring.pass_min, new_cost) >= best || slack >= best) return;
                }
                r = {new_cost, stamp, d};
                ring.push_pending({new_cost, h, n.x, n.y});
            });
        });
    }
    ring.store(list);
    PathScratch::release_open_list(list);
    if (!found) return RouteStep::no_route();

    path_core::TraceBuf codes;
    std::size_t n = 0;
    Cell c = best_cell;
    while (c != start) {
        const CellVisit* r = path_core::record(ctx.scratch.forward, g, c);
        if (!r || r->stamp != stamp) return RouteStep::no_route();
        const auto code = static_cast<std::uint8_t>(r->arrival & 7);
        codes[n++] = code;
        if (n > kMaxTrace) return RouteStep::no_route();
        auto next = grid::neighbour(c.x, c.y, static_cast<std::uint8_t>(code ^ 4));
        if (!next) return RouteStep::no_route();
        c = *next;
    }
    std::reverse(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == 0) return RouteStep::no_route();
    std::size_t keep = n;
    if (!full) {
        const std::size_t m = n - 1;
        keep = m <= 2 ? n : m <= 4 ? 3 : m <= 7 ? 4 : 5;
    }
    auto step = PathCode::encode({codes.data(), keep}, {}, true);
    return step ? *step : RouteStep::no_route();
}

std::vector<Cell> route_cells(const MapGrid& grid, std::uint16_t x, std::uint16_t y, std::uint16_t tx,
                              std::uint16_t ty) {
    constexpr std::size_t kMaxCells = 400;
    constexpr int kMaxSearches = 64;
    std::vector<Cell> cells{Cell{x, y}};
    for (int search = 0; search < kMaxSearches; ++search) {
        if ((x == tx && y == ty) || cells.size() >= kMaxCells) break;
        // Each search takes the thread's scratch afresh: its visit stamps mark one search.
        PathScratchLease lease(grid);
        PathContext ctx{lease.get(), grid, nullptr};
        const RouteStep step = step_search(ctx, x, y, tx, ty);
        if (step.kind != RouteKind::Step) break;
        for (std::uint8_t dir : PathCode::decode(step.first, step.code)) {
            if (cells.size() >= kMaxCells) break;
            const std::int32_t nx = std::int32_t{x} + kDirDx[dir & 7];
            const std::int32_t ny = std::int32_t{y} + kDirDy[dir & 7];
            x = static_cast<std::uint16_t>(nx < 0 ? 0 : nx);
            y = static_cast<std::uint16_t>(ny < 0 ? 0 : ny);
            cells.push_back(Cell{x, y});
        }
    }
    return cells;
}

}  // namespace path

}  // namespace ks::game
