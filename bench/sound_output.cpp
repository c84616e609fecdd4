// The output device's render callback for one 1024-frame request of a 48000 Hz stereo float
// device over a 44100 Hz mixer with 64 voices playing (32 2D, 32 3D around a listener, every voice
// with a fade running): the resampling mode a reopening on another device runs in. The direct
// mode at the mixer's own rate is measured beside it. A request of 1024 frames at 48000 Hz is due
// every 21.3 ms; the time per request is what it costs of that budget.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "full_mixer.hpp"
#include "ks/sound/device/device.hpp"

namespace {

using namespace ks::sound;

void render_requests(benchmark::State& state, std::uint32_t mixer_rate) {
    constexpr std::size_t kFrames = 1024;
    auto mixer = std::make_shared<SharedMixer>(full_mixer(mixer_rate));
    RenderState render(mixer, std::make_shared<OutputStats>(), 2, mixer_rate, 48000, kFrames);
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        render.render_f32(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = static_cast<double>(mixer->mixer.voices().size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}

void BM_OutputCallbackResampling44100To48000(benchmark::State& state) {
    render_requests(state, 44100);
}
BENCHMARK(BM_OutputCallbackResampling44100To48000)->Unit(benchmark::kMicrosecond);

void BM_OutputCallbackDirect48000(benchmark::State& state) {
    render_requests(state, 48000);
}
BENCHMARK(BM_OutputCallbackDirect48000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
