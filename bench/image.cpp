// Block decode throughput in megatexels per second: BC1 (DXT1), BC3 (DXT5) and BC7 surfaces of
// 1024x1024, decoded on one thread and in 8 bands of block rows. BC7 bands go through the
// library's banded decode; BC1/BC3 (which the library decodes on the calling thread) are cut
// into the same bands here to show what banding would give them.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "ks/image/blocks.hpp"
#include "ks/image/dxt.hpp"
#include "ks/testsupport/textures.hpp"

namespace {

using ks::image::PixelKind;
constexpr std::uint32_t kSize = 1024;

ks::image::TextureImage surface(PixelKind kind) {
    ks::image::TextureImage img;
    img.format = ks::image::PixelFormat::of(kind);
    img.width = img.height = kSize;
    const std::size_t blocks = (kSize / 4) * (kSize / 4);
    ks::ByteBuf data;
    data.reserve(blocks * 16);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < blocks; ++i) {
        if (kind == PixelKind::Bc7) {
            // Random BC7 blocks over all eight modes.
            ks::ByteBuf b(16);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            const unsigned mode = static_cast<unsigned>(i % 8);
            b[0] = static_cast<std::uint8_t>((b[0] & ~((2u << mode) - 1)) | (1u << mode));
            data.insert(data.end(), b.begin(), b.end());
        } else {
            const std::size_t n = kind == PixelKind::Dxt1 ? 8 : 16;
            for (std::size_t k = 0; k < n; ++k) data.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    img.levels.push_back({std::move(data), kSize, kSize});
    return img;
}

void count(benchmark::State& state) {
    state.counters["Mtexel/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Surface(benchmark::State& state, PixelKind kind, std::uint32_t workers) {
    const auto img = surface(kind);
    for (auto _ : state) {
        auto out = ks::image::blocks::decode_surface_with(img, workers);
        if (!out) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
    }
    count(state);
}

void BM_DxtBanded(benchmark::State& state, PixelKind kind) {
    const auto img = surface(kind);
    const std::uint32_t bb = img.format.block_bytes();
    constexpr std::uint32_t bands = 8, rows = kSize / bands;
    ks::ByteBuf rgba(std::size_t{kSize} * kSize * 4);
    for (auto _ : state) {
        std::vector<std::jthread> threads;
        for (std::uint32_t b = 0; b < bands; ++b)
            threads.emplace_back([&, b] {
                const ks::Bytes src =
                    ks::Bytes(img.levels[0].data).subspan(std::size_t{b} * (kSize / 4) * (rows / 4) * bb);
                std::span<std::uint8_t> dst(rgba.data() + std::size_t{b} * rows * kSize * 4,
                                            std::size_t{rows} * kSize * 4);
                if (kind == PixelKind::Dxt1)
                    (void)ks::image::dxt::decode_dxt1(src, kSize, rows, 8, dst);
                else
                    (void)ks::image::dxt::decode_dxt5(src, kSize, rows, 16, dst);
            });
        threads.clear();
        benchmark::DoNotOptimize(rgba.data());
    }
    count(state);
}

BENCHMARK_CAPTURE(BM_Surface, bc1_single, PixelKind::Dxt1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtBanded, bc1_banded8, PixelKind::Dxt1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Surface, bc3_single, PixelKind::Dxt5, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtBanded, bc3_banded8, PixelKind::Dxt5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Surface, bc7_single, PixelKind::Bc7, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Surface, bc7_banded8, PixelKind::Bc7, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
