// WAV decoding: the chunk walk decides by the format tag. The encodings the decoder kit reads go
// to it whole (it walks the chunks again itself); MPEG Layer 3 data is decoded from the first
// confirmed frame found in the bytes of the data chunk that are present; every other tag is
// refused by name.
#include <algorithm>

#include "ks/audio/decode/decoder_kit.hpp"
#include "ks/audio/decode/mpeg.hpp"
#include "ks/audio/riff/riff.hpp"

namespace ks::audio {

Result<DecodedAudio> decode_wav(Bytes payload, DecodeBound bound) {
    auto info = riff::parse(payload);
    if (!info) return fail(info.error());
    Result<DecodedAudio> decoded;
    switch (info->format_tag) {
        case riff::kTagPcm:
        case riff::kTagMsAdpcm:
        case riff::kTagFloat:
        case riff::kTagAlaw:
        case riff::kTagMulaw:
        case riff::kTagImaAdpcm:
        case riff::kTagExtensible:
            decoded = decode_container(payload, 0, "wav", bound);
            break;
        case riff::kTagMpegLayer3: {
            const Bytes body = info->data_offset >= payload.size()
                                   ? Bytes{}
                                   : payload.subspan(info->data_offset,
                                                     std::min<std::uint64_t>(
                                                         info->data_len, payload.size() - info->data_offset));
            const auto frame = mp3::first_frame(body);
            if (!frame.found) return fail(ErrorKind::Parse, "mp3: no confirmed MPEG frame in the payload");
            decoded = decode_container(body, frame.pos, "mp3", bound);
            break;
        }
        default:
            return fail(
                ErrorKind::Unsupported,
                "wav: format tag 0x{:04x} is not one the decoder reads (PCM, ADPCM, float, A/mu-law, MP3)",
                info->format_tag);
    }
    if (decoded) decoded->kind = AudioKind::Wav;
    return decoded;
}

}  // namespace ks::audio
