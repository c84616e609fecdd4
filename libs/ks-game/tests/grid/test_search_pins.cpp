// Route searches are part of lockstep play: every peer must pick the same route, the same first
// step, the same packed turn code and the same route length, and must expand the cells in the
// same order. These tests fix what the searches answer on a few varied maps (walls with gaps,
// one-cell corridors, closed rooms, tile costs that vary, wide open ground full of equal-cost
// ties). Beside each answer they fold in the visit records a search leaves behind and the
// entries it wrote to its open-list rings (the order of every push), so a change that only
// reorders the expansion fails too. The expected values were taken from the search as it stood
// before it was tuned for speed; a new value here means peers built before and after disagree.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/grid/path.hpp"
#include "ks/game/grid/route.hpp"
#include "ks/game/world/digest.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

// A small fixed generator, so the fixtures do not depend on any engine's random numbers.
struct PinLcg {
    std::uint32_t state;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// Open ground with tile costs 10..50 in patches, three walls with one-cell gaps, a closed room
// (its own sector), a blocked island and scattered single blocked cells.
MapGrid walled_grid() {
    constexpr int kSide = 64;
    std::vector<std::string> rows(kSide, std::string(kSide, '.'));
    PinLcg rng{7};
    for (int i = 0; i < 40; ++i) {
        const int x = static_cast<int>(rng.next(kSide - 6)), y = static_cast<int>(rng.next(kSide - 6));
        const char digit = static_cast<char>('2' + rng.next(4));
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx)
                rows[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] = digit;
    }
    for (int y = 0; y < kSide; ++y)
        if (y != 9 && y != 40) rows[static_cast<std::size_t>(y)][20] = '#';
    for (int x = 20; x < kSide; ++x)
        if (x != 50) rows[30][static_cast<std::size_t>(x)] = '#';
    for (int y = 30; y < kSide; ++y)
        if (y != 55) rows[static_cast<std::size_t>(y)][42] = '#';
    for (int i = 0; i <= 10; ++i) {  // the closed room, x 4..14, y 48..58
        rows[48][static_cast<std::size_t>(4 + i)] = rows[58][static_cast<std::size_t>(4 + i)] = '#';
        rows[static_cast<std::size_t>(48 + i)][4] = rows[static_cast<std::size_t>(48 + i)][14] = '#';
    }
    for (int y = 12; y < 16; ++y)
        for (int x = 30; x < 36; ++x) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    for (int i = 0; i < 60; ++i) rows[rng.next(kSide)][rng.next(kSide)] = '#';
    return testsupport::picture_grid(rows);
}

// Costly tiles scattered everywhere, so passes defer entries whose f runs far above the
// threshold.
MapGrid costly_grid() {
    constexpr int kSide = 48;
    std::vector<std::string> rows(kSide, std::string(kSide, '.'));
    PinLcg rng{99};
    for (auto& row : rows)
        for (char& c : row) {
            const std::uint32_t r = rng.next(10);
            c = r < 5 ? '.' : r < 9 ? static_cast<char>('5' + rng.next(5)) : '#';
        }
    return testsupport::picture_grid(rows);
}

// The thread's open-list buffer stack as four zeroed buffers, so what the searches leave in
// them depends only on the searches of the test.
void reset_open_list_buffers() {
    std::array<OpenList, 4> lists;
    for (OpenList& l : lists) {
        l = PathScratch::take_open_list({});
        std::fill(l.entries.begin(), l.entries.end(), OpenEntry{});
    }
    for (OpenList& l : lists) PathScratch::release_open_list(l);
}

// Folds in the records of the current search (index, cost, arrival of each current record).
void hash_records(DigestHasher& h, const PathScratch& s) {
    for (const std::vector<CellVisit>* side : {&s.forward, &s.backward}) {
        for (std::size_t i = 0; i < side->size(); ++i) {
            const CellVisit& v = (*side)[i];
            if (v.stamp != s.stamp) continue;
            h.write(i);
            h.write(v.cost);
            h.write(v.arrival);
        }
    }
}

