// The figure table: filling it through `spawn_unit`, its fingerprint, and the small free-cell
// search at its worst case (every candidate taken, the table full).
#include <benchmark/benchmark.h>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

World fresh_world() {
    return World::create(ks::testsupport::open_grid(128), JobTable{});
}

// 8191 figures spread over the map; the 81 cells around (64, 64) all stand taken.
World full_world() {
    World w = fresh_world();
    std::uint16_t id = 1;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            FigureRecord f;
            f.owner = 2;
            f.cell = {static_cast<std::uint16_t>(64 + dx), static_cast<std::uint16_t>(64 + dy)};
            w.figures.insert(id++, f);
        }
    for (; id <= kMaxFigureId; ++id) {
        FigureRecord f;
        f.owner = 3;
        f.cell = {static_cast<std::uint16_t>(id % 50), static_cast<std::uint16_t>(id / 50 % 50)};
        w.figures.insert(id, f);
    }
    return w;
}

void BM_SpawnFullTableThenFingerprint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World w = fresh_world();
        state.ResumeTiming();
        for (std::uint16_t i = 0; i < kMaxFigureId; ++i) {
            w.spawn_unit(500, static_cast<std::uint16_t>(i % 128), static_cast<std::uint16_t>(i / 128), 2);
        }
        benchmark::DoNotOptimize(w.figures_fingerprint());
    }
}
BENCHMARK(BM_SpawnFullTableThenFingerprint)->Unit(benchmark::kMillisecond);

void BM_FingerprintFullTable(benchmark::State& state) {
    const World w = full_world();
    for (auto _ : state) benchmark::DoNotOptimize(w.figures_fingerprint());
}
BENCHMARK(BM_FingerprintFullTable);

void BM_FindFreeCellNearWorstCase(benchmark::State& state) {
    const World w = full_world();
    const std::vector<Cell> taken;
    for (auto _ : state) benchmark::DoNotOptimize(w.find_free_cell_near(64, 64, taken));
}
BENCHMARK(BM_FindFreeCellNearWorstCase);

}  // namespace

BENCHMARK_MAIN();
