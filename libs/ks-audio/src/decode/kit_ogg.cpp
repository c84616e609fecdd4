// Ogg in the system kit. The reader follows the payload's first logical stream (its one track)
// through the Ogg packet reader; the codec is named by the stream's first packet. A Vorbis
// stream's three header packets are the codec's setup and not packets of the track; every later
// packet is. A read failure (a missing page) ends the stream there.
//
// The decoder is libvorbis: the three headers set it up, each audio packet is synthesised and its
// float output converted to 16 bits. An empty packet carries nothing and yields nothing.
#include <vorbis/codec.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "kit_readers.hpp"
#include "ogg_packets.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio::kit {
namespace {

std::string codec_of(Bytes first) {
    if (begins_with(first, std::string_view("\x01vorbis", 7))) return "vorbis";
    if (begins_with(first, "OpusHead")) return "opus";
    if (begins_with(first,
                    "\x7f"
                    "FLAC"))
        return "flac";
    if (begins_with(first, "Speex   ")) return "speex";
    return "unknown";
}

class VorbisDecoder final : public KitDecoder {
  public:
    VorbisDecoder() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisDecoder() override {
        if (started_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    Result<void> start(const std::vector<ByteBuf>& headers) {
        if (headers.size() < 3) return fail(ErrorKind::Parse, "vorbis: the stream ends inside its headers");
        for (std::size_t i = 0; i < 3; ++i) {
            ogg_packet op = packet_of(headers[i], i == 0);
            const int r = vorbis_synthesis_headerin(&info_, &comment_, &op);
            if (r != 0) return fail(ErrorKind::Parse, "vorbis: header {} is damaged (code {})", i + 1, r);
        }
        if (vorbis_synthesis_init(&dsp_, &info_) != 0) return fail(ErrorKind::Parse, "vorbis: setup failed");
        vorbis_block_init(&dsp_, &block_);
        started_ = true;
        return {};
    }

    Result<KitBuffer> decode(const KitPacket& packet) override {
        samples_.clear();
        const auto channels = static_cast<std::uint16_t>(info_.channels);
        const auto rate = static_cast<std::uint32_t>(info_.rate);
        if (packet.data.empty()) return KitBuffer{rate, channels, samples_};
        ogg_packet op = packet_of(packet.data, false);
        const int r = vorbis_synthesis(&block_, &op);
        if (r != 0) return fail(ErrorKind::Parse, "vorbis: the packet does not synthesise (code {})", r);
        vorbis_synthesis_blockin(&dsp_, &block_);
        float** pcm = nullptr;
        int n = 0;
        while ((n = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
            const std::size_t at = samples_.size();
            samples_.resize(at + static_cast<std::size_t>(n) * channels);
            for (int i = 0; i < n; ++i)
                for (std::uint16_t c = 0; c < channels; ++c)
                    samples_[at + static_cast<std::size_t>(i) * channels + c] = float_to_i16(pcm[c][i]);
            vorbis_synthesis_read(&dsp_, n);
        }
        return KitBuffer{rate, channels, samples_};
    }

  private:
    ogg_packet packet_of(Bytes bytes, bool first) {
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(bytes.data());
        op.bytes = static_cast<long>(bytes.size());
        op.b_o_s = first ? 1 : 0;
        op.granulepos = -1;
        op.packetno = packet_number_++;
        return op;
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    bool started_ = false;
    ogg_int64_t packet_number_ = 0;
    std::vector<std::int16_t> samples_;
};

class OggReader final : public KitReader {
  public:
    OggReader(OggPacketReader packets, KitTrack track, std::vector<ByteBuf> headers)
        : packets_(std::move(packets)), headers_(std::move(headers)) {
        tracks_.push_back(std::move(track));
    }

    const std::vector<KitTrack>& tracks() const override { return tracks_; }

    Result<KitPacket> next_packet() override {
        auto packet = packets_.next();
        if (!packet) return fail(packet.error());
        if (!*packet) return fail(ErrorKind::Parse, "ogg: end of stream");
        return KitPacket{tracks_.front().id, (*packet)->bytes};
    }

    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack& track) override {
        if (track.codec != "vorbis")
            return fail(ErrorKind::Unsupported, "ogg: the kit has no {} decoder", track.codec);
        auto decoder = std::make_unique<VorbisDecoder>();
        if (auto started = decoder->start(headers_); !started) return fail(started.error());
        return std::unique_ptr<KitDecoder>(std::move(decoder));
    }

  private:
    OggPacketReader packets_;
    std::vector<ByteBuf> headers_;
    std::vector<KitTrack> tracks_;
};

std::uint32_t u32_le(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

Result<std::unique_ptr<KitReader>> open_ogg_reader(Bytes bytes) {
    OggPacketReader packets(bytes);
    auto first = packets.next();
    if (!first) return fail(ErrorKind::Parse, "ogg: {}", first.error().parts().front());
    if (!*first) return fail(ErrorKind::Parse, "ogg: no packet in the stream");
    KitTrack track;
    track.codec = codec_of((*first)->bytes);
    std::vector<ByteBuf> headers;
    if (track.codec == "vorbis") {
        const Bytes id = (*first)->bytes;
        if (id.size() >= 16) {
            track.channels = id[11];
            track.sample_rate = u32_le(id, 12);
        }
        headers.emplace_back(id.begin(), id.end());
        while (headers.size() < 3) {
            auto next = packets.next();
            if (!next || !*next) break;
            headers.emplace_back((*next)->bytes.begin(), (*next)->bytes.end());
        }
    }
    return std::unique_ptr<KitReader>(
        std::make_unique<OggReader>(std::move(packets), track, std::move(headers)));
}

}  // namespace ks::audio::kit
