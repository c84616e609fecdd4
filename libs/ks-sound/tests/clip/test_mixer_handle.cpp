#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ks/sound/clip/mixer_handle.hpp"
#include "ks/sound/music/player.hpp"
#include "ks/testsupport/audio.hpp"
#include "ks/testsupport/memory_pack.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using namespace std::chrono_literals;

audio::DecodedAudio silence(std::uint64_t frames, std::uint32_t rate) {
    audio::DecodedAudio d;
    d.pcm.assign(frames * 2, 0);
    d.frames = frames;
    d.sample_rate = rate;
    d.channels = 1;
    d.kind = audio::AudioKind::Wav;
    return d;
}

// A resolver whose stream cues wait behind a gate: "bad" fails, every other name is 22050 frames
// of silence at 22050 Hz.
class GateResolver final : public CueResolver {
  public:
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::string> asked;
    };
    explicit GateResolver(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

    Result<audio::DecodedAudio> resolve_cue(SoundCategory, std::string_view name) override {
        std::unique_lock guard(gate_->lock);
        gate_->asked.emplace_back(name);
        gate_->opened.wait(guard, [&] { return gate_->open; });
        if (name == "bad") return fail(ErrorKind::Parse, "no such music");
        return silence(22050, 22050);
    }
    std::vector<std::string> log_snapshot() const override { return {}; }
    Result<audio::DecodedAudio> resolve_speech_pc(std::uint8_t, std::string_view) override {
        return fail(ErrorKind::Io, "none");
    }
    ResolverFactory factory() const override { return ResolverFactory(nullptr, nullptr); }
    void set_speech_overlay(std::optional<SpeechOverlay>) override {}
    std::vector<std::string> notes() const override { return {}; }

  private:
    std::shared_ptr<Gate> gate_;
};

std::shared_ptr<SharedMixer> shared_mixer(std::uint32_t rate = 44100) {
    auto m = Mixer::make(64, rate);
    EXPECT_TRUE(m);
    return std::make_shared<SharedMixer>(std::move(*m));
}

// Preloads until the answer is no longer Pending (the worker thread decodes meanwhile).
PreloadState preload_until_answered(SharedMixerHandle& handle, std::uint32_t id, std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        PreloadState s = handle.preload(id, name);
        if (s.kind != PreloadState::Kind::Pending || std::chrono::steady_clock::now() > deadline) return s;
        std::this_thread::sleep_for(1ms);
    }
}

bool thread_named(std::string_view name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) return true;
    }
    return false;
}

TEST(MixerHandle, ConcurrentWorkerAnswersEachRequestOnce) {
    auto gate = std::make_shared<GateResolver::Gate>();
    GateResolver sync(gate);
    auto mixer = shared_mixer();
    {
        ClipDecodeWorker worker(true, std::make_unique<GateResolver>(gate));
        {
            SharedMixerHandle handle(mixer, sync, worker);
            EXPECT_EQ(handle.preload(1, "music\\Theme.MP3"), PreloadState::pending());
            EXPECT_EQ(handle.preload(1, "music\\Theme.MP3"), PreloadState::pending());
            EXPECT_EQ(worker.requests_sent(), 1u);
            EXPECT_TRUE(thread_named("music-decode"));
            EXPECT_EQ(handle.preload(2, "bad"), PreloadState::pending());
            {
                std::lock_guard guard(gate->lock);
                gate->open = true;
            }
            gate->opened.notify_all();
            EXPECT_EQ(preload_until_answered(handle, 1, "music\\Theme.MP3"), PreloadState::ready(1000));
            EXPECT_TRUE(handle.clips().contains(1));
            EXPECT_EQ(preload_until_answered(handle, 2, "bad"), PreloadState::failed());
            EXPECT_EQ(handle.preload(2, "bad"), PreloadState::pending());  // reported once; asked again
        }
        // The next update's handle starts with an empty table: the clip must be asked for again.
        SharedMixerHandle next(mixer, sync, worker);
        EXPECT_EQ(next.preload(1, "music\\Theme.MP3"), PreloadState::pending());
        EXPECT_EQ(worker.requests_sent(), 4u);
    }
    EXPECT_FALSE(thread_named("music-decode"));
    EXPECT_EQ(gate->asked.front(), "theme");  // the cue key of the name
}

TEST(MixerHandle, WithoutAWorkerPreloadsDecodeAtOnce) {
    auto gate = std::make_shared<GateResolver::Gate>();
    gate->open = true;
    GateResolver sync(gate);
    auto mixer = shared_mixer();
    ClipDecodeWorker disabled(false, std::make_unique<GateResolver>(gate));
    SharedMixerHandle a(mixer, sync, disabled);
    EXPECT_EQ(a.preload(3, "x"), PreloadState::ready(1000));
    EXPECT_EQ(a.preload(4, "bad"), PreloadState::failed());
    EXPECT_EQ(a.load_clip(5, "  "), std::nullopt);
    EXPECT_FALSE(disabled.started());

    ClipDecodeWorker no_resolver(true, nullptr);
    SharedMixerHandle b(mixer, sync, no_resolver);
    EXPECT_EQ(b.preload(3, "x"), PreloadState::ready(1000));
    EXPECT_FALSE(no_resolver.started());
}

