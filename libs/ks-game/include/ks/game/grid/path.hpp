// Cell-level path search on the map grid: per-thread scratch and route lengths.
//
// One search core serves every route query: a bidirectional search from the start and from the
// goal, each side taking entries from a fixed 10,000-entry ring in passes bounded by a threshold
// that follows the smallest f = cost + estimate seen, instead of a priority queue. The two sides
// stop when they meet. Visit records carry the stamp of the search that wrote them, so no search
// clears the width^2 records; the stamp wraps after 65,535 searches, when the records are
// cleared once. Scratch and ring buffers are cached per thread and reused, so a search in the
// steady state allocates nothing.
//
// Calling order for every query: `PathScratch::take(width * width)` (or a `PathScratchLease`),
// build a `PathContext`, run one search, `PathScratch::release`. Nested searches on one thread
// work: the inner `take` finds the slot empty and builds its own scratch.
//
// Threads: everything is per thread; a grid may be searched from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/occupancy.hpp"

namespace ks::game {

struct CellVisit {
    std::uint32_t cost = 0;
    std::uint16_t stamp = 0;
    std::uint8_t arrival = 0;  // direction code 0..7 of the step that reached the cell, 32 at the origin
    friend bool operator==(const CellVisit&, const CellVisit&) = default;
};

struct OpenEntry {
    std::uint32_t cost = 0;
    std::uint32_t estimate = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

inline constexpr std::size_t kOpenListEntries = 10000;
inline constexpr std::uint32_t kNoBound = 0x1FFFFFFF;
inline constexpr std::uint8_t kArrivalOrigin = 32;
// Longest route half that can be traced back to its origin.
inline constexpr std::size_t kMaxTrace = 999;

// One search side's pending cells: a fixed ring read in threshold passes.
struct OpenList {
    std::vector<OpenEntry> entries;
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t mark = 0;
    std::uint32_t threshold = 0;
    std::uint32_t pass_min = kNoBound;

    bool empty() const { return head == tail; }
    // Writes at the tail; the ring has no overflow test (the oldest unread entries are lost).
    void push(const OpenEntry& e) {
        entries[tail] = e;
        tail = tail + 1 == kOpenListEntries ? 0 : tail + 1;
    }
};

class PathScratch {
  public:
    std::vector<CellVisit> forward;
    std::vector<CellVisit> backward;
    std::uint16_t stamp = 0;

    // Takes this thread's scratch (reused when both grids hold cell_count records; the stamp
    // advances, and on wrap both grids are cleared and the stamp restarts at 1), else builds one.
    static PathScratch take(std::size_t cell_count);
    // Puts the scratch into this thread's slot (replacing any); the caller's value is left empty.
    static void release(PathScratch& scratch);
    // Pops a cached ring buffer (or makes one) and seeds it.
    static OpenList take_open_list(const OpenEntry& seed);
    // Caches the list's buffer while fewer than 4 are cached; the list is left empty.
    static void release_open_list(OpenList& list);
    // Number of ring buffers cached on this thread.
    static std::size_t cached_open_lists();
};

// Takes the thread's scratch for a grid and releases it when it goes out of scope.
class PathScratchLease {
  public:
    explicit PathScratchLease(const MapGrid& grid)
        : scratch_(PathScratch::take(std::size_t{grid.width()} * grid.width())) {}
    ~PathScratchLease() { PathScratch::release(scratch_); }
    PathScratchLease(const PathScratchLease&) = delete;
    PathScratchLease& operator=(const PathScratchLease&) = delete;
    PathScratch& get() { return scratch_; }

  private:
    PathScratch scratch_;
};

// What a search runs on: the caller's scratch (taken for width^2 cells of this grid), the grid
// and, for figure routes, the routing figure's occupancy.
struct PathContext {
    PathScratch& scratch;
    const MapGrid& grid;
    const FigureOccupancy* occupancy = nullptr;
};

namespace path {

// Octile estimate: max(dx, dy) + floor(13 * min(dx, dy) / 32).
std::uint32_t estimate(Cell a, Cell b);

// Length in steps of the route from start to goal; 0 when start = goal; none when no route is
// found or a route half is longer than 999 steps.
std::optional<std::uint32_t> find_route(PathContext& ctx, std::uint16_t sx, std::uint16_t sy,
                                        std::uint16_t gx, std::uint16_t gy);

// Direction codes from the forward side's origin to (x, y), following the current forward
// records; none when a record is missing or the walk needs more than 999 codes.
std::optional<std::vector<std::uint8_t>> trace_forward(const PathContext& ctx, std::uint16_t x,
                                                       std::uint16_t y);
// Direction codes from (x, y) to the backward side's origin (the goal).
std::optional<std::vector<std::uint8_t>> trace_backward(const PathContext& ctx, std::uint16_t x,
                                                        std::uint16_t y);

}  // namespace path

}  // namespace ks::game
