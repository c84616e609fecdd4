// Fog of war and the lockstep value on a 512-cell-square map with 3,000 figures of 4 viewers:
// one fog pass (each viewer's update with its figures' sight, then the fade step) and
// `World::digest_value`. A tick at 20 ticks a second has 50 ms; both should stay far below it.
#include <benchmark/benchmark.h>

#include <vector>

#include "ks/game/fog/fog.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

constexpr std::uint16_t kSide = 512;
constexpr int kFigures = 3000;
constexpr std::uint16_t kViewers = 4;

Cell place_of(int i) {
    return {static_cast<std::uint16_t>(8 + (i * 37) % 496), static_cast<std::uint16_t>(8 + (i * 91) % 496)};
}

World make_world() {
    World w = World::create(ks::testsupport::open_grid(kSide), JobTable{});
    w.grid.heights().resize(std::size_t{kSide} * kSide);
    for (std::size_t i = 0; i < w.grid.heights().size(); ++i)
        w.grid.heights()[i] = static_cast<std::uint16_t>((i * 2654435761u >> 20) % 400);
    for (int i = 1; i <= kFigures; ++i) {
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + i % kViewers);
        f.kind = 11;
        f.cell = place_of(i);
        w.figures[static_cast<std::uint16_t>(i)] = f;
    }
    const std::uint16_t ids[] = {1, 2, 3, 4};
    w.visibility.add_viewers(ids, kSide);
    return w;
}

void BM_FogPass(benchmark::State& state) {
    World w = make_world();
    std::vector<std::vector<std::uint64_t>> sources(kViewers + 1);
    for (const auto& [id, f] : w.figures) sources[f.owner].push_back(fog::viewer_word(f.cell.x, f.cell.y, 8, 175));
    const std::set<Cell> exempt;
    for (auto _ : state) {
        for (auto& [viewer, map] : w.visibility.maps) {
            map.update(w.grid, sources[viewer]);
            benchmark::DoNotOptimize(map.fade_step(5, 60, exempt));
        }
    }
}
BENCHMARK(BM_FogPass)->Unit(benchmark::kMillisecond);

void BM_DigestValue(benchmark::State& state) {
    World w = make_world();
    for (auto& [viewer, map] : w.visibility.maps) {
        std::vector<std::uint64_t> one = {fog::viewer_word(100, 100, 20, 175)};
        map.update(w.grid, one);
    }
    for (auto _ : state) benchmark::DoNotOptimize(w.digest_value());
}
BENCHMARK(BM_DigestValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