// Folds in the two buffers on top of the stack (the rings the last search wrote), past the
// seed slot, and puts them back in the same order.
void hash_rings(DigestHasher& h) {
    OpenList top = PathScratch::take_open_list({});
    OpenList below = PathScratch::take_open_list({});
    for (const OpenList* l : {&top, &below}) {
        for (std::size_t i = 1; i < l->entries.size(); ++i) {
            const OpenEntry& e = l->entries[i];
            h.mix(std::uint64_t{e.cost} << 32 | e.estimate);
            h.mix(std::uint64_t{e.x} << 16 | e.y);
        }
    }
    PathScratch::release_open_list(below);
    PathScratch::release_open_list(top);
}

void hash_step(DigestHasher& h, const RouteStep& r) {
    h.write(static_cast<std::uint32_t>(r.kind));
    h.write(r.code);
    h.write(r.first);
}

// An occupancy over most of the grid (its window is eight cells narrower, so the last columns
// and rows go through the ordered map): about one cell in eight holds a figure of kind 0, 1 or
// 2, or a byte no kind reads.
FigureOccupancy pin_occupancy(const MapGrid& g) {
    FigureOccupancy occ;
    occ.side = static_cast<std::uint16_t>(g.width() - 8);
    occ.window.assign(std::size_t{occ.side} * occ.side, 0);
    PinLcg rng{31};
    for (std::uint8_t& b : occ.window)
        if (rng.next(8) == 0) b = static_cast<std::uint8_t>(1 + rng.next(4));
    for (std::uint16_t y = 0; y < g.width(); ++y)
        for (std::uint16_t x = occ.side; x < g.width(); ++x)
            if (rng.next(6) == 0) occ.outside[Cell{x, y}] = static_cast<std::uint8_t>(rng.next(3));
    return occ;
}

struct PinHashes {
    std::uint64_t lengths;
    std::uint64_t steps;
    std::uint64_t figure_routes;
    std::uint64_t area_routes;
};

// Runs every search kind between `count` start and goal cells drawn over the whole grid (the
// outer ring and blocked cells included) and answers one hash per kind.
PinHashes sweep(const MapGrid& g, std::uint32_t seed, int count) {
    reset_open_list_buffers();
    const FigureOccupancy occ = pin_occupancy(g);
    PinLcg rng{seed};
    DigestHasher lengths, steps, figures, areas;
    for (int i = 0; i < count; ++i) {
        const Cell a{static_cast<std::uint16_t>(rng.next(g.width())),
                     static_cast<std::uint16_t>(rng.next(g.width()))};
        const Cell b{static_cast<std::uint16_t>(rng.next(g.width())),
                     static_cast<std::uint16_t>(rng.next(g.width()))};
        {
            PathScratchLease lease(g);
            PathContext ctx{lease.get(), g};
            const auto len = path::find_route(ctx, a.x, a.y, b.x, b.y);
            lengths.write(len.value_or(0xFFFFFFFFu));
            hash_records(lengths, lease.get());
        }
        hash_rings(lengths);
        {
            PathScratchLease lease(g);
            PathContext ctx{lease.get(), g};
            hash_step(steps, path::step_search(ctx, a.x, a.y, b.x, b.y));
            hash_records(steps, lease.get());
        }
        hash_rings(steps);
        {
            PathScratchLease lease(g);
            PathContext ctx{lease.get(), g, &occ};
            hash_step(figures, path::figure_route(ctx, a.x, a.y, b.x, b.y));
            hash_records(figures, lease.get());
        }
        hash_rings(figures);
        const std::int32_t outer = 1 + static_cast<std::int32_t>(i % 3);
        const TargetArea ring = TargetArea::ring(g, b.x, b.y, i % 2, outer, occ);
        const TargetArea disc = TargetArea::disc(g, b.x, b.y, 1, outer, g.sector(b.x, b.y), occ);
        for (const TargetArea* area : {&ring, &disc}) {
            for (bool full : {false, true}) {
                PathScratchLease lease(g);
                PathContext ctx{lease.get(), g, &occ};
                hash_step(areas, path::area_route(ctx, a.x, a.y, b.x, b.y, *area,
                                                  static_cast<std::uint32_t>(outer), full));
                hash_records(areas, lease.get());
                hash_rings(areas);
            }
        }
    }
    return {lengths.finish(), steps.finish(), figures.finish(), areas.finish()};
}

