// The shared result shape: kind names, the 16-bit view of the PCM bytes, and the sample bound of
// a decode that becomes a clip.
#include "ks/audio/decode/decode.hpp"

namespace ks::audio {

std::string_view kind_name(AudioKind kind) {
    switch (kind) {
        case AudioKind::Wav:
            return "wav";
        case AudioKind::Mp3:
            return "mp3";
        case AudioKind::Aac:
            return "aac";
        case AudioKind::Opus:
            return "opus";
        case AudioKind::Vorbis:
            return "vorbis";
        case AudioKind::Flac:
            return "flac";
        case AudioKind::Unknown:
            return "unknown";
    }
    return "unknown";
}

std::vector<std::int16_t> DecodedAudio::samples_i16() const {
    std::vector<std::int16_t> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
    return out;
}

KsError sample_bound_error(std::uint64_t samples, std::uint64_t bound) {
    return KsError(ErrorKind::Limit,
                   fmt::format("clip: {} samples exceed the maximum of {}", samples, bound));
}

}  // namespace ks::audio
