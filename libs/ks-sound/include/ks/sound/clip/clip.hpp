// The clip area of the sound library: `Clip`, a decoded sound in the one form the mixer plays —
// interleaved i16 samples at the clip's own rate, mono or stereo, at most 134,217,728 samples.
// The samples are one shared immutable allocation: copying a clip, keeping it in a table or
// starting any number of voices on it only adds a reference. A clip is a plain value, safe to
// hand to and read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ks/audio/decode/decode.hpp"

namespace ks::sound {

class Clip {
  public:
    static constexpr std::uint64_t kMaxSamples = audio::kClipMaxSamples;

    // Refuses, in this order: a rate of 0 (schema "clip: sample rate is zero"), channels other
    // than 1 and 2 (unsupported "clip: {} channels (mono and stereo only)"), more than kMaxSamples
    // samples (limit "clip: {} samples exceed the maximum of 134217728"). The samples may end in a
    // partial frame, which is never read as a frame.
    static Result<Clip> make(std::uint32_t sample_rate, std::uint16_t channels,
                             std::vector<std::int16_t> samples);

    // The decoded samples cut to whole frames (a channel count of 0 counts as 1 for the cut), then
    // make() with the decoded rate and channels.
    static Result<Clip> from_decoded(const audio::DecodedAudio& decoded);

    // Decodes a sound file into a clip, with the decode bounded by the clip's own limit: a file
    // that announces more samples is refused before it is decoded, and decoding stops as soon as
    // the samples pass the limit.
    static Result<Clip> decode(Bytes payload);

    std::span<const std::int16_t> samples() const { return *samples_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint16_t channels() const { return channels_; }
    // Whole frames: samples / channels.
    std::uint64_t frames() const { return samples_->size() / channels_; }
    // How many holders share the samples (this clip, its copies and the voices playing it).
    long use_count() const { return samples_.use_count(); }

  private:
    Clip(std::shared_ptr<const std::vector<std::int16_t>> samples, std::uint32_t rate, std::uint16_t channels)
        : samples_(std::move(samples)), sample_rate_(rate), channels_(channels) {}

    std::shared_ptr<const std::vector<std::int16_t>> samples_;
    std::uint32_t sample_rate_ = 1;
    std::uint16_t channels_ = 1;
};

}  // namespace ks::sound
