// `SoundSystem`: the game thread's one front to sound. It owns the shared mixer behind its lock
// (the output callback takes it too), the device watch over the output when there is one, the cue
// resolver, the cue cache with its owner ids and missing set, the background cue decoding lane
// ("cue-decode"), the music player with its library and its decoding lane ("music-decode"), and
// the log lines ("notes") the shell prints after each update.
//
// Two modes. With an output device (`make`): the mixer runs at the device's rate, the watch keeps
// the output alive, the sound time only moves while the output plays, and both lanes may start
// their threads. Silent (`make_silent`): the mixer runs at the configured rate, nothing pulls it
// but `render_i16`, there is no watch and no worker thread, and every decode happens on the game
// thread. `make_with_backend` is the first mode over another `OutputBackend` and clock.
//
// Cues: a category and a name become a `Clip` through the cache (32 MiB of samples, least
// recently used out first) or the resolver; a missing sample, environment or interface cue plays
// the install's silent fallback. 2D plays go to the category's bus; 3D plays share one owner id
// per cue so only the nearest voice of a cue plays when several start together; effect cues pick
// one of their files from a generator seeded with the fixed seed word.
//
// Threads: every operation runs on the game thread; the sound system itself is not shared. Each
// mixer operation takes the mixer's lock for one mixer call; decoding and file reads happen
// outside it. The workers own their resolvers and talk to the game thread only through channels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ks/sound/channel.hpp"
#include "ks/sound/clip/mixer_handle.hpp"
#include "ks/sound/cue/resolver.hpp"
#include "ks/sound/device/device.hpp"
#include "ks/sound/music/player.hpp"
#include "ks/sound/names/cue_names.hpp"
#include "ks/sound/names/names.hpp"
#include "ks/sound/names/ui_cue.hpp"
#include "ks/sound/watch/watch.hpp"

namespace ks::sound {

// The sound time in nanoseconds.
__extension__ typedef unsigned __int128 SoundNanos;

// The seed word of every sound system: cue variants and music draws repeat from run to run.
inline constexpr std::uint64_t kSoundSeed = 0x5F5F0001;

struct SoundConfig {
    std::uint64_t max_voices = 64;  // 1..=1024
    std::uint64_t seed = kSoundSeed;
    std::uint32_t sample_rate = 44100;  // 8000..=384000; the silent mode's rate
    MixerTuning mixer{};

    // From the tuned `sample_rate` (clamped to 8000..=384000) and `max_voices` (0 counts as 1,
    // capped at 1024), as the caller read them through the tuning lookups.
    static SoundConfig from_tuning(std::uint32_t sample_rate, std::uint64_t max_voices,
                                   MixerTuning mixer = {});
};

// The speaker type of the "SpeakerType" setting of section "Sound": 0, 1, 2, 3, 2, 2 for 0 to 5,
// 0 for any other value.
SpeakerType speaker_type_from_setting(std::int64_t value);

class SoundSystem {
  public:
    using Clock = std::function<Instant()>;
    using MissingCue = std::pair<std::string, std::string>;  // (category name, cue name as written)

    static constexpr std::uint64_t kCacheBudget = 33'554'432;
    // A silence longer than this (in ms) drops the one-shots queued meanwhile.
    static constexpr std::uint64_t kOutageDropMs = 1500;

    // With the default output device: the mixer at the device's rate, a watch over the real device.
    static Result<std::unique_ptr<SoundSystem>> make(SoundConfig config,
                                                     std::unique_ptr<CueResolver> resolver,
                                                     MusicLibrary library);
    // Without an output device.
    static Result<std::unique_ptr<SoundSystem>> make_silent(SoundConfig config,
                                                            std::unique_ptr<CueResolver> resolver,
                                                            MusicLibrary library);
    // With an output reached through `backend` and instants from `clock`: the mixer at the
    // configured rate, the first opening through the backend (its error is the constructor's).
    static Result<std::unique_ptr<SoundSystem>> make_with_backend(SoundConfig config,
                                                                  std::unique_ptr<CueResolver> resolver,
                                                                  MusicLibrary library,
                                                                  std::unique_ptr<OutputBackend> backend,
                                                                  Clock clock);

    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
    // Closes both lanes and waits for their threads; drops the watch and with it the output.
    ~SoundSystem();

