// Ogg Opus decoding. Both forms share the header read (first packet an OpusHead of at least 12
// bytes: channels at byte 9, pre-skip at bytes 10..11; mono or stereo only) and the decode of one
// packet into a scratch of 5760 frames per channel. The whole decode collects everything and
// trims at the end: pre-skip at the front and, when the end-of-stream packet was seen, everything
// past the final granule. The chunked decode drops pre-skip as it goes and cuts a chunk that would
// run past the final granule.
#include "ks/audio/decode/opus.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ogg_packets.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio {
namespace {

Unexpected opus_error(ErrorKind kind, std::string_view message) {
    return fail(kind, "opus: {}", message);
}

// The granule as the unsigned final position; a page that states none (-1) never trims.
std::uint64_t granule_of(std::int64_t g) {
    return g < 0 ? UINT64_MAX : static_cast<std::uint64_t>(g);
}

struct DecoderDeleter {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
using DecoderPtr = std::unique_ptr<OpusDecoder, DecoderDeleter>;

struct Header {
    std::uint16_t channels = 0;
    std::uint64_t pre_skip = 0;
    DecoderPtr decoder;
};

Unexpected read_failure(const KsError& e) {
    return opus_error(ErrorKind::Parse, fmt::format("ogg: {}", e.parts().front()));
}

Result<Header> read_header(OggPacketReader& packets) {
    auto first = packets.next();
    if (!first) return read_failure(first.error());
    if (!*first) return opus_error(ErrorKind::Parse, "empty ogg stream");
    const Bytes head = (*first)->bytes;
    if (head.size() < 8 || !begins_with(head, "OpusHead"))
        return opus_error(ErrorKind::Parse, "the first packet is not an OpusHead");
    if (head.size() < 12) return opus_error(ErrorKind::Parse, "short OpusHead");
    Header h;
    h.channels = head[9];
    h.pre_skip = static_cast<std::uint64_t>(head[10] | head[11] << 8);
    if (h.channels != 1 && h.channels != 2)
        return opus_error(ErrorKind::Unsupported,
                          fmt::format("{} channels (the game's audio is mono or stereo)", h.channels));
    int err = OPUS_OK;
    h.decoder.reset(opus_decoder_create(opus::kOutputRate, h.channels, &err));
    if (!h.decoder || err != OPUS_OK)
        return opus_error(ErrorKind::Parse, fmt::format("opus_decoder_create: {}", opus_strerror(err)));
    return h;
}

// Decodes one packet into the scratch; the frames per channel it holds.
Result<std::uint64_t> decode_packet(OpusDecoder* decoder, Bytes packet, std::vector<std::int16_t>& scratch) {
    const unsigned char* data = packet.empty() ? nullptr : packet.data();
    const int n = opus_decode(decoder, data, static_cast<opus_int32>(packet.size()), scratch.data(),
                              static_cast<int>(opus::kScratchFrames), 0);
    if (n < 0) return opus_error(ErrorKind::Parse, fmt::format("decode: opus_decode: {}", opus_strerror(n)));
    return static_cast<std::uint64_t>(n);
}

bool is_tags(Bytes packet) {
    return packet.size() >= 8 && begins_with(packet, "OpusTags");
}

DecodedAudio make_audio(std::span<const std::int16_t> samples, std::uint16_t channels) {
    DecodedAudio out;
    append_pcm(out.pcm, samples);
    out.frames = samples.size() / channels;
    out.sample_rate = opus::kOutputRate;
    out.channels = channels;
    out.kind = AudioKind::Opus;
    return out;
}

}  // namespace

namespace opus {

bool is_ogg_opus(Bytes payload) {
    if (payload.size() < 8 || !begins_with(payload, "OggS")) return false;
    const Bytes window = payload.first(std::min<std::size_t>(payload.size(), kRecognitionWindow));
    const std::string_view head = "OpusHead";
    return std::search(window.begin(), window.end(), head.begin(), head.end()) != window.end();
}

Result<DecodedAudio> decode_all(Bytes payload, DecodeBound bound) {
    OggPacketReader packets(payload);
    auto header = read_header(packets);
    if (!header) return fail(header.error());
    const std::uint16_t channels = header->channels;
    const std::uint64_t pre_skip = header->pre_skip;
    if (bound.max_samples != kUnbounded.max_samples) {
        if (auto last = last_granule(payload)) {
            const std::uint64_t g = granule_of(*last);
            const std::uint64_t frames = g > pre_skip ? g - pre_skip : 0;
            const std::uint64_t samples = frames > UINT64_MAX / channels ? UINT64_MAX : frames * channels;
            if (samples > bound.max_samples) return fail(sample_bound_error(samples, bound.max_samples));
        }
    }

    std::vector<std::int16_t> scratch(std::size_t{channels} * kScratchFrames);
    std::vector<std::int16_t> all;
    bool expect_tags = true;
    bool eos_seen = false;
    std::uint64_t final_granule = 0;
    for (;;) {
        auto packet = packets.next();
        if (!packet) return read_failure(packet.error());
        if (!*packet) break;
        const OggPacket p = **packet;
        if (expect_tags) {
            expect_tags = false;
            if (is_tags(p.bytes)) continue;
        }
        auto frames = decode_packet(header->decoder.get(), p.bytes, scratch);
        if (!frames) return fail(frames.error());
        if (p.eos) {
            eos_seen = true;
            final_granule = granule_of(p.granule);
        }
        all.insert(all.end(), scratch.begin(),
                   scratch.begin() + static_cast<std::ptrdiff_t>(*frames * channels));
        if (all.size() / channels > kMaxWholeFrames)
            return opus_error(ErrorKind::Limit, "stream longer than an hour");
        if (all.size() > bound.max_samples) return fail(sample_bound_error(all.size(), bound.max_samples));
    }

    const std::uint64_t decoded = all.size() / channels;
    std::uint64_t start = std::min(pre_skip, decoded);
    std::uint64_t end = decoded;
    if (eos_seen)
        end = final_granule < pre_skip ? start
                                       : std::min(decoded, add_saturating(start, final_granule - pre_skip));
    start = std::min(start, end);
    return make_audio(std::span<const std::int16_t>(all).subspan(start * channels, (end - start) * channels),
                      channels);
}

}  // namespace opus

struct OpusStream::Decoder {
    DecoderPtr decoder;
};

OpusStream::OpusStream(OpusStream&&) noexcept = default;
OpusStream& OpusStream::operator=(OpusStream&&) noexcept = default;
OpusStream::~OpusStream() = default;

Result<OpusStream> OpusStream::open(Bytes payload) {
    auto packets = std::make_unique<OggPacketReader>(payload);
    auto header = read_header(*packets);
    if (!header) return fail(header.error());
    OpusStream s;
    s.channels_ = header->channels;
    s.pre_skip_ = header->pre_skip;
    s.pre_skip_left_ = header->pre_skip;
    s.scratch_.assign(std::size_t{s.channels_} * opus::kScratchFrames, 0);
    s.packets_ = std::move(packets);
    s.decoder_ = std::make_unique<Decoder>(Decoder{std::move(header->decoder)});
    return s;
}

Result<std::optional<DecodedAudio>> OpusStream::read_chunk(std::uint64_t wanted) {
    const std::uint64_t channels = std::max<std::uint16_t>(channels_, 1);
    std::vector<std::int16_t> gathered;
    gathered.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, 1u << 20) * channels));
    while (gathered.size() / channels < wanted) {
        auto packet = packets_->next();
        if (!packet) return read_failure(packet.error());
        if (!*packet) break;
        const OggPacket p = **packet;
        if (expect_tags_) {
            expect_tags_ = false;
            if (is_tags(p.bytes)) continue;
        }
        auto frames = decode_packet(decoder_->decoder.get(), p.bytes, scratch_);
        if (!frames) return fail(frames.error());
        if (p.eos) {
            eos_seen_ = true;
            final_granule_ = granule_of(p.granule);
        }
        const std::uint64_t drop = std::min(pre_skip_left_, *frames);
        pre_skip_left_ -= drop;
        gathered.insert(gathered.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(drop * channels),
                        scratch_.begin() + static_cast<std::ptrdiff_t>(*frames * channels));
    }
    std::uint64_t frames = gathered.size() / channels;
    if (eos_seen_) {
        const std::uint64_t valid = final_granule_ > pre_skip_ ? final_granule_ - pre_skip_ : 0;
        if (add_saturating(emitted_, frames) > valid) {
            frames = std::min(valid > emitted_ ? valid - emitted_ : 0, frames);
            gathered.resize(frames * channels);
        }
    }
    if (gathered.empty()) return std::optional<DecodedAudio>{};
    emitted_ = add_saturating(emitted_, frames);
    return std::optional<DecodedAudio>(make_audio(gathered, channels_));
}

}  // namespace ks::audio
