// The world's route planner: one search per plan on the grid, around the cells other figures
// hold. Pathing mode 1 walks onto the goal cell; modes 2 and 3 to the cheapest cell of the stop
// band (`ranged_band`, squared distances with a tolerance of one) around the goal.
#include <algorithm>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/path.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

// Figures farther than this from the walker are left out of its search: a route is walked only
// a few cells before the next plan, and a figure met on the way is handled by the blocked step.
constexpr std::uint32_t kOccupancyReach = 10;

// The other figures' cells near the walker for the search: standing figures (kind 0) cost the
// most, walking ones (kind 1) only near the start. The window comes from the thread's slot and
// goes back with its set bytes cleared.
class OccupancyScope {
  public:
    OccupancyScope(const World& w, std::uint16_t self) {
        const Cell from = w.figure(self)->cell;
        const std::uint16_t side = w.grid.width();
        occ.side = side;
        occ.window = FigureOccupancy::take_window(std::size_t{side} * side);
        for (const auto& [id, f] : w.figures) {
            if (id == self || f.removed() || f.hidden() || f.dead()) continue;
            if (!occ.in_window(f.cell.x, f.cell.y) || grid::octile_distance(from, f.cell) > kOccupancyReach) continue;
            const std::size_t i = std::size_t{f.cell.y} * side + f.cell.x;
            if (i >= occ.window.size() || occ.window[i] != 0) continue;
            const bool walking = f.move_progress != 0 || f.job == 38 || f.job == 39 || f.job == 2;
            occ.window[i] = walking ? 2 : 1;
            touched.push_back(i);
        }
    }
    ~OccupancyScope() {
        for (std::size_t i : touched) occ.window[i] = 0;
        FigureOccupancy::return_window(std::move(occ.window));
    }
    OccupancyScope(const OccupancyScope&) = delete;
    OccupancyScope& operator=(const OccupancyScope&) = delete;

    FigureOccupancy occ;

  private:
    std::vector<std::size_t> touched;
};

// The walkable cells of the band lo..hi around the goal that no standing figure holds.
TargetArea band_area(const MapGrid& grid, Cell goal, std::uint16_t lo, std::uint16_t hi, const FigureOccupancy& occ) {
    const std::int32_t r = hi + 1;
    TargetArea area = TargetArea::window(goal.x, goal.y, r);
    for (std::int32_t dy = -r; dy <= r; ++dy) {
        for (std::int32_t dx = -r; dx <= r; ++dx) {
            const std::int32_t x = std::int32_t{goal.x} + dx;
            const std::int32_t y = std::int32_t{goal.y} + dy;
            if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
            const auto cx = static_cast<std::uint16_t>(x);
            const auto cy = static_cast<std::uint16_t>(y);
            if (!figure::in_band(static_cast<std::uint64_t>(dx * dx + dy * dy), lo, hi)) continue;
            const GridCell* c = grid.cell(cx, cy);
            if (c == nullptr || c->exit_mask() == 0 || (c->flags & (kCellBlocked | kCellBlockedRing)) != 0) continue;
            if (occ.route_kind(cx, cy) == std::optional<std::uint8_t>{0}) continue;
            area.add_cell(cx, cy, c->sector);
        }
    }
    return area;
}

}  // namespace

RouteStep RoutePlanner::plan_route(const World& w, std::uint16_t id, Cell goal) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr || !w.grid.inside(f->cell.x, f->cell.y) || !w.grid.inside(goal.x, goal.y))
        return RouteStep::no_route();
    OccupancyScope scope(w, id);
    PathScratchLease lease(w.grid);
    PathContext ctx{lease.get(), w.grid, &scope.occ};
    if (f->pathing_mode >= 2) {
        const TargetArea area = band_area(w.grid, goal, f->ranged_band[0], f->ranged_band[1], scope.occ);
        if (area.count == 0) return RouteStep::no_route();
        return path::area_route(ctx, f->cell.x, f->cell.y, goal.x, goal.y, area, 0, true);
    }
    if (f->cell == goal) return RouteStep::at_goal();
    return path::figure_route(ctx, f->cell.x, f->cell.y, goal.x, goal.y);
}

}  // namespace ks::game
