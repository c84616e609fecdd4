// Sound fixtures of our own: the test signal, the signal-to-noise measure, and RIFF/WAVE files
// built chunk by chunk so that tests can make any layout (odd sizes, cut chunks, lying sizes).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ks/testsupport/audio.hpp"

namespace ks::testsupport {

std::vector<std::int16_t> chirp(std::uint32_t rate, std::uint16_t channels, std::uint64_t frames,
                                double amplitude) {
    std::vector<std::int16_t> out(frames * channels);
    constexpr double kPi = 3.14159265358979323846;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase = 2 * kPi * (200 * t + 450 * t * t);
        for (std::uint16_t c = 0; c < channels; ++c)
            out[i * channels + c] =
                static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(phase + c * kPi / 2)));
    }
    return out;
}

double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded,
              std::uint16_t channels, std::size_t max_lag) {
    const std::size_t ref_frames = reference.size() / channels, dec_frames = decoded.size() / channels;
    std::size_t best_lag = 0;
    double best = -1e300;
    const std::size_t probe = std::min<std::size_t>(4096, ref_frames);
    for (std::size_t lag = 0; lag <= max_lag; ++lag) {
        if (lag + probe > dec_frames) break;
        double sum = 0;
        for (std::size_t i = 0; i < probe; ++i)
            sum += double(reference[i * channels]) * decoded[(i + lag) * channels];
        if (sum > best) best = sum, best_lag = lag;
    }
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < ref_frames && i + best_lag < dec_frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double r = reference[i * channels + c];
            const double d = decoded[(i + best_lag) * channels + c];
            signal += r * r;
            noise += (r - d) * (r - d);
        }
    if (noise == 0) return 1000;
    return 10 * std::log10(signal / noise);
}

ByteVec riff_wave(const std::vector<RiffChunkSpec>& chunks, std::optional<std::uint32_t> riff_size) {
    ByteWriter w;
    w.text("RIFF").u32(0).text("WAVE");
    for (const auto& c : chunks) {
        w.text(c.id).u32(c.declared_size.value_or(static_cast<std::uint32_t>(c.body.size()))).bytes(c.body);
        if (c.pad && c.body.size() % 2 == 1) w.u8(0);
    }
    w.patch_u32(4, riff_size.value_or(static_cast<std::uint32_t>(w.size() - 8)));
    return w.take();
}

ByteVec wav_fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::size_t body_size) {
    const auto align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    ByteWriter w;
    w.u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
    ByteVec body = w.take();
    if (body_size < body.size()) {
        body.resize(body_size);
    } else if (body_size > body.size()) {
        body.resize(body_size, 0);
    }
    return body;
}

ByteVec pcm16_bytes(std::span<const std::int16_t> samples) {
    ByteWriter w;
    for (std::int16_t s : samples) w.u16(static_cast<std::uint16_t>(s));
    return w.take();
}

ByteVec pcm16_wav(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples) {
    return riff_wave({{"fmt ", wav_fmt(1, channels, rate, 16)}, {"data", pcm16_bytes(samples)}});
}

ByteVec float_wav(std::uint32_t rate, std::uint16_t channels, std::span<const float> samples) {
    ByteWriter w;
    for (float s : samples) w.f32(s);
    return riff_wave({{"fmt ", wav_fmt(3, channels, rate, 32)}, {"data", w.take()}});
}

}  // namespace ks::testsupport
