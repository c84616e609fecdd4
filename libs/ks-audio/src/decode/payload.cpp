// Payload decoding: recognition by content and the dispatch to each kind's reader. Recognition
// runs its tests in a fixed order and the first that holds decides; the file name is never
// consulted. Opus and Vorbis both begin "OggS": Opus is told by its head in the first 400 bytes,
// Vorbis by its identification header in the first 512 (a shorter Ogg payload is never Vorbis).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "ks/audio/decode/decoder_kit.hpp"
#include "ks/audio/decode/mpeg.hpp"
#include "ks/audio/decode/opus.hpp"
#include "ogg_packets.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio {
namespace {

bool holds(Bytes window, std::string_view text) {
    return std::search(window.begin(), window.end(), text.begin(), text.end()) != window.end();
}

bool adts_sync(Bytes b) {
    return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0;
}

Result<DecodedAudio> with_kind(Result<DecodedAudio> decoded, AudioKind kind) {
    if (decoded) decoded->kind = kind;
    return decoded;
}

// An Ogg Vorbis stream whose last granule position already announces more samples than the bound.
Result<void> check_vorbis_announcement(Bytes payload, DecodeBound bound) {
    if (bound.max_samples == kUnbounded.max_samples) return {};
    OggPacketReader packets(payload);
    auto id = packets.next();
    if (!id || !*id || (*id)->bytes.size() < 12) return {};
    const std::uint64_t channels = (*id)->bytes[11];
    auto last = last_granule(payload);
    if (!last || *last < 0) return {};
    const auto frames = static_cast<std::uint64_t>(*last);
    const std::uint64_t samples =
        channels != 0 && frames > UINT64_MAX / channels ? UINT64_MAX : frames * channels;
    if (samples > bound.max_samples) return fail(sample_bound_error(samples, bound.max_samples));
    return {};
}

}  // namespace

AudioKind sniff(Bytes p) {
    if (p.size() >= 12 && begins_with(p, "RIFF") && begins_with(p.subspan(8), "WAVE")) return AudioKind::Wav;
    if (opus::is_ogg_opus(p)) return AudioKind::Opus;
    if (p.size() >= 512 && begins_with(p, "OggS") && holds(p.first(512), std::string_view("\x01vorbis", 7)))
        return AudioKind::Vorbis;
    if (begins_with(p, "fLaC")) return AudioKind::Flac;
    if (adts_sync(p)) return AudioKind::Aac;
    if (mp3::has_id3v2_header(p)) return AudioKind::Mp3;
    if (mp3::first_frame(p).found) return AudioKind::Mp3;
    return AudioKind::Unknown;
}

std::string first_bytes_hex(Bytes payload) {
    std::string out;
    const std::size_t n = std::min<std::size_t>(payload.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += fmt::format("{:02x}", payload[i]);
    }
    return out;
}

Result<DecodedAudio> decode_mp3(Bytes payload, DecodeBound bound) {
    const auto frame = mp3::first_frame(payload);
    if (!frame.found) return fail(ErrorKind::Parse, "mp3: no confirmed MPEG frame in the payload");
    return with_kind(decode_container(payload, frame.pos, "mp3", bound), AudioKind::Mp3);
}

Result<DecodedAudio> decode_aac(Bytes payload, DecodeBound bound) {
    if (!adts_sync(payload)) {
        KsError e(ErrorKind::Parse, "aac: the payload does not start with an ADTS sync word");
        return fail(std::move(e).with("first bytes: " + first_bytes_hex(payload)));
    }
    return with_kind(decode_container(payload, 0, "aac", bound), AudioKind::Aac);
}

Result<DecodedAudio> decode_payload(Bytes payload, DecodeBound bound) {
    switch (sniff(payload)) {
        case AudioKind::Wav:
            return decode_wav(payload, bound);
        case AudioKind::Mp3:
            return decode_mp3(payload, bound);
        case AudioKind::Aac:
            return decode_aac(payload, bound);
        case AudioKind::Opus:
            return opus::decode_all(payload, bound);
        case AudioKind::Vorbis:
            if (auto announced = check_vorbis_announcement(payload, bound); !announced)
                return fail(announced.error());
            return with_kind(decode_container(payload, 0, "vorbis", bound), AudioKind::Vorbis);
        case AudioKind::Flac:
            return with_kind(decode_container(payload, 0, "flac", bound), AudioKind::Flac);
        case AudioKind::Unknown:
            break;
    }
    KsError e(ErrorKind::Parse, "audio: payload is neither RIFF/WAVE nor a leading ID3v2 tag or MPEG frame");
    return fail(std::move(e).with("first bytes: " + first_bytes_hex(payload)));
}

}  // namespace ks::audio
