// Renderer CPU work: the terrain light map of a 1024-side terrain on 1 and 8 threads and its sky
// view map, a translucent full-HD fill of the interface surface, and the warm switch getter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ks/render/lighting/light_maps.hpp"
#include "ks/render/surface/surface.hpp"
#include "ks/render/switches/switches.hpp"

namespace {

std::vector<std::uint16_t> rolling_terrain(std::uint64_t side) {
    std::vector<std::uint16_t> h(side * side);
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x)
            h[y * side + x] =
                static_cast<std::uint16_t>(2000 + (x * 37 + y * 91) % 700 + ((x * y) >> 6) % 300);
    return h;
}

void BM_LightMap(benchmark::State& state) {
    const std::uint64_t side = 1024;
    const auto heights = rolling_terrain(side);
    const ks::render::LightMapSun sun{-0.3f, 0.4f, 0.42f, 0.9f, 2.0f};
    for (auto _ : state) {
        auto map =
            ks::render::lighting::light_map_with(heights, side, sun, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * side * side));
}
BENCHMARK(BM_LightMap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkyViewMap(benchmark::State& state) {
    const std::uint64_t side = 1024;
    const auto heights = rolling_terrain(side);
    for (auto _ : state) {
        auto map = ks::render::lighting::sky_view_map(heights, side);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * side * side));
}
BENCHMARK(BM_SkyViewMap)->Unit(benchmark::kMillisecond);

void BM_TranslucentFillRect(benchmark::State& state) {
    auto surface = ks::render::UiSurface::make(1920, 1080);
    surface->fill(0xFFFFFFFFu);
    for (auto _ : state) {
        surface->fill_rect(ks::render::UiRect{0, 0, 1920, 1080}, 0x80FF2010u);
        benchmark::DoNotOptimize(surface->pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1920 * 1080));
}
BENCHMARK(BM_TranslucentFillRect)->Unit(benchmark::kMillisecond);

void BM_WarmSwitchGetter(benchmark::State& state) {
    (void)ks::render::shadow_side();
    for (auto _ : state) benchmark::DoNotOptimize(ks::render::shadow_side());
}
BENCHMARK(BM_WarmSwitchGetter);

}  // namespace

BENCHMARK_MAIN();
