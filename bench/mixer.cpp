// The software mixer rendering one 2048-frame chunk with 64 voices playing: 32 2D voices (stereo
// and mono clips, some at another rate so the read position moves by fractions) and 32 3D voices
// around a listener, every voice with a fade running. The output callback renders one such chunk
// every 46 ms at 44100 Hz; the time per chunk is what it costs of that budget.
#include <benchmark/benchmark.h>

#include <vector>

#include "ks/sound/mixer/mixer.hpp"
#include "ks/testsupport/audio.hpp"

namespace {

namespace ts = ks::testsupport;
using namespace ks::sound;

Mixer full_mixer() {
    auto mixer = Mixer::make(64, 44100);
    mixer->set_listener(*Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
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
        auto id = mixer->play(r);
        mixer->add_fade(*id, 0, 1u << 30, 0.5f, false);
    }
    return std::move(*mixer);
}

void BM_MixerChunk64Voices(benchmark::State& state) {
    Mixer mixer = full_mixer();
    std::vector<float> out(2048 * 2);
    for (auto _ : state) {
        mixer.render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = static_cast<double>(mixer.voices().size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_MixerChunk64Voices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