    // ---- per frame ----

    // Advances the sound time by dt, polls the watch, refreshes the mixer's gains and steps the
    // music player; while the output is missing or unconfirmed only the watch is polled.
    void update(std::chrono::nanoseconds dt);
    // What the update does with an outage the watch reports: more than 1500 ms of silence stops
    // every voice that neither loops nor plays music, with a note.
    void drop_after_outage(std::uint64_t outage_ms);
    // The log lines not yet printed; the shell writes each as "kestrivane: {}".
    std::vector<std::string> take_notes() { return std::exchange(notes_, {}); }
    const std::vector<std::string>& notes() const { return notes_; }

    // ---- music ----

    void set_situation(MusicSituation situation);
    void push_music_event(std::uint8_t code);

    // ---- speech language ----

    void set_speech_overlay(std::optional<SpeechOverlay> overlay);
    std::vector<MissingCue> take_missing_cues();
    std::vector<std::string> resolver_log() const { return resolver_->log_snapshot(); }

    // ---- one mixer call each ----

    void set_listener(const Listener& listener);
    float master_volume() const;
    void set_master_volume(float volume);
    void set_sfx_volume(float volume);
    void set_env_volume(float volume);
    void set_speech_volume(float volume);
    void set_music_volume(float volume);
    SpeakerType speaker_type() const;
    void set_speaker_type(SpeakerType type);
    // The cap on 3D voices.
    std::optional<std::uint64_t> voice_cap() const;
    // A cap of 0 is stored as 1.
    void set_voice_cap(bool present, std::uint64_t cap);
    std::uint64_t flat_voice_cap() const;
    std::size_t voice_count() const;
    // (voices with a rule, voices without a rule and not on the Stream bus).
    std::pair<std::size_t, std::size_t> voice_split() const;
    MixerCounters mixer_counters() const;
    StreamChain stream_chain() const;
    std::uint32_t sample_rate() const;
    bool is_playing(VoiceId voice) const;
    void stop(VoiceId voice);
    // The silent mode's pull: the mix as i16, round(x × 32767) half away from zero.
    void render_i16(std::span<std::int16_t> out);

    // ---- cues ----

    Result<Clip> load_cue(SoundCategory category, std::string_view name);
    Result<VoiceId> play(SoundCategory category, std::string_view name);
    Result<VoiceId> play_with(SoundCategory category, std::string_view name, float volume, float pan);
    Result<VoiceId> play_looped(SoundCategory category, std::string_view name);
    // Schema "play_cue_at: position must be finite" for a non-finite coordinate.
    Result<VoiceId> play_cue_at(SoundCategory category, std::string_view name, Vec3 position,
                                const audio::CueSpatial& spatial, bool looped, MixBus bus);
    // One file of the effect cue, drawn at random; none when the table has no such cue, its volume
    // is not above 0, it lists no file, or the drawn file is a silence.
    Result<std::optional<VoiceId>> play_effect(const EffectCueTable& effects, std::string_view name,
                                               Vec3 position, bool looped);
    // Plays now when the clip is at hand (or the lane is off); else decodes it on the lane and
    // answers none: `poll_decoded` plays it later.
    Result<std::optional<VoiceId>> play_async(SoundCategory category, std::string_view name);
    // At most one finished result of the lane, played.
    std::optional<std::pair<std::string, Result<VoiceId>>> poll_decoded();

    Result<std::optional<VoiceId>> play_effect_at(const EffectCueTable& effects, std::string_view name,
                                                  Vec3 position);
    Result<std::optional<VoiceId>> loop_effect_at(const EffectCueTable& effects, std::string_view name,
                                                  Vec3 position);
    Result<std::optional<VoiceId>> play_step_at(const EffectCueTable& effects, std::string_view model_name,
                                                bool is_avatar, Vec3 position);
    // None for the kind "none".
    Result<std::optional<VoiceId>> play_work_at(const EffectCueTable& effects, std::uint8_t work_sound,
                                                Vec3 position);
    Result<VoiceId> play_env(std::string_view name, float volume, float pan);
    Result<VoiceId> loop_env(std::string_view name);
    // Schema "ui cue: id {} is outside 0..=105" for an id the table does not hold.
    Result<VoiceId> play_ui(std::uint8_t ui_cue);

