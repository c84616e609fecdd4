// Decode speed of every payload kind, as a multiple of real time (seconds of sound decoded per
// second of processor time, counter "x_realtime"): ten seconds of a stereo chirp, encoded by the
// real encoders through the test fixtures, decoded whole by decode_payload.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ks/audio/decode/decode.hpp"
#include "ks/testsupport/audio.hpp"

namespace {

namespace ts = ks::testsupport;

constexpr std::uint64_t kSeconds = 10;

void decode_bench(benchmark::State& state, const ts::ByteVec& file) {
    double seconds = 0;
    for (auto _ : state) {
        auto decoded = ks::audio::decode_payload(file);
        if (!decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        seconds += static_cast<double>(decoded->frames) / decoded->sample_rate;
        benchmark::DoNotOptimize(decoded->pcm.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

const std::vector<std::int16_t>& signal(std::uint32_t rate) {
    static std::map<std::uint32_t, std::vector<std::int16_t>> cache;
    auto& s = cache[rate];
    if (s.empty()) s = ts::chirp(rate, 2, rate * kSeconds);
    return s;
}

void register_all() {
    const std::pair<const char*, std::function<ts::ByteVec()>> kinds[] = {
        {"wav_pcm16", [] { return ts::pcm16_wav(44100, 2, signal(44100)); }},
        {"wav_ms_adpcm", [] { return ts::sndfile_wav(ts::SndEncoding::MsAdpcm, 44100, 2, signal(44100)); }},
        {"mp3", [] { return ts::lame_mp3(ts::Mp3Spec(), signal(44100)); }},
        {"aac", [] { return ts::adts_aac(44100, 2, signal(44100)); }},
        {"vorbis", [] { return ts::ogg_vorbis(44100, 2, signal(44100)); }},
        {"flac", [] { return ts::flac_file(44100, 2, signal(44100)); }},
        {"opus", [] { return ts::ogg_opus(ts::OpusSpec(), signal(48000)); }},
    };
    for (const auto& [name, make] : kinds) {
        auto file = std::make_shared<ts::ByteVec>();
        auto maker = make;
        benchmark::RegisterBenchmark((std::string("BM_Decode/") + name).c_str(),
                                     [file, maker](benchmark::State& state) {
                                         if (file->empty()) *file = maker();
                                         decode_bench(state, *file);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
