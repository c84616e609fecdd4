#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fake_output.hpp"
#include "ks/sound/system/sound_system.hpp"
#include "ks/testsupport/audio.hpp"
#include "ks/testsupport/disk_audio.hpp"
#include "ks/testsupport/memory_pack.hpp"
#include "system/table_resolver.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using namespace std::chrono_literals;
using namespace ks::sound::test_fakes;

std::unique_ptr<SoundSystem> silent_system(std::shared_ptr<CueTable> table, std::uint32_t rate = 8000) {
    SoundConfig config;
    config.sample_rate = rate;
    auto system = SoundSystem::make_silent(config, std::make_unique<TableResolver>(std::move(table)), {});
    EXPECT_TRUE(system) << system.error().to_string();
    return std::move(*system);
}

TEST(SoundConfig, FromTuningClampsRateAndVoices) {
    struct Row {
        std::uint32_t rate;
        std::uint64_t voices;
        std::uint32_t want_rate;
        std::uint64_t want_voices;
    };
    const Row rows[] = {
        {44100, 64, 44100, 64},
        {100, 0, 8000, 1},
        {500000, 5000, 384000, 1024},
        {8000, 1024, 8000, 1024},
    };
    for (const Row& row : rows) {
        const SoundConfig c = SoundConfig::from_tuning(row.rate, row.voices);
        EXPECT_EQ(c.sample_rate, row.want_rate);
        EXPECT_EQ(c.max_voices, row.want_voices);
        EXPECT_EQ(c.seed, 0x5F5F0001u);
    }
}

TEST(SoundConfig, SpeakerTypeSetting) {
    const SpeakerType want[] = {SpeakerType::TwoSpeakers,  SpeakerType::Headphones, SpeakerType::Surround,
                                SpeakerType::FourSpeakers, SpeakerType::Surround,   SpeakerType::Surround};
    for (int v = 0; v < 6; ++v) EXPECT_EQ(speaker_type_from_setting(v), want[v]) << v;
    EXPECT_EQ(speaker_type_from_setting(6), SpeakerType::TwoSpeakers);
    EXPECT_EQ(speaker_type_from_setting(-1), SpeakerType::TwoSpeakers);
}

TEST(SoundSystem, SilentRunsAtTheConfiguredRateWithoutWatchOrLanes) {
    auto system = silent_system(std::make_shared<CueTable>(), 96000);
    EXPECT_EQ(system->sample_rate(), 96000u);
    EXPECT_EQ(system->watch(), nullptr);
    EXPECT_FALSE(system->lane_enabled());
    EXPECT_EQ(system->pick_state(), 0x5F5F0001u ^ 0x534E44504943u);
    EXPECT_EQ(system->notes(), std::vector<std::string>{});
    system->update(100ms);
    EXPECT_EQ(system->clock_ms(), 100);

    SoundConfig bad;
    bad.max_voices = 0;
    auto refused =
        SoundSystem::make_silent(bad, std::make_unique<TableResolver>(std::make_shared<CueTable>()), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().parts(), std::vector<std::string>{"mixer: max_voices is outside 1..=1024"});
}

TEST(SoundSystem, OneCallMixerOperations) {
    auto system = silent_system(std::make_shared<CueTable>());
    system->set_voice_cap(true, 0);
    EXPECT_EQ(system->voice_cap(), 1u);
    system->set_voice_cap(true, 24);
    EXPECT_EQ(system->voice_cap(), 24u);
    system->set_voice_cap(false, 24);
    EXPECT_EQ(system->voice_cap(), std::nullopt);
    system->set_speaker_type(SpeakerType::Surround);
    EXPECT_EQ(system->speaker_type(), SpeakerType::Surround);
    system->set_master_volume(0.25f);
    EXPECT_EQ(system->master_volume(), 0.25f);
    system->set_music_volume(0.5f);
    system->set_speech_volume(0.75f);
    EXPECT_EQ(system->stream_chain().global, 0.5f);
    EXPECT_EQ(system->stream_chain().speech, 0.75f);
    EXPECT_EQ(system->flat_voice_cap(), 32u);
}

