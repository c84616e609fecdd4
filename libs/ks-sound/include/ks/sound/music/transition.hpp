// Music transitions: how the music changes from one track to another. A transition names the
// track file it leaves and the one it enters, whether it may interrupt the playing track, and a
// list of timed effects (start the new track, set its volume, fade the old or the new voice).
// Transitions come from the calls of `SndAddTransition` in "script/sndtracktransitions.lua";
// the music library keeps them in call order, and the music player chooses one and turns it into
// a `TransitionPlan` when it changes tracks.
//
// Plain values and pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ks/sound/stream/stream.hpp"

namespace ks::sound {

// Named by the effect's "Type" text.
enum class EffectKind : std::uint8_t { StartTo = 0, SetVolumeTo = 1, FadeFrom = 2, FadeTo = 3 };

// A skip span: One (a time) or Range (two times, in the order written).
struct SkipOne {
    std::int64_t ms = 0;
    friend bool operator==(const SkipOne&, const SkipOne&) = default;
};
struct SkipRange {
    std::int64_t first = 0;
    std::int64_t second = 0;
    friend bool operator==(const SkipRange&, const SkipRange&) = default;
};
using SkipSpan = std::variant<SkipOne, SkipRange>;

struct SkipNone {
    friend bool operator==(const SkipNone&, const SkipNone&) = default;
};
struct SkipRandom {
    friend bool operator==(const SkipRandom&, const SkipRandom&) = default;
};
// Two or more spans.
struct SkipList {
    std::vector<SkipSpan> spans;
    friend bool operator==(const SkipList&, const SkipList&) = default;
};
using TransitionSkip = std::variant<SkipNone, SkipRandom, SkipOne, SkipRange, SkipList>;

struct TransitionEffect {
    TransitionSkip skip;
    std::int64_t start_ms = 0;
    std::int64_t stop_ms = 0;
    float volume = 1.0f;
    EffectKind kind = EffectKind::StartTo;
    friend bool operator==(const TransitionEffect&, const TransitionEffect&) = default;
};

struct MusicTransition {
    static constexpr std::int64_t kNoStart = 10'000'000;
    static constexpr std::size_t kMaxEffects = 64;  // items of "Effects" examined

    // Every call yields one transition; an absent field or one of the wrong kind takes its
    // default.
    static MusicTransition from_fields(const StreamFields& fields);

    std::vector<TransitionEffect> effects;
    std::optional<std::string> from;  // the track file it leaves, as written
    std::optional<std::string> to;    // the track file it enters, as written
    // The smallest start of a StartTo or FadeFrom effect; kNoStart without one.
    std::int64_t first_start_ms = kNoStart;
    bool interrupt = false;
    friend bool operator==(const MusicTransition&, const MusicTransition&) = default;
};

// A time value of the sound scripts in milliseconds: a finite Number below 9e15 in size,
// truncated; or a Call of `ms` (minutes, seconds, milliseconds) whose first argument is such a
// Number, each product and sum saturating. Anything else gives none.
std::optional<std::int64_t> script_ms(const StreamValue& value);

// One fade of a plan; exactly one of on_new and on_old is set.
struct PlanFade {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    float volume = 1.0f;
    bool on_new = false;
    bool on_old = false;  // it belongs to the old voice and stops it at its end
    friend bool operator==(const PlanFade&, const PlanFade&) = default;
};

// A chosen transition applied to one change of tracks.
struct TransitionPlan {
    // now: the music clock; old_start: the playing track's start; length: the chosen track's
    // length in ms; volume: the chosen track's volume (passed through).
    static TransitionPlan build(const MusicTransition& transition, std::int64_t now, std::int64_t old_start,
                                std::int64_t length, float volume);

    std::vector<PlanFade> fades;  // in effect order
    std::optional<float> volume_override;
    std::int64_t start_delay = 0;   // ms from now until the new track starts
    std::int64_t skip = 0;          // the offset into the new track
    std::int64_t change_after = 0;  // music clock
    std::int64_t hold_until = 0;    // music clock
    float track_volume = 1.0f;
    friend bool operator==(const TransitionPlan&, const TransitionPlan&) = default;
};

// Saturating time arithmetic of the music code (all times are i64 milliseconds).
std::int64_t sat_add(std::int64_t a, std::int64_t b);
std::int64_t sat_sub(std::int64_t a, std::int64_t b);
std::int64_t sat_mul(std::int64_t a, std::int64_t b);

}  // namespace ks::sound
