// The playback area of the audio library: the small value types of positional (3D) sound. Where
// the player hears from (`Listener`), how a cue's loudness falls off as the sound scripts give it
// (`CueSpatial`), the distance rule the mixer applies per voice (`PositionalRule`), and the one
// computation that turns a rule, a listener and a source position into a gain and a pan; beside
// them, the playback conversion that prepares a whole decoded sound for one output format
// (conversion.hpp). Constructors validate their numbers and refuse with a schema error; nothing
// here keeps state, and every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "ks/audio/error_report.hpp"

namespace ks::audio {

using Vec3 = std::array<float, 3>;

// Forward and up are each normalised on construction; they are not made orthogonal.
struct Listener {
    Vec3 position{};
    Vec3 forward{0, 0, 1};
    Vec3 up{0, 1, 0};

    // "listener: position, forward and up must all be finite", "listener: forward is zero",
    // "listener: up is zero".
    static Result<Listener> make(Vec3 position, Vec3 forward, Vec3 up);
};

// A cue's fall-off: volume finite and not negative, 0 < falloff_min < falloff_max, all finite.
struct CueSpatial {
    float volume = 1.0f;
    float falloff_min = 10.0f;
    float falloff_max = 70.0f;

    static Result<CueSpatial> make(float volume, float falloff_min, float falloff_max);
    // The volume with the default fall-off 10..70; only the volume is checked.
    static Result<CueSpatial> with_volume(float volume);
};

enum class DistanceModel : std::uint8_t { Inverse = 0, Linear = 1, InverseClamped = 2 };

// The distance rule of one voice. `make` validates; the fields may also be set directly (the
// mixer's distance gate, for one, reads a max_distance of 0 as "no gate").
struct PositionalRule {
    float ref_distance = 1.0f;
    float max_distance = 4096.0f;
    float volume = 1.0f;
    DistanceModel model = DistanceModel::Inverse;

    // Checks ref_distance, then max_distance, then volume.
    static Result<PositionalRule> make(float volume, float ref_distance, float max_distance,
                                       DistanceModel model);
    // make(cue volume, falloff_min, falloff_max, Inverse).
    static Result<PositionalRule> from_cue(const CueSpatial& cue);
    // With `default_falloff` the cue's volume over the fall-off 10..70 when that volume is valid;
    // every refusal gives the default rule (1, 4096, 1, Inverse). Never fails.
    static PositionalRule for_cue(const CueSpatial& cue, bool default_falloff);

    // (gain, pan) of a source at `source` for this listener; positive pan lies toward the right
    // vector up × forward. A non-finite distance gives (0, 0).
    std::pair<float, float> gain_and_pan(const Listener& listener, Vec3 source) const;

    friend bool operator==(const PositionalRule&, const PositionalRule&) = default;
};

}  // namespace ks::audio
