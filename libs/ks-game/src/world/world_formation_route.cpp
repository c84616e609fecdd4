// Long formation marches: the waypoint of a formation that is 19 or more cells from its target.
//
// Such a formation does not search a cell path all the way; it asks the quad tree for the chain
// of regions between its lead cell and its target (`QuadTree::region_route`) and walks it one
// region at a time: the waypoint is a cell of the next region on the chain, its centre when the
// formation can stand there, else the enterable cell of the region's sector nearest to the
// centre. From the region before the target's the waypoint is the target itself. The chain's
// first entry is always the lead cell's region; the formation step drops entries as the lead
// cell leaves them.
#include <algorithm>
#include <cstdlib>

#include "ks/game/world/world.hpp"
#include "world_phases.hpp"

namespace ks::game {

namespace {

bool enterable_in(const MapGrid& grid, std::int32_t x, std::int32_t y, std::uint16_t sector) {
    if (x < 0 || y < 0 || x >= grid.width() || y >= grid.width()) return false;
    const auto cx = static_cast<std::uint16_t>(x);
    const auto cy = static_cast<std::uint16_t>(y);
    return grid.inside(cx, cy) && grid.exit_mask(cx, cy) != 0 && grid.sector(cx, cy) == sector;
}

// The region's centre when a formation can stand there; else the first enterable cell of the
// region's sector on square rings around it, inside the region, each ring in row order.
std::optional<Cell> region_cell(const MapGrid& grid, const QuadNode& node) {
    const std::int32_t cx = node.cx;
    const std::int32_t cy = node.cy;
    if (enterable_in(grid, cx, cy, node.sector)) return Cell{node.cx, node.cy};
    const std::int32_t half = node.size / 2;
    const std::int32_t lo_x = cx - half, hi_x = cx + half - 1;
    const std::int32_t lo_y = cy - half, hi_y = cy + half - 1;
    for (std::int32_t r = 1; r <= node.size; ++r) {
        for (std::int32_t y = std::max(cy - r, lo_y); y <= std::min(cy + r, hi_y); ++y) {
            for (std::int32_t x = std::max(cx - r, lo_x); x <= std::min(cx + r, hi_x); ++x) {
                if (std::max(std::abs(x - cx), std::abs(y - cy)) != r) continue;
                if (enterable_in(grid, x, y, node.sector))
                    return Cell{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Cell> World::formation_waypoint(std::uint16_t formation, Cell target) const {
    const Formation* f = formations.get(formation);
    if (f == nullptr || f->route.empty()) return std::nullopt;
    if (f->route.size() <= 2) return target;
    const std::uint32_t next = f->route[1];
    if (!quad.valid(next) || quad.nodes[next].size == 0) return std::nullopt;
    return region_cell(grid, quad.nodes[next]);
}

FormationWaypoint formation_route_waypoint(World& w, std::uint16_t id) {
    Formation& f = w.formations.map.at(id);
    const Cell lead{f.leader.first, f.leader.second};
    const Cell target{f.target.first, f.target.second};
    const auto lead_region = w.quad.region_at(lead.x, lead.y);

    auto ask = [&]() -> FormationWaypoint {
        auto cell = w.formation_waypoint(id, target);
        if (!cell) return {FormationWaypoint::Stop, {}};
        return {FormationWaypoint::Go, *cell};
    };

    if (!f.route.empty()) {
        const auto on = lead_region ? std::find(f.route.begin(), f.route.end(), *lead_region) : f.route.end();
        if (on == f.route.begin()) {
            if (f.path.value != 0) return {FormationWaypoint::KeepPath, {}};
            return ask();
        }
        if (on != f.route.end()) {
            // The lead cell entered a later region of the chain: drop the regions behind it and
            // plan a new leg toward the next waypoint.
            f.route.erase(f.route.begin(), on);
            f.path.value = 0;
            return ask();
        }
        if (f.path.value != 0) return {FormationWaypoint::KeepPath, {}};
        // Off the chain: forget it and plan again from here.
        f.route.clear();
        f.flags &= static_cast<std::uint8_t>(~8u);
    }
    if (f.path.value != 0) return {FormationWaypoint::KeepPath, {}};
    const auto target_region = w.quad.region_at(target.x, target.y);
    if (lead_region && target_region && *lead_region == *target_region)
        return {FormationWaypoint::Go, target};
    auto route = w.quad.region_route(lead.x, lead.y, target.x, target.y);
    if (!route || route->empty()) return {FormationWaypoint::Go, target};
    f.route = std::move(*route);
    f.flags |= 8;
    return ask();
}

}  // namespace ks::game
