// The output device's render callback for one 1024-frame request of a 48000 Hz stereo float
// device over a 44100 Hz mixer with 64 voices playing (32 2D, 32 3D around a listener, every voice
// with a fade running): the resampling mode a reopening on another device runs in. The direct
// mode at the mixer's own rate is measured beside it. A request of 1024 frames at 48000 Hz is due
// every 21.3 ms; the time per request is what it costs of that budget.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ks/sound/device/device.hpp"
#include "ks/testsupport/audio.hpp"

namespace {

namespace ts = ks::testsupport;
using namespace ks::sound;

std::shared_ptr<SharedMixer> busy_mixer(std::uint32_t rate) {
    auto mixer = std::make_shared<SharedMixer>(*Mixer::make(64, rate));
    Mixer& m = mixer->mixer;
    m.set_listener(*Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    const Clip stereo = *Clip::make(44100, 2, ts::chirp(44100, 2, 44100));
    const Clip mono = *Clip::make(22050, 1, ts::chirp(22050, 1, 22050));
    const ks::audio::PositionalRule rule{10, 400, 1, ks::audio::DistanceModel::Inverse};
    for (int i = 0; i < 64; ++i) {
        PlayRequest r(i % 2 ? stereo : mono);
        r.looping = true;
        r.pan = static_cast<float>(i % 9) / 4.0f - 1.0f;
        if (i >= 32) {
            r.rule = rule;
            r.position = {static_cast<float>(i * 3 - 100), 0, static_cast<float>(i)};
        }
        auto id = m.play(r);
        m.add_fade(*id, 0, 1u << 30, 0.5f, false);
    }
    return mixer;
}

void render_requests(benchmark::State& state, std::uint32_t mixer_rate) {
    constexpr std::size_t kFrames = 1024;
    auto mixer = busy_mixer(mixer_rate);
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