TEST(SoundSystem, RenderI16ScalesBy32767) {
    auto table = std::make_shared<CueTable>();
    std::vector<std::int16_t> extremes;
    for (int i = 0; i < 32; ++i) extremes.insert(extremes.end(), {32767, -32768});
    table->cues["loud"] = decoded_pcm(8000, 2, extremes);
    auto system = silent_system(table);
    ASSERT_TRUE(system->play_with(SoundCategory::Sample, "loud", 2.0f, 0.0f));  // clamps at ±1.0
    std::vector<std::int16_t> out(8);
    system->render_i16(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767, 32767, -32767, 32767, -32767, 32767, -32767}));
}

TEST(SoundSystem, SituationsSetTheSecondTargetAndKeepWaitingEvents) {
    auto system = silent_system(std::make_shared<CueTable>());
    system->push_music_event(7);
    MusicSituation game;
    game.in_game = true;
    game.events = {0};
    system->set_situation(game);
    EXPECT_EQ(system->stream_chain().second_target, 0.5f);
    EXPECT_EQ(system->music().situation().events, (std::vector<std::uint8_t>{7, 0}));
    MusicSituation movie;
    movie.movie = true;
    system->set_situation(movie);
    EXPECT_EQ(system->stream_chain().second_target, 0.5f);
    system->set_situation(MusicSituation{});
    EXPECT_EQ(system->stream_chain().second_target, 1.0f);
}

TEST(SoundSystem, AnOutageOfMoreThan1500msDropsTheOneShots) {
    auto table = std::make_shared<CueTable>();
    table->cues["shot"] = level_cue(80000);
    table->cues["wind"] = level_cue(80000);
    auto system = silent_system(table);
    ASSERT_TRUE(system->play(SoundCategory::Sample, "shot"));
    ASSERT_TRUE(system->play_looped(SoundCategory::Environment, "wind"));
    system->drop_after_outage(1500);
    EXPECT_EQ(system->voice_count(), 2u);
    EXPECT_EQ(system->notes(), std::vector<std::string>{});
    system->drop_after_outage(1501);
    EXPECT_EQ(system->voice_count(), 1u);
    EXPECT_EQ(system->voice_split(), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(system->take_notes(),
              std::vector<std::string>{"sound: the one-shots queued during the 1.5 s silence are dropped"});
}

// The first mode over a fake output and a simulated clock.
struct BackendRig {
    std::shared_ptr<FakeBackendScript> script = std::make_shared<FakeBackendScript>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<CueTable> table = std::make_shared<CueTable>();
    std::unique_ptr<SoundSystem> system;

    BackendRig() {
        SoundConfig config;
        config.sample_rate = 8000;
        auto made = SoundSystem::make_with_backend(config, std::make_unique<TableResolver>(table), {},
                                                   std::make_unique<FakeBackend>(script),
                                                   [c = clock] { return c->now; });
        EXPECT_TRUE(made) << made.error().to_string();
        system = std::move(*made);
    }
    // Frame updates of 100 ms; the open stream takes its frames when `playing`.
    void run(std::chrono::milliseconds duration, bool playing = true) {
        for (auto t = 0ms; t < duration; t += 100ms) {
            clock->advance(100ms);
            if (playing && system->watch()->current()) {
                script->last().stats.callbacks_started += 1;
                script->last().stats.frames += 4800;
            }
            system->update(100ms);
        }
    }
};

TEST(SoundSystem, TheSoundTimeWaitsForAConfirmedOutput) {
    BackendRig rig;
    EXPECT_TRUE(rig.system->lane_enabled());
    EXPECT_EQ(rig.system->take_notes(),
              std::vector<std::string>{"sound: output device Speakers, 48000 Hz, 2 ch, F32"});
    rig.run(1100ms);
    EXPECT_EQ(rig.system->clock_ms(), 0);
    rig.run(100ms);  // confirmed in this update's pump, which then stops
    EXPECT_EQ(rig.system->clock_ms(), 0);
    EXPECT_EQ(rig.system->take_notes(),
              std::vector<std::string>{
                  "sound: audio playing on Speakers, 48000 Hz, 2 ch, F32 (57600 frames mixed in 1.2 s)"});
    rig.run(300ms);
    EXPECT_EQ(rig.system->clock_ms(), 300);

    // Lost: the time stands still until the output is back and confirmed.
    rig.run(2600ms, false);
    const std::int64_t frozen = rig.system->clock_ms();
    EXPECT_EQ(rig.system->watch()->current(), nullptr);
    rig.run(1000ms, false);
    EXPECT_EQ(rig.system->clock_ms(), frozen);
}

TEST(SoundSystem, OneShotsQueuedDuringALongOutageAreDropped) {
    BackendRig rig;
    rig.table->cues["shot"] = level_cue(80000);
    rig.table->cues["wind"] = level_cue(80000);
    rig.run(1200ms);
    rig.system->take_notes();
    rig.script->last().failed = true;
    rig.run(100ms, false);
    ASSERT_EQ(rig.system->watch()->current(), nullptr);
    ASSERT_TRUE(rig.system->play(SoundCategory::Sample, "shot"));
    ASSERT_TRUE(rig.system->play_looped(SoundCategory::Environment, "wind"));
    rig.run(2000ms, false);  // reopened at the retry
    ASSERT_NE(rig.system->watch()->current(), nullptr);
    EXPECT_EQ(rig.system->voice_count(), 2u);
    rig.run(1200ms);
    EXPECT_EQ(rig.system->voice_count(), 1u);
    const std::vector<std::string> notes = rig.system->take_notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "sound: the one-shots queued during the 3.3 s silence are dropped");
}

