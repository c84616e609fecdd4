// Mover routes: the first step and a packed code of the next turns, and target areas.
//
// Movers do not keep whole routes. A search answers the first direction and a 32-bit
// `PathCode` with up to the next 14 turns as a prefix code written from the top bit down
// (straight 10, one code up 11, one down 00, two/three up 0110/0111, two/three down 0100/0101),
// closed by a single 1 bit; a reversal cannot be written, so the code ends before it and the
// mover searches again after walking what was encoded.
//
// `step_search` and `figure_route` use the bidirectional search core (the latter adds costs for
// cells other figures hold); `area_route` is a one-sided search to the cheapest cell of a
// `TargetArea`. All run between `PathScratch::take` and `release` on the world's grid.
//
// Threads: as the path search (per-thread scratch, no locks).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/occupancy.hpp"
#include "ks/game/grid/path.hpp"

namespace ks::game {

enum class RouteKind : std::uint32_t { Step = 0, AtGoal = 1, NoRoute = 2 };

struct RouteStep {
    RouteKind kind = RouteKind::NoRoute;
    std::uint32_t code = 0;  // Step only
    std::uint8_t first = 0;  // Step only: the first direction
    static RouteStep step(std::uint32_t code, std::uint8_t first) { return {RouteKind::Step, code, first}; }
    static RouteStep at_goal() { return {RouteKind::AtGoal, 0, 0}; }
    static RouteStep no_route() { return {RouteKind::NoRoute, 0, 0}; }
    friend bool operator==(const RouteStep&, const RouteStep&) = default;
};

// The directions a Step walks: the first, then one per encoded turn (15 for a well-formed code).
struct DecodedSteps {
    std::array<std::uint8_t, 17> dirs{};
    std::size_t count = 0;
    std::span<const std::uint8_t> view() const& { return {dirs.data(), count}; }
    std::span<const std::uint8_t> view() const&& = delete;  // would outlive the steps
    const std::uint8_t* begin() const { return dirs.data(); }
    const std::uint8_t* end() const { return dirs.data() + count; }
};

struct PathCode {
    // Encodes a route given as a first list and its continuation; `stop` keeps the second list
    // out. None when both lists are empty.
    static std::optional<RouteStep> encode(std::span<const std::uint8_t> first,
                                           std::span<const std::uint8_t> second, bool stop);
    static DecodedSteps decode(std::uint8_t first, std::uint32_t code);
};

// A set of goal cells in a square window around a target.
class TargetArea {
  public:
    std::vector<std::uint64_t> bits;
    std::vector<std::uint16_t> sectors;
    std::uint32_t count = 0;
    std::uint16_t x0 = 0;
    std::uint16_t y0 = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // An empty window of radius r (negative counts as 0) around the centre.
    static TargetArea window(std::uint16_t cx, std::uint16_t cy, std::int32_t radius);

    // Cells at Chebyshev distance inner..outer (from 2 on: above inner) with an exit mask,
    // neither flag 0x0004 nor 0x0100, and no kind-0 occupant.
    static TargetArea ring(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy, std::int32_t inner,
                           std::int32_t outer, const FigureOccupancy& occupancy);
    // Cells of the disc i^2 + j^2 <= max(r^2, 2) but the centre, not blocked, at octile distance
    // >= min_distance; radius 1: no occupant and any sector; else the given sector.
    static TargetArea disc(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy,
                           std::uint32_t min_distance, std::int32_t radius, std::uint16_t sector,
                           const FigureOccupancy& occupancy);
    // As `disc`, but radius 1 asks `figure_at(x, y)` whether a figure stands on the cell.
    static TargetArea disc_for_spell(const MapGrid& grid, std::uint16_t cx, std::uint16_t cy,
                                     std::uint32_t min_distance, std::int32_t radius, std::uint16_t sector,
                                     const std::function<bool(std::uint16_t, std::uint16_t)>& figure_at);

    void add_cell(std::uint16_t x, std::uint16_t y, std::uint16_t sector);
    bool contains(std::uint16_t x, std::uint16_t y) const;
    bool has_sector(std::uint16_t s) const;
};

namespace path {

// First step and turn code of the route from start to goal.
RouteStep step_search(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t gx,
                      std::uint16_t gy);
// As step_search, with occupancy surcharges (kind 0: +500; kind 1: +60 - 10e at octile distance
// e = 1..5 from the start).
RouteStep figure_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t gx,
                       std::uint16_t gy);
// One-sided search to the cheapest cell of the area; short mode (full = false) keeps only the
// first few steps of a long route.
RouteStep area_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy, std::uint16_t tx, std::uint16_t ty,
                     const TargetArea& area, std::uint32_t tolerance, bool full);

// The cells a route from (x, y) to (tx, ty) passes, for drawing: the start cell, then the cells
// of up to 64 successive step searches, each expanded from its first direction and turn code;
// stops at the goal, at a search without a step, or at 400 cells. A step that would leave the
// grid's coordinate range below 0 stays at 0.
std::vector<Cell> route_cells(const MapGrid& grid, std::uint16_t x, std::uint16_t y, std::uint16_t tx,
                              std::uint16_t ty);

// The extra cost of entering n for a figure route started at `start`.
std::uint32_t occupancy_surcharge(const FigureOccupancy* occupancy, Cell start, Cell n);

}  // namespace path

}  // namespace ks::game
