// Decoded audio windows. Every quantity is checked before it is used: the rate and channels, the
// duration, the wanted frame count, the agreement of the frame count with the PCM length, and
// the window's end in frames and in bytes, each overflow refused rather than wrapped.
#include "ks/audio/decode/window.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ks::audio {

std::string duration_text(double seconds) {
    if (std::isnan(seconds)) return "NaN";
    if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
    char buffer[512];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    return std::string(buffer, r.ptr);
}

Result<WindowedAudio> cut_window(const DecodedAudio& source, double duration, std::uint64_t front_delay,
                                 AudioKind kind, std::string_view label) {
    if (source.sample_rate == 0 || source.channels == 0)
        return fail(ErrorKind::Schema, "{}: the decoded cue has no sample rate or no channels", label);
    if (!std::isfinite(duration) || !(duration > 0))
        return fail(ErrorKind::Schema, "{}: the container duration {} s is not a positive finite number",
                    label, duration_text(duration));
    const double wanted_real = std::round(duration * static_cast<double>(source.sample_rate));
    if (!std::isfinite(wanted_real) || wanted_real >= 18446744073709551616.0 || wanted_real < 1)
        return fail(ErrorKind::Limit, "{}: {} s at {} Hz is not a usable sample count", label,
                    duration_text(duration), source.sample_rate);
    const auto wanted = static_cast<std::uint64_t>(wanted_real);

    const std::uint64_t frames = source.frames;
    const std::uint64_t channels = source.channels;
    const bool overflows = frames > UINT64_MAX / channels / 2;
    if (overflows || frames * channels * 2 != source.pcm.size()) {
        KsError e(ErrorKind::Schema,
                  fmt::format("{}: the decoder's frame count and its PCM length disagree", label));
        return fail(std::move(e).with(fmt::format("{} frames x {} channel(s) x 2 bytes is not {} bytes",
                                                  frames, channels, source.pcm.size())));
    }
    const std::uint64_t delay = std::min(front_delay, frames);
    if (wanted > UINT64_MAX - delay) return fail(ErrorKind::Limit, "{}: the sample window overflows", label);
    const std::uint64_t end = wanted + delay;
    if (frames < end) {
        KsError e(ErrorKind::Schema,
                  fmt::format("{}: the stream is shorter than the container's duration", label));
        return fail(std::move(e).with(fmt::format(
            "container wants {} frames at {} Hz; the stream decoded {} ({} front delay + {} wanted)", wanted,
            source.sample_rate, frames, delay, wanted)));
    }
    const std::uint64_t frame_bytes = channels * 2;
    if (end > UINT64_MAX / frame_bytes) return fail(ErrorKind::Limit, "{}: the window end overflows", label);
    const std::uint64_t from = delay * frame_bytes, to = end * frame_bytes;
    if (from > to || to > source.pcm.size())
        return fail(ErrorKind::Schema, "{}: the sample window lies outside the decoded PCM", label);

    WindowedAudio out;
    out.audio.pcm.assign(source.pcm.begin() + static_cast<std::ptrdiff_t>(from),
                         source.pcm.begin() + static_cast<std::ptrdiff_t>(to));
    out.audio.frames = wanted;
    out.audio.sample_rate = source.sample_rate;
    out.audio.channels = source.channels;
    out.audio.kind = kind;
    out.decoded_frames = frames;
    out.front_delay = delay;
    out.tail_frames = frames - end;
    out.wanted_frames = wanted;
    return out;
}

Result<WindowedAudio> cut_aac_window(const DecodedAudio& source, double duration) {
    return cut_window(source, duration, kAacFrontDelay, AudioKind::Aac, "aac");
}

}  // namespace ks::audio
