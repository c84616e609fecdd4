// The decoder kit and container decoding. MP3, ADTS AAC, Ogg Vorbis, FLAC and the WAV encodings
// other than MPEG data are decoded through one contract: a kit probes a payload by its content
// and answers a format reader; the reader lists its tracks and hands out packets, each tagged with
// its track; a decoder made for one track turns each packet into 16-bit samples.
//
// `decode_container` is the only driver: it probes, takes the first track whatever its codec,
// decodes every packet of that track in order and names the payload's kind (its label) in every
// failure. The system kit (`system_kit`) reads RIFF/WAVE through the system's own chunk walk and
// libsndfile, MPEG audio frame by frame through libmpg123 in feed mode (no gapless trimming),
// ADTS frame by frame through libfaad, Ogg through libogg with libvorbis, and FLAC through libFLAC.
// Tests may pass their own kit.
//
// A kit is stateless and shared; its readers and decoders belong to one call on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/audio/decode/decode.hpp"

namespace ks::audio {

// One track of a container, with the codec parameters the container states (0 when it gives none).
struct KitTrack {
    std::uint32_t id = 0;
    std::string codec;  // "mpeg", "aac", "vorbis", "flac", "pcm", or what else the reader found
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// One packet: its track and the bytes the reader framed (empty where the codec reads the
// container itself). The bytes stay valid until the reader's next call.
struct KitPacket {
    std::uint32_t track = 0;
    Bytes data;
};

// One decoded packet: interleaved samples of `channels` channels at `sample_rate`, valid until the
// decoder's next call.
struct KitBuffer {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::span<const std::int16_t> samples;

    std::uint64_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

class KitDecoder {
  public:
    virtual ~KitDecoder() = default;
    // A failure's lines are the kit's own error text.
    virtual Result<KitBuffer> decode(const KitPacket& packet) = 0;
};

class KitReader {
  public:
    virtual ~KitReader() = default;
    virtual const std::vector<KitTrack>& tracks() const = 0;
    // The next packet of any track; an error is the end of the stream or a read failure.
    virtual Result<KitPacket> next_packet() = 0;
    // A decoder for one of this reader's tracks; a failure means the kit has none for its codec.
    virtual Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack& track) = 0;
};

class DecoderKit {
  public:
    virtual ~DecoderKit() = default;
    // A reader over the bytes (which outlive it), chosen by content alone; the failure's text says
    // why no reader accepted them.
    virtual Result<std::unique_ptr<KitReader>> probe(Bytes bytes) const = 0;
};

// The kit of the system's own readers over the decoding libraries.
const DecoderKit& system_kit();

// Most packets of the chosen track that one call decodes.
inline constexpr std::uint64_t kPacketBound = 4'194'304;

// Decodes payload[start..] through the kit; the result's kind is Unknown (the caller sets it).
// Failures, with {label} the payload's kind:
//   parse        "{label}: no format reader of the decoder kit accepted the payload", kit text
//   parse        "{label}: the container has no audio track"
//   unsupported  "{label}: no decoder for this codec", kit text
//   parse        "{label}: decode stopped after {frames} frames", then the inner report's display
//                (limit "{label}: exceeded the 4194304-packet decode bound", or parse
//                "{label}: decode failed" with the kit text)
//   parse        "{label}: decoded without a sample rate" / "... a channel count"
//   limit        the clip's message when the samples pass `bound`
// A stream that ends early or breaks off after good packets is returned as decoded so far.
Result<DecodedAudio> decode_container(Bytes payload, std::uint64_t start, std::string_view label,
                                      DecodeBound bound = kUnbounded, const DecoderKit& kit = system_kit());

}  // namespace ks::audio
