// The system kit's probe: the container is chosen by its leading bytes alone (no file name, no
// media type), in a fixed order: RIFF/WAVE, Ogg, FLAC, ADTS, then MPEG audio (a frame header at the
// start, after an ID3v2 tag when there is one). The chosen reader checks the rest of what it needs;
// its refusal is the probe's answer.
#include <string_view>

#include "kit_readers.hpp"
#include "ks/audio/decode/mpeg.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio {
namespace {

class SystemKit final : public DecoderKit {
  public:
    Result<std::unique_ptr<KitReader>> probe(Bytes bytes) const override {
        if (bytes.empty()) return fail(ErrorKind::Parse, "kit: the stream is empty");
        if (bytes.size() >= 12 && begins_with(bytes, "RIFF") && begins_with(bytes.subspan(8), "WAVE"))
            return kit::open_wav_reader(bytes);
        if (begins_with(bytes, "OggS")) return kit::open_ogg_reader(bytes);
        if (begins_with(bytes, "fLaC")) return kit::open_flac_reader(bytes);
        if (kit::adts_frame_at(bytes, 0) != 0) return kit::open_adts_reader(bytes);
        if (mp3::has_id3v2_header(bytes) || mp3::parse_frame_header(bytes, 0))
            return kit::open_mpeg_reader(bytes);
        return fail(ErrorKind::Parse, "kit: no reader knows a stream that begins {}", first_bytes_hex(bytes));
    }
};

}  // namespace

const DecoderKit& system_kit() {
    static const SystemKit kit;
    return kit;
}

}  // namespace ks::audio
