// The software mixer rendering one 2048-frame chunk with 64 voices playing: 32 2D voices (stereo
// and mono clips, some at another rate so the read position moves by fractions) and 32 3D voices
// around a listener, every voice with a fade running. The output callback renders one such chunk
// every 46 ms at 44100 Hz; the time per chunk is what it costs of that budget.
#include <benchmark/benchmark.h>

#include <vector>

#include "full_mixer.hpp"

namespace {

using namespace ks::sound;

void BM_MixerChunk64Voices(benchmark::State& state) {
    Mixer mixer = full_mixer(44100);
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
