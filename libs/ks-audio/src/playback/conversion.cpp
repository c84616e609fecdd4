// Playback conversion in four stages over one buffer of interleaved i16: channel mapping (only the
// first two source channels are heard; a mono output gets their average, wider outputs the pair
// and silence beyond), positional gain (equal-power weights from the pan), resampling (linear
// interpolation between neighbouring source frames, the last frame its own neighbour). Each bound
// is checked before its buffer is allocated and counts the samples that buffer would hold, so a
// wide output cannot multiply a permitted frame count into gigabytes.
#include "ks/audio/playback/conversion.hpp"

#include <cmath>
#include <limits>

namespace ks::audio::playback {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

Result<std::vector<std::int16_t>> map_channels(const std::vector<std::int16_t>& in, std::uint16_t from,
                                               std::uint16_t to) {
    if (from == 0 || to == 0) return fail(ErrorKind::Internal, "audio: a zero channel count");
    const std::uint64_t frames = in.size() / from;
    const std::uint64_t count = saturating_mul(frames, to);
    if (count > kMaxPreparedSamples)
        return fail(ErrorKind::Limit, "audio: {} samples exceed the {} bound", count, kMaxPreparedSamples);
    std::vector<std::int16_t> out(static_cast<std::size_t>(count), 0);
    for (std::uint64_t f = 0; f < frames; ++f) {
        const std::size_t at = static_cast<std::size_t>(f * from);
        const std::int32_t a = in[at];
        const std::int32_t b = from > 1 ? in[at + 1] : a;
        std::int16_t* frame = out.data() + f * to;
        if (to == 1) {
            frame[0] = static_cast<std::int16_t>((a + b) / 2);
        } else {
            frame[0] = static_cast<std::int16_t>(a);
            frame[1] = static_cast<std::int16_t>(b);
        }
    }
    return out;
}

void apply_gain(std::vector<std::int16_t>& samples, std::uint16_t channels, float gain, float pan) {
    const float wl = std::sqrt(std::max(1.0f - pan, 0.0f) * 0.5f) * gain;
    const float wr = std::sqrt(std::max(1.0f + pan, 0.0f) * 0.5f) * gain;
    if (channels == 1) {
        for (std::int16_t& s : samples) s = std::isfinite(wl) ? to_sample(static_cast<float>(s) * wl) : 0;
        return;
    }
    for (std::size_t f = 0; f + channels <= samples.size(); f += channels) {
        samples[f] = to_sample(static_cast<float>(samples[f]) * wl);
        samples[f + 1] = to_sample(static_cast<float>(samples[f + 1]) * wr);
    }
}

Result<std::vector<std::int16_t>> resample(const std::vector<std::int16_t>& in, std::uint16_t channels,
                                           std::uint32_t from_rate, std::uint32_t to_rate) {
    if (channels == 0 || from_rate == 0 || to_rate == 0)
        return fail(ErrorKind::Internal, "audio: resample with a zero rate or channel count");
    const std::uint64_t frames_in = in.size() / channels;
    const double j =
        static_cast<double>(to_rate) / static_cast<double>(from_rate) * static_cast<double>(frames_in);
    if (!std::isfinite(j)) return fail(ErrorKind::Limit, "audio: resample produced no finite length");
    const double rounded = std::round(j);
    const std::uint64_t k = rounded >= 18446744073709551615.0
                                ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(std::max(rounded, 0.0));
    const std::uint64_t count = saturating_mul(k, channels);
    if (count > kMaxPreparedSamples)
        return fail(ErrorKind::Limit, "audio: resample would build {} samples, over the {} bound", count,
                    kMaxPreparedSamples);
    std::vector<std::int16_t> out(static_cast<std::size_t>(count), 0);
    const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
    auto at = [&](std::uint64_t frame, std::uint16_t c) -> double {
        const std::uint64_t i = frame * channels + c;
        return i < in.size() ? static_cast<double>(in[i]) : 0.0;
    };
    for (std::uint64_t m = 0; m < k; ++m) {
        const double x = ratio * static_cast<double>(m);
        const double floor_x = std::floor(x);
        const auto n = static_cast<std::uint64_t>(floor_x);
        const std::uint64_t q = frames_in == 0 ? 0 : std::min(n + 1, frames_in - 1);
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double s0 = at(n, c), s1 = at(q, c);
            out[m * channels + c] = to_sample(s0 + (s1 - s0) * (x - floor_x));
        }
    }
    return out;
}

}  // namespace

std::int16_t to_sample(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    return static_cast<std::int16_t>(std::round(value));
}

Result<PreparedAudio> prepare(const DecodedAudio& decoded, const PlaybackTarget& target) {
    auto out_format = device::AudioFormat::make(target.sample_rate, target.channels);
    if (!out_format) return fail(std::move(out_format.error()));
    auto in_format = device::AudioFormat::make(decoded.sample_rate, decoded.channels);
    if (!in_format) return fail(std::move(in_format.error()));

    PreparedAudio p;
    p.samples = decoded.samples_i16();
    p.source_sample_rate = decoded.sample_rate;
    p.source_channels = decoded.channels;
    p.declared_frames = decoded.frames;
    p.output_sample_rate = target.sample_rate;
    p.output_channels = target.channels;
    p.length_mismatch = decoded.frames != p.samples.size() / decoded.channels;
    p.spatialized = target.position.has_value() && target.listener.has_value();
    if (p.spatialized) std::tie(p.gain, p.pan) = target.rule.gain_and_pan(*target.listener, *target.position);

    p.remixed = decoded.channels != target.channels;
    if (p.remixed) {
        auto mapped = map_channels(p.samples, decoded.channels, target.channels);
        if (!mapped) return fail(std::move(mapped.error()));
        p.samples = std::move(*mapped);
    }
    if (p.spatialized && p.samples.size() >= target.channels)
        apply_gain(p.samples, target.channels, p.gain, p.pan);
    p.resampled = decoded.sample_rate != target.sample_rate;
    if (p.resampled) {
        auto converted = resample(p.samples, target.channels, decoded.sample_rate, target.sample_rate);
        if (!converted) return fail(std::move(converted.error()));
        p.samples = std::move(*converted);
    }
    p.output_frames = p.samples.size() / target.channels;
    return p;
}

OutputOpen open_output(std::uint32_t sample_rate, std::uint16_t channels) {
    auto opened = device::open_output(sample_rate, channels);
    if (!opened) return OutputOpen{std::move(opened.error()), nullptr};
    return OutputOpen{std::string(), std::move(*opened)};
}

}  // namespace ks::audio::playback
