// The music scripts and the music choice. The stream reader reads a synthetic track script of
// 4 MiB (its largest accepted text) made of the calls a real script holds; the choice runs over a
// library of 4,096 tracks (its largest) with every candidate kind present, the cost the music
// player pays at each step that passes its holds.
#include <benchmark/benchmark.h>

#include <string>

#include "ks/sound/music/player.hpp"
#include "ks/sound/stream/stream.hpp"
#include "ks/sound/system/system.hpp"
#include "ks/testsupport/sound_scripts.hpp"

namespace {

namespace ts = ks::testsupport;
using namespace ks::sound;

std::string four_mib_script() {
    std::string text = "-- music of the campaign\nif SndAddonInstalled then\n";
    const std::string calls = ts::script_text(ts::music_script_calls(200, 4096, 64)) +
                              ts::script_text(ts::transition_script_calls(512));
    while (text.size() + calls.size() + 5 < stream_script::kMaxTextBytes) text += calls;
    text += "end\n";
    text.resize(stream_script::kMaxTextBytes, ' ');
    return text;
}

void BM_StreamReader4MiB(benchmark::State& state) {
    const std::string text = four_mib_script();
    std::size_t calls = 0;
    for (auto _ : state) {
        auto r = stream_script::read(text, true, true);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        calls = r ? r->size() : 0;
        benchmark::DoNotOptimize(calls);
    }
    state.counters["calls"] = static_cast<double>(calls);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StreamReader4MiB)->Unit(benchmark::kMillisecond);

void BM_MusicChoice4096Tracks(benchmark::State& state) {
    const auto calls = ts::music_script_calls(256, MusicLibrary::kMaxTracks, 64);
    const std::string text = ts::script_text(calls);
    MusicLibrary lib;
    if (!lib.read_tracks_script(text, true, true)) state.SkipWithError("library");
    lib.call("SndAddTrackType", {{"Name", StreamValue::text_of("Night")}});
    lib.call("SndAddTrackType", {{"Name", StreamValue::text_of("Death")}});
    for (std::uint32_t id = 0; id < 64; ++id) {
        lib.call("SndAddTrack", {{"Id", StreamValue::number_of(5000 + id)},
                                 {"File", StreamValue::text_of("night.mp3")},
                                 {"Type", StreamValue::text_of(id % 2 ? "Night" : "Death")}});
    }
    MusicSituation s;
    s.in_game = true;
    s.map = "map\\campaign\\m3.map";
    s.time_of_day = 0.9f;
    s.requested_track = 1234;
    s.location_opener = 20;
    s.location_loop = 21;
    s.events = {0, 1, 2, 3};
    MusicRandom random{99};
    for (auto _ : state) {
        auto choice = MusicPlayer::choose(lib, s, s.events, 17, 0, 60000, random);
        benchmark::DoNotOptimize(choice);
    }
}
BENCHMARK(BM_MusicChoice4096Tracks);

}  // namespace

BENCHMARK_MAIN();
