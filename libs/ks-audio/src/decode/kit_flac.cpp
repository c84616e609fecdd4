// FLAC in the system kit, over libFLAC's stream decoder reading the payload from memory. libFLAC
// finds a frame and decodes it in one call, so reader and decoder share one session: the reader's
// packet is one such call that produced a frame, and the decoder's part turns that frame into 16
// bits or refuses it when libFLAC found it damaged (a CRC mismatch, an unparseable stream). Lost
// sync and broken frame headers are libFLAC resynchronising, as a reader skips junk; the end of
// the data, or a frame cut off by it, ends the stream.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit_readers.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio::kit {
namespace {

struct FlacSession {
    Bytes data;
    std::size_t pos = 0;
    FLAC__StreamDecoder* decoder = nullptr;
    bool have_info = false;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> frame;  // the last frame's samples, interleaved
    std::uint32_t frame_rate = 0;
    std::uint16_t frame_channels = 0;
    bool frame_ready = false;
    std::optional<std::string> damage;  // why libFLAC refused the last frame

    FlacSession() = default;
    FlacSession(const FlacSession&) = delete;
    FlacSession& operator=(const FlacSession&) = delete;
    ~FlacSession() {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }
};

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                      void* client) {
    auto& s = *static_cast<FlacSession*>(client);
    const std::size_t n = std::min(*bytes, s.data.size() - s.pos);
    if (n == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, s.data.data() + s.pos, n);
    s.pos += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool eof_cb(const FLAC__StreamDecoder*, void* client) {
    auto& s = *static_cast<FlacSession*>(client);
    return s.pos >= s.data.size();
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
    auto& s = *static_cast<FlacSession*>(client);
    const unsigned channels = frame->header.channels;
    const unsigned blocksize = frame->header.blocksize;
    const unsigned bits = frame->header.bits_per_sample;
    s.frame.resize(std::size_t{channels} * blocksize);
    for (unsigned i = 0; i < blocksize; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s.frame[std::size_t{i} * channels + c] = int_to_i16(buffer[c][i], bits);
    s.frame_rate = frame->header.sample_rate;
    s.frame_channels = static_cast<std::uint16_t>(channels);
    s.frame_ready = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto& s = *static_cast<FlacSession*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || s.have_info) return;
    s.have_info = true;
    s.rate = metadata->data.stream_info.sample_rate;
    s.channels = static_cast<std::uint16_t>(metadata->data.stream_info.channels);
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto& s = *static_cast<FlacSession*>(client);
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ||
        status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)
        s.damage = FLAC__StreamDecoderErrorStatusString[status];
}

class FlacDecoder final : public KitDecoder {
  public:
    explicit FlacDecoder(std::shared_ptr<FlacSession> session) : session_(std::move(session)) {}

    Result<KitBuffer> decode(const KitPacket&) override {
        const FlacSession& s = *session_;
        if (s.damage) return fail(ErrorKind::Parse, "libFLAC: {}", *s.damage);
        return KitBuffer{s.frame_rate, s.frame_channels, s.frame};
    }

  private:
    std::shared_ptr<FlacSession> session_;
};

class FlacReader final : public KitReader {
  public:
    FlacReader(std::shared_ptr<FlacSession> session, KitTrack track) : session_(std::move(session)) {
        tracks_.push_back(track);
    }

    const std::vector<KitTrack>& tracks() const override { return tracks_; }

    Result<KitPacket> next_packet() override {
        FlacSession& s = *session_;
        s.frame_ready = false;
        s.damage.reset();
        // libFLAC consumes at least a byte per call that yields no frame; the guard only bounds a
        // library fault.
        for (std::size_t calls = 0; calls <= s.data.size() + 16; ++calls) {
            const auto state = FLAC__stream_decoder_get_state(s.decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
                state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR ||
                state == FLAC__STREAM_DECODER_UNINITIALIZED)
                break;
            const bool ok = FLAC__stream_decoder_process_single(s.decoder);
            if (s.frame_ready || s.damage) return KitPacket{0, {}};
            if (!ok) break;
        }
        return fail(ErrorKind::Parse, "flac: end of stream");
    }

    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack&) override {
        return std::unique_ptr<KitDecoder>(std::make_unique<FlacDecoder>(session_));
    }

  private:
    std::shared_ptr<FlacSession> session_;
    std::vector<KitTrack> tracks_;
};

}  // namespace

Result<std::unique_ptr<KitReader>> open_flac_reader(Bytes bytes) {
    auto session = std::make_shared<FlacSession>();
    session->data = bytes;
    session->decoder = FLAC__stream_decoder_new();
    if (!session->decoder) return fail(ErrorKind::Parse, "libFLAC: no decoder could be made");
    const auto init =
        FLAC__stream_decoder_init_stream(session->decoder, read_cb, nullptr, nullptr, nullptr, eof_cb,
                                         write_cb, metadata_cb, error_cb, session.get());
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return fail(ErrorKind::Parse, "libFLAC: {}", FLAC__StreamDecoderInitStatusString[init]);
    if (!FLAC__stream_decoder_process_until_end_of_metadata(session->decoder) || !session->have_info)
        return fail(ErrorKind::Parse, "libFLAC: no stream information at the start ({})",
                    FLAC__stream_decoder_get_resolved_state_string(session->decoder));
    KitTrack track{0, "flac", session->rate, session->channels};
    return std::unique_ptr<KitReader>(std::make_unique<FlacReader>(std::move(session), track));
}

}  // namespace ks::audio::kit