void expect_hashes(const PinHashes& got, const PinHashes& want) {
    EXPECT_EQ(got.lengths, want.lengths) << std::hex << "find_route 0x" << got.lengths;
    EXPECT_EQ(got.steps, want.steps) << std::hex << "step_search 0x" << got.steps;
    EXPECT_EQ(got.figure_routes, want.figure_routes) << std::hex << "figure_route 0x" << got.figure_routes;
    EXPECT_EQ(got.area_routes, want.area_routes) << std::hex << "area_route 0x" << got.area_routes;
}

TEST(SearchPins, WallsGapsAndAClosedRoom) {
    expect_hashes(sweep(walled_grid(), 1, 120),
                  {0xa123dda9561fff50, 0xf85b5f5aa397b492, 0xc6138770b20602ac, 0x722903ff0a18406c});
}

TEST(SearchPins, OneCellCorridorsOfAMaze) {
    expect_hashes(sweep(testsupport::maze_grid(45, 7), 2, 120),
                  {0x337e5bb91c34b98f, 0xd44643ca67de5693, 0xf8ab3d385ba03810, 0x776831e701322374});
}

TEST(SearchPins, OpenGroundFullOfTies) {
    expect_hashes(sweep(testsupport::open_grid(72), 3, 80),
                  {0x5f2bb2bbd13e6068, 0x565543dc35d2b596, 0x8112501c7d72d113, 0x3daabe5bfb217305});
}

TEST(SearchPins, CostlyTilesDeferEntries) {
    expect_hashes(sweep(costly_grid(), 4, 120),
                  {0xc9b8863ad9b88cc0, 0x60c6418c2d58a18a, 0x300eeb99caa8c56a, 0x67db7f710d0592ad});
}

// A few answers spelled out: ties on open ground, a detour through a wall's gap, a corridor
// route, a goal in the closed room, a start outside the grid, a blocked goal.
TEST(SearchPins, ReadableAnswers) {
    const MapGrid open = testsupport::open_grid(40);
    const MapGrid walls = walled_grid();
    const MapGrid maze = testsupport::maze_grid(45, 7);
    const RouteStep none = RouteStep::no_route();
    struct Row {
        const MapGrid* grid;
        Cell a, b;
        std::optional<std::uint32_t> length;
        RouteStep step;
    } rows[] = {
        {&open, {5, 5}, {25, 12}, 20, RouteStep::step(0xAAAAAA20, 0)},
        {&open, {30, 30}, {2, 20}, 28, RouteStep::step(0xAAAABAA8, 3)},
        {&open, {10, 3}, {10, 36}, 33, RouteStep::step(0xAAAAAAA8, 6)},
        {&walls, {5, 5}, {60, 5}, 55, RouteStep::step(0xAA8E3388, 0)},
        {&walls, {25, 35}, {55, 60}, 33, RouteStep::step(0xA3AAAAA8, 7)},
        {&walls, {2, 30}, {9, 53}, std::nullopt, none},  // inside the closed room
        {&walls, {70, 5}, {10, 5}, std::nullopt, none},  // start off the grid
        {&maze, {1, 1}, {43, 43}, std::nullopt, none},   // a blocked goal
        {&maze, {21, 1}, {1, 41}, 98, RouteStep::step(0xAAAAAAA8, 0)},
        {&maze, {1, 1}, {41, 41}, 79, RouteStep::step(0xAAAAAAA8, 0)},
    };
    for (const Row& r : rows) {
        std::optional<std::uint32_t> len;
        RouteStep step;
        {
            PathScratchLease lease(*r.grid);
            PathContext ctx{lease.get(), *r.grid};
            len = path::find_route(ctx, r.a.x, r.a.y, r.b.x, r.b.y);
        }
        {
            PathScratchLease lease(*r.grid);
            PathContext ctx{lease.get(), *r.grid};
            step = path::step_search(ctx, r.a.x, r.a.y, r.b.x, r.b.y);
        }
        EXPECT_EQ(len, r.length) << fmt::format("{} -> {}", r.a, r.b);
        EXPECT_EQ(step, r.step) << fmt::format("{} -> {}", r.a, r.b) << std::hex << ": code 0x" << step.code
                                << ", first " << int{step.first};
    }
}

}  // namespace
}  // namespace ks::game
