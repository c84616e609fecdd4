// Renderer construction on the GPU (lavapipe unless VK_DRIVER_FILES names another driver): a
// scene of 2,000 nodes over 50 meshes, 300 BC1 textures of 256 x 256 with their mip chains and
// 200 materials. "cold" opens a new Gpu every time, so the pipeline set is built (the shader
// texts' SPIR-V stays cached for the process); "warm" builds on one Gpu whose pipeline cache
// already holds the set. Reported: milliseconds per construction and the peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include <memory>
#include <optional>

#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/gpu.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/testsupport/textures.hpp"

namespace {

using namespace ks::render;
namespace ts = ks::testsupport;

const Scene& big_scene() {
    static const Scene scene = [] {
        ts::SceneBuilder b;
        for (int t = 0; t < 300; ++t) {
            auto img = std::make_shared<ks::image::TextureImage>();
            img->format = ks::image::PixelFormat::of(ks::image::PixelKind::Dxt1);
            img->width = img->height = 256;
            img->has_opaque = true;
            const auto block = ts::dxt1_block(ts::rgb565(static_cast<std::uint8_t>(t), 90, 40),
                                              ts::rgb565(20, static_cast<std::uint8_t>(t), 200), 0x1B1B1B1Bu);
            for (std::uint32_t side = 256; side >= 4; side /= 2) {
                ks::image::MipLevel level;
                level.width = level.height = side;
                for (std::uint32_t i = 0; i < (side / 4) * (side / 4); ++i)
                    level.data.insert(level.data.end(), block.begin(), block.end());
                img->levels.push_back(std::move(level));
            }
            TextureSlot slot;
            slot.name = "bench " + std::to_string(t);
            slot.width = slot.height = 256;
            slot.pixels = BlockPixels(img);
            b.texture(std::move(slot));
        }
        std::vector<std::uint64_t> materials;
        for (int m = 0; m < 200; ++m) materials.push_back(b.material(static_cast<std::uint64_t>(m % 300)));
        std::vector<std::uint64_t> meshes;
        for (int m = 0; m < 50; ++m)
            meshes.push_back(
                b.box_mesh("bench mesh " + std::to_string(m), {1.0f + m, 1, 1}, materials[m * 4]));
        for (int n = 0; n < 2000; ++n)
            b.node(meshes[n % 50], NodeKind::Object, mat4_translation({float(n % 40), 0, float(n / 40)}));
        return b.take();
    }();
    return scene;
}

void report_rss(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Lavapipe without the validation layer (which would dominate the times).
std::optional<gpu::Gpu> open_gpu(benchmark::State& state) {
    ts::pin_software_driver_only();
    auto g = gpu::Gpu::open();
    if (!g || !*g) {
        state.SkipWithError("no GPU adapter");
        return std::nullopt;
    }
    return std::move(**g);
}

void BM_RendererNewColdPipelineCache(benchmark::State& state) {
    const Scene& scene = big_scene();
    for (auto _ : state) {
        auto g = open_gpu(state);
        if (!g) return;
        auto r = Renderer::create(*g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        g->device.wait_idle();
    }
    report_rss(state);
}
BENCHMARK(BM_RendererNewColdPipelineCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RendererNewWarmPipelineCache(benchmark::State& state) {
    const Scene& scene = big_scene();
    auto g = open_gpu(state);
    if (!g) return;
    // Fill the cache once.
    if (!Renderer::create(*g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false)) return;
    for (auto _ : state) {
        auto r = Renderer::create(*g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        g->device.wait_idle();
    }
    report_rss(state);
}
BENCHMARK(BM_RendererNewWarmPipelineCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
