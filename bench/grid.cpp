// Grid services: path search rate and its heap allocations, quad-tree refresh, sight tables.
//
// The program replaces the global operator new to count allocations; each path benchmark warms
// the thread's scratch with one search and then reports the allocations per search, which must
// be 0 in the steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "alloc_count.hpp"
#include "ks/game/grid/path.hpp"
#include "ks/game/grid/quad_tree.hpp"
#include "ks/game/grid/route.hpp"
#include "ks/game/grid/sight.hpp"
#include "ks/game/world/rng.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using ks::game::Cell;
using ks::game::MapGrid;

enum Kind { Open = 0, Maze = 1, Unreachable = 2 };

// A maze with loops (one in four remaining walls between corridors opened), so routes between
// nearby cells stay short enough to trace.
MapGrid braided_maze(std::uint16_t side) {
    MapGrid g = ks::testsupport::maze_grid(side, 7);
    ks::game::GameRng rng;
    for (std::uint16_t y = 1; y + 1 < side; ++y)
        for (std::uint16_t x = 1; x + 1 < side; ++x)
            if (((x ^ y) & 1) && rng.roll(3) == 0) g.set_flags(x, y, 0);
    ks::testsupport::relink_all(g);
    return g;
}

// Open ground cut in two by a wall: every goal on the far side is unreachable.
MapGrid split_grid(std::uint16_t side) {
    MapGrid g = ks::testsupport::open_grid(side);
    for (std::uint16_t y = 0; y < side; ++y)
        g.set_flags(static_cast<std::uint16_t>(side / 2), y, ks::game::kCellBlocked);
    ks::testsupport::relink_all(g);
    return g;
}

struct Case {
    MapGrid grid;
    std::vector<std::pair<Cell, Cell>> pairs;
};

Case make_case(Kind kind, std::uint16_t side) {
    Case c;
    c.grid = kind == Open   ? ks::testsupport::open_grid(side)
             : kind == Maze ? braided_maze(side)
                            : split_grid(side);
    ks::game::GameRng rng;
    auto pick = [&](std::uint16_t lo, std::uint16_t hi) {
        for (;;) {
            Cell p{static_cast<std::uint16_t>(lo + rng.roll(static_cast<std::uint16_t>(hi - lo))),
                   static_cast<std::uint16_t>(1 + rng.roll(static_cast<std::uint16_t>(side - 3)))};
            if (c.grid.passable(p.x, p.y)) return p;
        }
    };
    const std::uint16_t span = kind == Maze ? 48 : static_cast<std::uint16_t>(side / 3);
    while (c.pairs.size() < 64) {
        if (kind == Unreachable) {
            c.pairs.push_back(
                {pick(1, static_cast<std::uint16_t>(side / 2 - 1)),
                 pick(static_cast<std::uint16_t>(side / 2 + 1), static_cast<std::uint16_t>(side - 2))});
            continue;
        }
        Cell a = pick(1, static_cast<std::uint16_t>(side - 2));
        Cell b{static_cast<std::uint16_t>(std::min<int>(side - 2, a.x + rng.roll(span))),
               static_cast<std::uint16_t>(std::min<int>(side - 2, a.y + rng.roll(span)))};
        if (c.grid.passable(b.x, b.y) && c.grid.sector(a.x, a.y) == c.grid.sector(b.x, b.y))
            c.pairs.push_back({a, b});
    }
    return c;
}

void BM_PathSearch(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto side = static_cast<std::uint16_t>(state.range(1));
    static std::map<std::pair<int, int>, Case> cases;
    auto key = std::make_pair(int(kind), int(side));
    if (!cases.count(key)) cases.emplace(key, make_case(kind, side));
    const Case& c = cases.at(key);
    auto search = [&](std::size_t i) {
        const auto& [a, b] = c.pairs[i % c.pairs.size()];
        ks::game::PathScratchLease lease(c.grid);
        ks::game::PathContext ctx{lease.get(), c.grid};
        return ks::game::path::find_route(ctx, a.x, a.y, b.x, b.y);
    };
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < c.pairs.size(); ++i) found += search(i).has_value();  // warm-up
    const std::uint64_t before = g_allocations.load();
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = search(i++);
        benchmark::DoNotOptimize(r);
    }
    const std::uint64_t allocs = g_allocations.load() - before;
    state.counters["searches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/search"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.counters["found_of_64"] = static_cast<double>(found);
}
BENCHMARK(BM_PathSearch)
    ->ArgNames({"kind", "side"})
    ->Args({Open, 256})
    ->Args({Maze, 256})
    ->Args({Unreachable, 256})
    ->Args({Open, 1024})
    ->Args({Maze, 1024})
    ->Args({Unreachable, 1024});

void BM_StepSearchOpen(benchmark::State& state) {
    MapGrid g = ks::testsupport::open_grid(256);
    auto run = [&] {
        ks::game::PathScratchLease lease(g);
        ks::game::PathContext ctx{lease.get(), g};
        return ks::game::path::step_search(ctx, 20, 30, 200, 180);
    };
    run();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(run());
    state.counters["allocs/search"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepSearchOpen);

// Blocking and freeing an 8 x 8 patch (every other column) and refreshing the tree over it.
void BM_QuadTreeRefresh8x8(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    MapGrid g = ks::testsupport::open_grid(side);
    ks::game::QuadBlockCache cache;
    ks::game::QuadTree tree = ks::game::QuadTree::build(g, cache);
    std::uint32_t gen = 1;
    bool closed = false;
    const std::uint16_t x0 = static_cast<std::uint16_t>(side / 2 + 3),
                        y0 = static_cast<std::uint16_t>(side / 3 + 5);
    for (auto _ : state) {
        state.PauseTiming();
        closed = !closed;
        for (std::uint16_t y = y0; y < y0 + 8; ++y)
            for (std::uint16_t x = x0; x < x0 + 8; x += 2)
                g.set_flags(x, y, closed ? ks::game::kCellBlocked : 0);
        auto rect =
            g.relink_rect(x0, y0, static_cast<std::uint16_t>(x0 + 7), static_cast<std::uint16_t>(y0 + 7));
        const ks::game::Area area = rect ? *rect : ks::game::Area{{x0, y0}, {x0, y0}};
        state.ResumeTiming();
        tree.refresh(g, area, cache, gen);
        gen += 700;
    }
    state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}
BENCHMARK(BM_QuadTreeRefresh8x8)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_SightTableBuild(benchmark::State& state) {
    const auto r = static_cast<std::uint16_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ks::game::sightline::build(r));
}
BENCHMARK(BM_SightTableBuild)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
