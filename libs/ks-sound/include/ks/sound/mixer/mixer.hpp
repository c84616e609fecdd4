// The mixer area of the sound library: `Mixer`, the game's software mixer. It holds every playing
// sound as a `Voice`, decides which requests may start (distance gate, competition between the
// voices of one owner, the 2D channel count, the 3D cap, the overall cap with stealing of the
// oldest one-shot), computes each voice's left and right gains from its bus, the master gain, the
// music (stream) gain chain and its pan or its position relative to the listener, and renders
// interleaved stereo f32 chunks at its own rate by linear interpolation of the clips' samples,
// easing gains through a per-frame smoother and applying scheduled fades.
//
// Ownership and threads: one Mixer per sound system, behind one lock (not part of this type) that
// the game thread takes for each request or setting and the output callback takes once per
// rendered chunk. Nothing inside is atomic; `render` allocates nothing.
//
// The two tuning values it needs (`smooth_seconds`, `max_fades_per_voice`) come from the caller,
// which reads them from the tuning registry, so the mixer does not depend on the game library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ks/audio/playback/playback.hpp"
#include "ks/sound/clip/clip.hpp"

namespace ks::sound {

using audio::Listener;
using audio::PositionalRule;
using audio::Vec3;

enum class MixBus : std::uint8_t { Sfx = 0, Env = 1, Speech = 2, Stream = 3 };

// Kept for the output device, which reads it with each chunk; the mixing does not depend on it.
enum class SpeakerType : std::uint8_t { TwoSpeakers = 0, Headphones = 1, Surround = 2, FourSpeakers = 3 };
// "2 speakers", "Headphones", "Surround", "4 speakers".
std::string_view speaker_type_name(SpeakerType type);

using VoiceId = std::uint64_t;
// The id of a request dropped without error (distance gate, a nearer voice of the same owner).
inline constexpr VoiceId kDroppedVoice = UINT64_MAX;

struct PlayRequest {
    explicit PlayRequest(Clip c) : clip(std::move(c)) {}

    std::optional<std::uint64_t> owner;  // voices of one owner compete by distance
    Clip clip;
    std::uint64_t delay = 0;  // output frames from now
    std::uint64_t start = 0;  // source frames: where reading begins
    Vec3 position{};
    std::optional<PositionalRule> rule;  // none: a 2D sound
    float volume = 1.0f;
    float pan = 0.0f;
    float start_gain = 1.0f;
    bool looping = false;
    MixBus bus = MixBus::Sfx;
};

struct Fade {
    bool started = false;
    float from = 0.0f;  // the voice's fade gain at the frame the fade began
    std::uint64_t start_frame = 0;
    std::uint64_t end_frame = 0;
    float target = 0.0f;
    bool stop = false;  // finish the voice when the fade completes
};

struct Voice {
    explicit Voice(Clip c) : clip(std::move(c)) {}

    std::optional<std::uint64_t> owner;
    std::vector<Fade> fades;  // in the order they were added
    Clip clip;
    VoiceId id = 0;
    double position = 0;  // read position in source frames
    double step = 1;      // clip rate / mixer rate
    std::uint64_t start_frame = 0;
    float gain_left = 0, gain_right = 0;
    float target_left = 0, target_right = 0;
    Vec3 world{};
    std::optional<PositionalRule> rule;
    float volume = 1;
    float pan = 0;
    float bus_gain = 1;
    float fade_gain = 1;
    bool looping = false;
    bool finished = false;
    MixBus bus = MixBus::Sfx;
};

// What happened to requests; counters only grow.
struct MixerCounters {
    std::uint32_t started = 0;
    std::uint32_t steals_3d = 0;
    std::uint32_t steals = 0;
    std::uint32_t refused = 0;
    std::uint32_t dropped_2d = 0;
    std::uint32_t suppressed = 0;
    std::uint32_t gate_far = 0;
};

// The gain chain of the Stream bus; it ends in `speech` when `selector` is set, else in `global`.
struct StreamChain {
    float volume = 1, second = 1, second_target = 1, base = 1, global = 1, speech = 1;
    bool selector = false;
};

struct MixerTuning {
    float smooth_seconds = 0.005f;          // time constant of the gain smoother
    std::uint64_t max_fades_per_voice = 8;  // 0 counts as 1
};

class Mixer {
  public:
    // Refuses a rate outside 8000..=384000 (checked first) and max_voices outside 1..=1024.
    static Result<Mixer> make(std::uint64_t max_voices, std::uint32_t sample_rate, MixerTuning tuning = {});

    // Starts a voice, or answers kDroppedVoice, or refuses (limit) when the 2D channels are full,
    // the 3D pool is full with nothing to steal, or every voice is a loop or music.
    Result<VoiceId> play(PlayRequest request);

    // One chunk of interleaved stereo into `out` (overwritten; an odd last element stays 0).
    void render(std::span<float> out);

    // Schedules a gain ramp on a voice; a voice already holding max_fades_per_voice drops its oldest.
    void add_fade(VoiceId voice, std::uint64_t delay, std::uint64_t duration, float target, bool stop);
    void stop(VoiceId voice);
    // Removes every voice that neither loops nor plays on the Stream bus.
    void stop_one_shots();

    void set_listener(const Listener& listener);
    void set_bus_volume(MixBus bus, float volume);
    void set_master_volume(float volume);
    void set_second_target(float target);
    void refresh_gains();
    void set_max_fades_per_voice(std::uint64_t count) { tuning_.max_fades_per_voice = count; }

    std::pair<float, float> voice_gains(const Voice& voice) const;
    float stream_gain() const;

    float master_volume() const { return master_; }
    std::optional<std::uint64_t> voice_cap() const { return voice_cap_; }
    void set_voice_cap(std::optional<std::uint64_t> cap) { voice_cap_ = cap; }
    std::uint64_t flat_voice_cap() const { return flat_voice_cap_; }
    SpeakerType speaker_type() const { return speaker_type_; }
    void set_speaker_type(SpeakerType type) { speaker_type_ = type; }
    std::size_t voices_3d() const;
    std::size_t voices_2d() const;
    const MixerCounters& counters() const { return counters_; }
    const StreamChain& stream_chain() const { return stream_; }
    bool is_playing(VoiceId voice) const;
    const std::vector<Voice>& voices() const { return voices_; }
    std::uint64_t clock() const { return clock_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint64_t max_voices() const { return max_voices_; }

  private:
    Mixer() = default;
    float distance_to_listener(Vec3 p) const;
    // Runs the voice's fades for output frame `a`; true when a fade with stop completed.
    bool fade_step(Voice& voice, std::uint64_t a);

    std::optional<std::uint64_t> voice_cap_;
    std::vector<Voice> voices_;
    std::optional<Listener> listener_;
    std::uint64_t max_voices_ = 1;
    std::uint64_t flat_voice_cap_ = 0;
    VoiceId next_id_ = 1;
    std::uint64_t clock_ = 0;
    StreamChain stream_;
    std::uint32_t sample_rate_ = 44100;
    float smoothing_ = 1;
    MixerCounters counters_;
    float master_ = 1;
    float bus_sfx_ = 1, bus_env_ = 1, bus_speech_ = 1;
    SpeakerType speaker_type_ = SpeakerType::TwoSpeakers;
    MixerTuning tuning_;
};

}  // namespace ks::sound
