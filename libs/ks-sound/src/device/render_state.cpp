// The render callback. Every request counts one callback and its whole frames, then fills the
// device samples in one of two modes. Direct: the mixer renders chunks of at most 2048 stereo
// frames into a fixed scratch, one lock per chunk. Resampling: the source frames the request
// needs (at the mixer rate, plus two for the interpolation) are rendered behind those left over,
// the output pairs are interpolated at a fractional read position that advances by the step, and
// the consumed source frames are moved out of the front. Both modes then write each stereo pair
// over the device channels by the speaker type and convert it to the device format.
//
// All buffers are sized in the constructor; a request longer than the resampling buffers allow is
// served in pieces, so nothing here allocates on the audio thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ks/sound/device/device.hpp"

namespace ks::sound {
namespace {

// Device sample conversions of a mixed float.
struct F32Out {
    static float from(float x) { return x; }
};
struct I16Out {
    static std::int16_t from(float x) {
        if (!std::isfinite(x)) return 0;
        return static_cast<std::int16_t>(std::trunc(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
    }
};
struct U16Out {
    static std::uint16_t from(float x) {
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(I16Out::from(x)) + 32768);
    }
};

template <typename Sample>
struct OutFor;
template <>
struct OutFor<float> : F32Out {};
template <>
struct OutFor<std::int16_t> : I16Out {};
template <>
struct OutFor<std::uint16_t> : U16Out {};

// Channel c (0-based) of a frame made from the pair (left, right).
float channel_value(std::size_t c, std::size_t channels, float left, float right, SpeakerType speaker) {
    if (channels < 2) return (left + right) * 0.5f;
    if (c == 0) return left;
    if (c == 1) return right;
    if (c >= 6) return 0.0f;
    switch (speaker) {
        case SpeakerType::Surround:
            return c == 2 ? (left + right) * 0.5f : c == 3 ? 0.0f : c == 4 ? left : right;
        case SpeakerType::FourSpeakers:
            return c == 2 ? left : c == 3 ? right : 0.0f;
        default:
            return 0.0f;
    }
}

// Writes `count` samples of one frame (fewer than the channel count for a trailing partial frame).
template <typename Sample>
void write_frame(Sample* frame, std::size_t count, std::size_t channels, float left, float right,
                 SpeakerType speaker) {
    for (std::size_t c = 0; c < count; ++c)
        frame[c] = OutFor<Sample>::from(channel_value(c, channels, left, right, speaker));
}

std::uint64_t floor_u64(double x) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

RenderState::RenderState(std::shared_ptr<SharedMixer> mixer, std::shared_ptr<OutputStats> stats,
                         std::uint16_t channels, std::uint32_t mixer_rate, std::uint32_t device_rate,
                         std::size_t max_request_frames)
    : resampling_(mixer_rate != 0 && device_rate != 0 && mixer_rate != device_rate),
      step_(static_cast<double>(mixer_rate) / static_cast<double>(device_rate)),
      mix_scratch_(kChunkFrames * 2, 0.0f),
      max_request_frames_(max_request_frames == 0 ? kDefaultMaxRequestFrames : max_request_frames),
      mixer_(std::move(mixer)),
      stats_(std::move(stats)),
      channels_(channels) {
    if (!resampling_) return;
    out_scratch_.assign(max_request_frames_ * 2, 0.0f);
    // One piece needs floor(F × step + position) + 2 source frames with position below 1 at its
    // start (a little more after rounding); four frames of slack cover both.
    const double step = std::isfinite(step_) && step_ > 0 ? step_ : 0.0;
    const std::size_t source_frames =
        static_cast<std::size_t>(std::ceil(static_cast<double>(max_request_frames_) * step)) + 6;
    source_.assign(source_frames * 2, 0.0f);
}

SpeakerType RenderState::read_speaker_type() {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.speaker_type();
}

template <typename Sample>
void RenderState::render(std::span<Sample> out) {
    const std::size_t channels = std::max<std::size_t>(channels_, 1);
    stats_->callbacks_started.fetch_add(1);
    const std::size_t frames = out.size() / channels;
    stats_->frames.fetch_add(frames);
    if (!resampling_) {
        render_direct(out);
        return;
    }
    // Pieces of at most max_request_frames_ frames; the last one also writes a trailing partial
    // frame, and an empty request is one empty piece.
    std::size_t done = 0;
    do {
        const std::size_t piece = std::min(frames - done, max_request_frames_);
        const std::size_t begin = done * channels;
        const std::size_t end = done + piece == frames ? out.size() : (done + piece) * channels;
        render_resampled(out.subspan(begin, end - begin), piece);
        done += piece;
    } while (done < frames);
}

template <typename Sample>
void RenderState::render_direct(std::span<Sample> out) {
    const std::size_t channels = std::max<std::size_t>(channels_, 1);
    const std::size_t chunk_samples = channels * kChunkFrames;
    for (std::size_t at = 0; at < out.size(); at += chunk_samples) {
        const std::size_t length = std::min(chunk_samples, out.size() - at);
        const std::size_t m = length / channels;
        SpeakerType speaker;
        {
            std::lock_guard guard(mixer_->lock);
            speaker = mixer_->mixer.speaker_type();
            mixer_->mixer.render(std::span<float>(mix_scratch_.data(), m * 2));
        }
        Sample* chunk = out.data() + at;
        for (std::size_t f = 0; f < m; ++f)
            write_frame(chunk + f * channels, channels, channels, mix_scratch_[2 * f],
                        mix_scratch_[2 * f + 1], speaker);
        write_frame(chunk + m * channels, length - m * channels, channels, 0.0f, 0.0f, speaker);
    }
}

template <typename Sample>
void RenderState::render_resampled(std::span<Sample> out, std::size_t frames) {
    const std::size_t channels = std::max<std::size_t>(channels_, 1);
    std::fill(out_scratch_.begin(), out_scratch_.begin() + static_cast<std::ptrdiff_t>(frames * 2), 0.0f);
    if (frames > 0 && std::isfinite(step_) && step_ > 0) {
        const std::uint64_t need = floor_u64(static_cast<double>(frames) * step_ + position_);
        const std::uint64_t want = need > std::numeric_limits<std::uint64_t>::max() - 2
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : need + 2;
        const std::size_t want_floats =
            static_cast<std::size_t>(std::min<std::uint64_t>(want, source_.size() / 2)) * 2;
        if (source_len_ < want_floats) {
            const std::size_t from = source_len_ & ~std::size_t{1};
            std::lock_guard guard(mixer_->lock);
            mixer_->mixer.render(std::span<float>(source_.data() + from, want_floats - from));
            source_len_ = want_floats;
        }
        auto s = [&](std::size_t k) { return k < source_len_ ? source_[k] : 0.0f; };
        for (std::size_t m = 0; m < frames; ++m) {
            const double whole = std::floor(position_);
            const auto i = static_cast<std::size_t>(whole);
            const auto t = static_cast<float>(position_ - whole);
            out_scratch_[2 * m] = s(2 * i) + (s(2 * i + 2) - s(2 * i)) * t;
            out_scratch_[2 * m + 1] = s(2 * i + 1) + (s(2 * i + 3) - s(2 * i + 1)) * t;
            position_ += step_;
        }
        const std::size_t consumed = 2 * static_cast<std::size_t>(std::max(std::floor(position_), 0.0));
        const std::size_t removed = std::min(consumed, source_len_);
        std::copy(source_.begin() + static_cast<std::ptrdiff_t>(removed),
                  source_.begin() + static_cast<std::ptrdiff_t>(source_len_), source_.begin());
        source_len_ -= removed;
        position_ -= static_cast<double>(removed / 2);
    }
    const SpeakerType speaker = read_speaker_type();
    for (std::size_t f = 0; f < frames; ++f)
        write_frame(out.data() + f * channels, channels, channels, out_scratch_[2 * f],
                    out_scratch_[2 * f + 1], speaker);
    write_frame(out.data() + frames * channels, out.size() - frames * channels, channels, 0.0f, 0.0f,
                speaker);
}

void RenderState::render_f32(std::span<float> out) {
    render(out);
}
void RenderState::render_i16(std::span<std::int16_t> out) {
    render(out);
}
void RenderState::render_u16(std::span<std::uint16_t> out) {
    render(out);
}

OutputStatsSnapshot snapshot(OutputStats& stats) {
    OutputStatsSnapshot s;
    {
        std::lock_guard guard(stats.lock);
        s.last_error = stats.last_error;
    }
    s.callbacks_started = stats.callbacks_started.load();
    s.frames = stats.frames.load();
    return s;
}

}  // namespace ks::sound
