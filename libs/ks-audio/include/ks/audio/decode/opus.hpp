// Ogg Opus decoding: the converted sounds, music, speech and video sound tracks, decoded with
// libopus at 48000 Hz over an Ogg packet reader of libogg. The first packet must be an OpusHead
// (mono or stereo); an OpusTags packet right after it is skipped, anywhere later it is audio. The
// head's pre-skip is dropped at the start and, once the end-of-stream packet has been decoded, the
// audio ends at the granule position of its page. Gain and channel mapping are not applied.
//
// `opus::decode_all` decodes a whole payload (at most an hour); `OpusStream` decodes one chunk
// at a time for the video player. Every failure is one line "opus: ...". A stream belongs to one
// caller and one thread at a time; it may move to another thread with the payload it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ks/audio/decode/decode.hpp"

namespace ks::audio {

class OggPacketReader;

namespace opus {

inline constexpr std::uint32_t kOutputRate = 48000;
inline constexpr std::uint32_t kScratchFrames = 5760;          // 120 ms, the largest Opus frame
inline constexpr std::uint64_t kRecognitionWindow = 400;       // where "OpusHead" must lie
inline constexpr std::uint64_t kMaxWholeFrames = 172'800'000;  // one hour at 48000 Hz

// "OggS" at the start and "OpusHead" wholly inside the first min(length, 400) bytes.
bool is_ogg_opus(Bytes payload);

// The whole stream (kind Opus, 48000 Hz). With a bound, a stream whose last granule position
// already announces more samples is refused before decoding, and decoding stops as soon as the
// samples pass it (the clip's limit message); the one-hour bound holds in every case.
Result<DecodedAudio> decode_all(Bytes payload, DecodeBound bound = kUnbounded);

}  // namespace opus

// The state of one chunked decode; the payload must outlive it.
class OpusStream {
  public:
    static Result<OpusStream> open(Bytes payload);

    OpusStream(OpusStream&&) noexcept;
    OpusStream& operator=(OpusStream&&) noexcept;
    ~OpusStream();

    // At least `wanted` frames unless the stream ends first, and up to one packet (at most 5760
    // frames) more; none once the stream has no more sound (and for 0 frames, without reading).
    // A failure loses the samples gathered by this call only.
    Result<std::optional<DecodedAudio>> read_chunk(std::uint64_t wanted);

    std::uint16_t channels() const { return channels_; }
    std::uint64_t pre_skip() const { return pre_skip_; }

  private:
    struct Decoder;
    OpusStream() = default;

    bool eos_seen_ = false;
    std::uint64_t final_granule_ = 0;
    std::vector<std::int16_t> scratch_;
    std::unique_ptr<OggPacketReader> packets_;
    std::unique_ptr<Decoder> decoder_;
    std::uint64_t pre_skip_left_ = 0;
    std::uint64_t emitted_ = 0;
    std::uint64_t pre_skip_ = 0;
    std::uint16_t channels_ = 0;
    bool expect_tags_ = true;
};

}  // namespace ks::audio
