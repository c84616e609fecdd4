// Playback conversion: a whole decoded sound prepared for one output format in a single pass,
// outside the mixer — both formats checked, the channels mapped, a positional gain and pan
// applied when a listener and a position are given, and the rate changed by linear
// interpolation — giving signed 16-bit samples ready for the queued output (device.hpp). The
// video player is its caller, for a film's sound track.
//
// Each stage builds one new buffer sized up front, at most kMaxPreparedSamples samples (frames
// times output channels), and a stage that is not needed copies nothing.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ks/audio/decode/decode.hpp"
#include "ks/audio/device/device.hpp"
#include "ks/audio/playback/playback.hpp"

namespace ks::audio {

struct PlaybackTarget {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    std::optional<Vec3> position;
    std::optional<Listener> listener;
    PositionalRule rule;
};

struct PreparedAudio {
    std::vector<std::int16_t> samples;  // interleaved, in the output format
    std::uint32_t source_sample_rate = 0;
    std::uint16_t source_channels = 0;
    std::uint64_t declared_frames = 0;  // the decoded audio's own frame count
    std::uint64_t output_frames = 0;    // samples / output channels
    float gain = 1.0f;
    float pan = 0.0f;
    bool spatialized = false;      // a position and a listener were given
    bool remixed = false;          // the channel counts differ
    bool resampled = false;        // the rates differ
    bool length_mismatch = false;  // the declared frames differ from the frames the samples hold
    std::uint32_t output_sample_rate = 0;
    std::uint16_t output_channels = 0;
};

struct OutputOpen {
    std::string error;  // empty on success
    std::unique_ptr<device::AudioSink> output;
};

namespace playback {

// The most samples a stage builds.
inline constexpr std::uint64_t kMaxPreparedSamples = 268'435'456;

// A value as a 16-bit sample: not finite 0, saturating at both ends, else rounded half away from
// zero.
std::int16_t to_sample(double value);

// Fails with the first format refusal (target, then source), limit "audio: {} samples exceed the
// {} bound" when the channel mapping would build more than kMaxPreparedSamples samples, limit
// "audio: resample produced no finite length" and "audio: resample would build {} samples, over
// the {} bound" for the resampling.
Result<PreparedAudio> prepare(const DecodedAudio& decoded, const PlaybackTarget& target);

// The queued output's opener with an empty text, or no output and its text.
OutputOpen open_output(std::uint32_t sample_rate, std::uint16_t channels);

}  // namespace playback
}  // namespace ks::audio
