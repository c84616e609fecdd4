// Clips: the checks run in a fixed order and stop at the first failure; the samples move into one
// shared allocation, the only copy a clip ever makes.
#include "ks/sound/clip/clip.hpp"

namespace ks::sound {

Result<Clip> Clip::make(std::uint32_t sample_rate, std::uint16_t channels,
                        std::vector<std::int16_t> samples) {
    if (sample_rate == 0) return fail(ErrorKind::Schema, "clip: sample rate is zero");
    if (channels != 1 && channels != 2)
        return fail(ErrorKind::Unsupported, "clip: {} channels (mono and stereo only)", channels);
    if (samples.size() > kMaxSamples) return fail(audio::sample_bound_error(samples.size(), kMaxSamples));
    return Clip(std::make_shared<const std::vector<std::int16_t>>(std::move(samples)), sample_rate, channels);
}

Result<Clip> Clip::from_decoded(const audio::DecodedAudio& decoded) {
    std::vector<std::int16_t> samples = decoded.samples_i16();
    const std::size_t channels = decoded.channels == 0 ? 1 : decoded.channels;
    samples.resize(samples.size() - samples.size() % channels);
    return make(decoded.sample_rate, decoded.channels, std::move(samples));
}

Result<Clip> Clip::decode(Bytes payload) {
    auto decoded = audio::decode_payload(payload, audio::kClipBound);
    if (!decoded) return fail(decoded.error());
    return from_decoded(*decoded);
}

}  // namespace ks::sound
