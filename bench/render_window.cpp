// Window frames at 1280 x 720 with a HUD layer of which a tenth changes every frame (a band of
// 72 rows moving down the picture), drawn inline and through the render thread: frames per
// second and HUD texels uploaded per frame. Needs a display (run under xvfb-run -a) and draws on
// lavapipe unless VK_DRIVER_FILES names another driver; skipped without a display.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>

#include "ks/assets/install/switches.hpp"
#include "ks/render/wind/runner.hpp"
#include "ks/testsupport/gpu.hpp"

namespace {

using namespace ks::render;
using namespace ks::render::wind;

constexpr std::uint32_t W = 1280, H = 720, Band = 72;

struct HudApp : WindowApp {
    std::shared_ptr<LayerPicture> live = std::make_shared<LayerPicture>(
        LayerPicture{std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0), W, H});
    std::uint64_t generation = 1;
    std::uint64_t texels = 0;
    void input(const InputEvent&, std::uint32_t, std::uint32_t) override {}
    FrameOutput frame(std::uint32_t, std::uint32_t) override {
        ++generation;
        const std::uint32_t y0 = static_cast<std::uint32_t>((generation * Band) % (H - Band));
        // Painting a copy keeps the picture handed to the drawing thread unchanged.
        auto next = std::make_shared<LayerPicture>(*live);
        for (std::uint32_t y = y0; y < y0 + Band; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                auto* p = &next->bytes[(std::size_t{y} * W + x) * 4];
                p[0] = static_cast<std::uint8_t>(generation);
                p[3] = 160;
            }
        live = next;
        texels += std::uint64_t{W} * Band;
        FrameOutput out;
        out.hud = LoggedLayer{{{generation, 0, static_cast<std::int32_t>(y0), W, Band}}, live, generation, generation - 1};
        return out;
    }
    bool should_exit(bool, bool) override { return false; }
};

void frames(benchmark::State& state, const char* thread_value) {
    ks::switches::publish("HALVENDOR_RENDER_THREAD", std::string(thread_value));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display (run under xvfb-run -a)");
        return;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    constexpr std::uint64_t kFrames = 60;
    double seconds = 0;
    std::uint64_t texels = 0, drawn = 0;
    for (auto _ : state) {
        HudApp app;
        const auto start = std::chrono::steady_clock::now();
        auto outcome = run(Scene::empty(), WindowConfig{"ks bench", W, H, false}, app, kFrames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome) {
            state.SkipWithError(outcome.error().to_string().c_str());
            return;
        }
        drawn += outcome->frames_drawn;
        texels += app.texels;
    }
    state.counters["fps"] = seconds > 0 ? drawn / seconds : 0;
    state.counters["hud_texels_per_frame"] = drawn ? static_cast<double>(texels) / drawn : 0;
}

void BM_HudFramesInline(benchmark::State& state) {
    frames(state, "0");
}
void BM_HudFramesRenderThread(benchmark::State& state) {
    frames(state, "1");
}
BENCHMARK(BM_HudFramesInline)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HudFramesRenderThread)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ks::testsupport::pin_software_driver_only();
    ks::switches::publish("HALVENDOR_HIDDEN", "1");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