TEST(SoundSystem, ABackendThatCannotOpenIsNoSoundSystem) {
    auto script = std::make_shared<FakeBackendScript>();
    script->open_results.push_back(std::nullopt);
    auto made = SoundSystem::make_with_backend(
        SoundConfig{}, std::make_unique<TableResolver>(std::make_shared<CueTable>()), {},
        std::make_unique<FakeBackend>(script), [] { return Instant{}; });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().parts(), std::vector<std::string>{"no default audio output device"});
}

TEST(SoundSystem, WithoutAnAudioDriverThereIsNoSound) {
    ts::NoAudioDriver none;
    SoundConfig config;
    auto made = SoundSystem::make(config, std::make_unique<TableResolver>(std::make_shared<CueTable>()), {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(made.error().parts().at(0).starts_with("no default audio output device: "))
        << made.error().to_string();
}

// A WAV cue played through the sound front on SDL's disk driver: the device file holds, after
// silence, what a second mixer renders for the same voice.
TEST(SoundSystemConcurrent, PlaysACueOntoTheDiskDevice) {
    ts::DiskAudio disk;
    const std::vector<std::int16_t> signal = ts::chirp(22050, 2, 2205);
    const ts::ByteVec wav = ts::pcm16_wav(22050, 2, signal);
    SoundConfig config;
    config.sample_rate = 22050;
    auto made = SoundSystem::make(
        config, std::make_unique<VfsCueResolver>(ts::memory_vfs({{"sound/cue.wav", wav, {}}})), {});
    ASSERT_TRUE(made) << made.error().to_string();
    std::unique_ptr<SoundSystem> system = std::move(*made);
    EXPECT_EQ(system->sample_rate(), 48000u);
    EXPECT_EQ(system->take_notes(),
              std::vector<std::string>{"sound: output device <unnamed output device>, 48000 Hz, 2 ch, F32"});
    ASSERT_TRUE(system->play(SoundCategory::Sample, "cue"));
    std::error_code ec;
    const auto played_at = std::filesystem::file_size(disk.file(), ec);
    ASSERT_TRUE(disk.wait_for_size(played_at + 256 * 1024));
    system.reset();

    const std::vector<float> written = ts::floats_of(disk.bytes());
    const auto sound = std::find_if(written.begin(), written.end(), [](float x) { return x != 0.0f; });
    ASSERT_NE(sound, written.end());
    const std::size_t start = static_cast<std::size_t>(sound - written.begin()) & ~std::size_t{1};
    const std::size_t frames = std::min<std::size_t>((written.size() - start) / 2, 20000);
    ASSERT_GT(frames, 4800u);  // the whole cue and silence after it

    Mixer twin = *Mixer::make(64, 48000);
    ASSERT_TRUE(twin.play(PlayRequest(*Clip::decode(wav))));
    std::vector<float> want(frames * 2);
    twin.render(want);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), written.begin() + static_cast<std::ptrdiff_t>(start)));
}

}  // namespace
}  // namespace ks::sound
