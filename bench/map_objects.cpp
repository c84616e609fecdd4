// Map objects and the cell refresh: refreshing after a 500,000-cell area of a 1024 x 1024 map
// was cut off (flood and quad tree), and restamping objects in a table of 10,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "ks/game/grid/footprint.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks;

// Cuts a 707 x 707 block (about 500,000 cells) off the rest of the map with a one-cell wall,
// refreshes, then opens it again and refreshes: each iteration floods and renames the area twice.
void BM_RefreshAfterCut(benchmark::State& state) {
    game::World w = game::World::create(testsupport::open_grid(1024), game::JobTable{});
    constexpr std::uint16_t kSide = 707;
    auto wall = [&](bool on) {
        for (std::uint16_t i = 0; i <= kSide; ++i) {
            w.grid.set_flags(kSide, i, on ? game::kCellBlocked : 0);
            w.grid.set_flags(i, kSide, on ? game::kCellBlocked : 0);
        }
        w.refresh_cells_in_rect(0, 0, kSide, kSide);
    };
    for (auto _ : state) {
        wall(true);
        wall(false);
    }
}
BENCHMARK(BM_RefreshAfterCut)->Unit(benchmark::kMillisecond);

// One restamp (lift and stamp at one anchor) among 10,000 placed objects of a 3 x 3 outline.
void BM_RestampAmongObjects(benchmark::State& state) {
    game::World w = game::World::create(testsupport::open_grid(512), game::JobTable{});
    auto tables = std::make_shared<game::OutlineTables>();
    game::ObjectOutline o;
    constexpr std::int32_t h = 3 * 65536 / 2;
    o.outlines[0] = game::Outline{{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    o.outline_count = 1;
    tables->objects[800] = o;
    tables->objects[801] = o;
    w.outline_tables = tables;
    std::uint32_t s = 99;
    while (w.map_objects.by_id.size() < 10000) {
        s = s * 1103515245u + 12345u;
        (void)w.place_map_object(static_cast<std::uint16_t>(2 + (s >> 8) % 508),
                                 static_cast<std::uint16_t>(2 + (s >> 20) % 508), 800, 0, false, false);
    }
    const game::Cell at = w.map_objects.by_id.begin()->second.cell;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(w.set_map_object_kind(at.x, at.y, flip ? 801 : 800, false, 0));
    }
}
BENCHMARK(BM_RestampAmongObjects);

}  // namespace

BENCHMARK_MAIN();