TEST(MixerHandle, PlaySchedulesInMixerFrames) {
    auto gate = std::make_shared<GateResolver::Gate>();
    gate->open = true;
    GateResolver sync(gate);
    auto mixer = shared_mixer(44100);
    ClipDecodeWorker worker(false, nullptr);
    SharedMixerHandle handle(mixer, sync, worker);

    MusicPlay absent;
    absent.clip_id = 9;
    EXPECT_EQ(handle.play(absent), std::nullopt);
    EXPECT_TRUE(mixer->mixer.voices().empty());

    ASSERT_EQ(handle.load_clip(9, "x"), 1000u);
    MusicPlay play;
    play.clip_id = 9;
    play.volume = 0.5f;
    play.delay_ms = 500;
    play.offset_ms = 100;
    play.fades = {{1000, 2000, 0.25f}, {-1000, -5, 1.0f}};
    auto voice = handle.play(play);
    ASSERT_TRUE(voice);
    EXPECT_FALSE(handle.clips().contains(9));
    const Voice& v = mixer->mixer.voices().at(0);
    EXPECT_EQ(v.bus, MixBus::Stream);
    EXPECT_EQ(v.start_frame, 22050u);  // 500 ms at the mixer's 44100 Hz
    EXPECT_EQ(v.position, 2205.0);     // 100 ms at the clip's 22050 Hz
    ASSERT_EQ(v.fades.size(), 2u);
    EXPECT_EQ(v.fades[0].start_frame, 66150u);  // 1500 ms after the call
    EXPECT_EQ(v.fades[0].end_frame, 66150u + 88200u);
    EXPECT_EQ(v.fades[1].start_frame, 0u);  // 500 - 1000 ms: a negative time counts as 0
    EXPECT_EQ(v.fades[1].end_frame, 0u);

    handle.fade(*voice, -1, 10, 0.0f, true);
    EXPECT_EQ(mixer->mixer.voices().at(0).fades.size(), 3u);
    handle.fade(*voice + 100, 0, 0, 0.0f, true);  // no such voice: ignored
    EXPECT_TRUE(handle.is_playing(*voice));
    EXPECT_FALSE(handle.is_playing(*voice + 100));
}

TEST(MixerHandle, TimesAndLengths) {
    EXPECT_EQ(ms_to_frames(-1, 44100), 0u);
    EXPECT_EQ(ms_to_frames(INT64_MAX, 384000), UINT64_MAX / 1000);
    auto clip = [](std::uint64_t frames, std::uint32_t rate) {
        return *Clip::make(rate, 1, std::vector<std::int16_t>(frames));
    };
    EXPECT_EQ(clip_length_ms(clip(44100, 44100)), 1000u);
    EXPECT_EQ(clip_length_ms(clip(44100, 22050)), 2000u);
}

// The music player over the real mixer, the real resolver on an in-memory install and the
// "music-decode" worker: the main menu track is decoded on the worker, plays on the Stream bus,
// ends in the mixer's render, and the player notices it.
TEST(MixerHandle, ConcurrentMusicPlayerEndToEnd) {
    const auto samples = ts::chirp(22050, 1, 2205);
    const Vfs vfs = ts::memory_vfs({{"sound/theme.mp3", ts::pcm16_wav(22050, 1, samples), {}}});
    VfsCueResolver resolver(vfs);
    ClipDecodeWorker worker(true, std::move(resolver.factory())());
    auto mixer = shared_mixer(44100);

    MusicLibrary lib;
    lib.call("SndAddTrackType", {{"Name", StreamValue::text_of("MainMenu")}});
    lib.call("SndAddTrack", {{"Id", StreamValue::number_of(1)},
                             {"File", StreamValue::text_of("music\\Theme.mp3")},
                             {"Type", StreamValue::text_of("MainMenu")}});
    MusicPlayer player(std::move(lib), 7);

    std::int64_t now = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!player.playing_track() && std::chrono::steady_clock::now() < deadline) {
        SharedMixerHandle handle(mixer, resolver, worker);
        player.update(now++, handle);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(player.playing_track(), 1u);
    EXPECT_EQ(std::get<MusicPlayer::Playing>(player.state()).length, 100);
    EXPECT_EQ(mixer->mixer.voices().at(0).bus, MixBus::Stream);

    std::vector<float> chunk(2 * 1024);
    for (int i = 0; i < 8; ++i) {
        std::lock_guard guard(mixer->lock);
        mixer->mixer.render(chunk);
    }
    SharedMixerHandle handle(mixer, resolver, worker);
    player.update(now, handle);
    EXPECT_FALSE(player.playing_track());
    EXPECT_EQ(player.gap(), now + 2000);
    EXPECT_EQ(resolver.log_snapshot(), std::vector<std::string>{"stream:theme:wav"});
}

}  // namespace
}  // namespace ks::sound