    // ---- state the shell sets ----

    void set_default_falloff(bool on) { default_falloff_ = on; }
    bool default_falloff() const { return default_falloff_; }
    void set_speech_pc_female(bool female) { speech_pc_female_ = female; }
    bool speech_pc_female() const { return speech_pc_female_; }

    // ---- reports ----

    const DeviceWatch* watch() const { return watch_ ? &*watch_ : nullptr; }
    const MusicPlayer& music() const { return music_; }
    std::int64_t clock_ms() const { return clock_ms_; }
    std::uint64_t cache_bytes() const { return cache_bytes_; }
    std::uint64_t cache_hits() const { return cache_hits_; }
    std::uint64_t cache_inserts() const { return cache_inserts_; }
    std::size_t cache_entries() const { return cache_.size(); }
    std::uint64_t pick_state() const { return pick_state_; }
    // The owner id the 3D voices of a cue share; none before its first 3D play.
    std::optional<std::uint64_t> owner_id(SoundCategory category, std::string_view name) const;
    bool lane_enabled() const { return lane_enabled_; }
    bool lane_started() const { return cue_thread_.joinable(); }

  private:
    using CueKey = std::pair<std::string, std::string>;  // (category key text, lowered name)
    struct CacheEntry {
        Clip clip;
        std::uint64_t size = 0;
        std::uint64_t stamp = 0;
    };
    struct CueRequest {
        std::string name;
        SoundCategory category = SoundCategory::Sample;
        bool speech_pc_female = false;
    };
    struct CueResult {
        std::string name;
        bool speech_pc_female = false;
        SoundCategory category = SoundCategory::Sample;
        std::optional<Clip> clip;
    };

    SoundSystem(SoundConfig config, std::unique_ptr<CueResolver> resolver, MusicLibrary library,
                std::shared_ptr<SharedMixer> mixer, std::optional<DeviceWatch> watch, Clock clock);

    static void run_cue_decode(ResolverFactory factory, Receiver<CueRequest> requests,
                               Sender<CueResult> results);

    CueKey cue_key(SoundCategory category, std::string_view name, bool speech_pc_female) const;
    std::uint64_t next_stamp();
    std::optional<Clip> cached(const CueKey& key, std::uint64_t stamp);
    void cache_insert(const CueKey& key, Clip clip);
    Result<VoiceId> play_clip(Clip clip, SoundCategory category, float volume, float pan, bool looping);
    Result<VoiceId> play_2d(SoundCategory category, std::string_view name, float volume, float pan,
                            bool looping);
    bool start_cue_lane();
    void pump_watch();

    // Music decoding lane (the mixer handle's preload).
    std::unique_ptr<ClipDecodeWorker> music_lane_;
    std::unique_ptr<CueResolver> resolver_;
    std::map<CueKey, CacheEntry> cache_;
    std::uint64_t cache_bytes_ = 0;
    std::uint64_t cache_budget_ = kCacheBudget;
    std::uint64_t cache_hits_ = 0;
    std::uint64_t cache_inserts_ = 0;
    std::uint64_t cache_clock_ = 0;
    SoundNanos clock_ns_ = 0;
    MusicPlayer music_;
    std::optional<DeviceWatch> watch_;
    // Cue decoding lane.
    std::optional<Sender<CueRequest>> cue_requests_;
    std::optional<Receiver<CueResult>> cue_results_;
    std::optional<ResolverFactory> cue_factory_;
    bool lane_enabled_ = false;
    std::thread cue_thread_;
    std::vector<std::string> notes_;
    std::shared_ptr<SharedMixer> mixer_;
    std::uint64_t pick_state_ = 0;
    std::set<MissingCue> missing_;
    std::map<CueKey, std::uint64_t> owner_ids_;
    std::uint64_t next_owner_ = 0;
    std::int64_t clock_ms_ = 0;
    bool default_falloff_ = false;
    bool speech_pc_female_ = false;
    Clock clock_;
    std::vector<float> render_scratch_;
};

}  // namespace ks::sound
