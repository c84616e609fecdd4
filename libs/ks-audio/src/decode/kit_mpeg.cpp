// MPEG audio in the system kit. The reader frames the stream itself: one packet per MPEG frame,
// found by walking frame headers from the first one; junk between frames is skipped up to the next
// confirmed frame, and a frame cut off by the end of the data ends the stream. A leading Xing,
// Info or VBRI frame carries no audio and is not a packet.
//
// The decoder is libmpg123 in feed mode, fed one frame per packet with read-ahead off, so each
// packet yields its own frame's samples at once; gapless trimming is off and every frame is
// decoded at its own rate and channel count. libmpg123 conceals damaged frames instead of
// reporting them, so the decoder checks a Layer III frame's CRC itself when the frame carries one.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit_readers.hpp"
#include "ks/audio/decode/mpeg.hpp"

namespace ks::audio::kit {
namespace {

std::uint32_t layer3_side_info_bytes(const mp3::MpegFrameHeader& h) {
    const bool mono = h.channel_mode == 3;
    if (h.version == 2) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

bool is_info_frame(Bytes frame, const mp3::MpegFrameHeader& h) {
    auto tag_at = [&](std::size_t at, std::string_view tag) {
        return frame.size() >= at + 4 && std::memcmp(frame.data() + at, tag.data(), 4) == 0;
    };
    if (h.layer != 2) return false;
    const std::size_t side = 4 + (h.crc_protected ? 2 : 0) + layer3_side_info_bytes(h);
    return tag_at(side, "Xing") || tag_at(side, "Info") || tag_at(36, "VBRI");
}

// CRC-16 of MPEG audio: polynomial 0x8005, most significant bit first, starting at 0xFFFF.
std::uint16_t mpeg_crc(std::uint16_t crc, Bytes bytes) {
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

class MpegReader final : public KitReader {
  public:
    MpegReader(Bytes data, std::uint64_t pos, KitTrack track) : data_(data), pos_(pos) {
        tracks_.push_back(track);
    }

    const std::vector<KitTrack>& tracks() const override { return tracks_; }

    Result<KitPacket> next_packet() override {
        while (pos_ < data_.size()) {
            auto h = mp3::parse_frame_header(data_, pos_);
            const std::uint32_t len = h ? mp3::frame_length(*h) : 0;
            if (len != 0) {
                if (len > data_.size() - pos_) break;
                KitPacket packet{0, data_.subspan(pos_, len)};
                pos_ += len;
                return packet;
            }
            auto next = mp3::find_confirmed_frame(data_, pos_ + 1);
            if (!next.found) break;
            pos_ = next.pos;
        }
        pos_ = data_.size();
        return fail(ErrorKind::Parse, "mpeg: end of stream");
    }

    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack& track) override;

  private:
    Bytes data_;
    std::uint64_t pos_;
    std::vector<KitTrack> tracks_;
};

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

class MpegDecoder final : public KitDecoder {
  public:
    explicit MpegDecoder(std::unique_ptr<mpg123_handle, HandleDeleter> handle) : handle_(std::move(handle)) {}

    Result<KitBuffer> decode(const KitPacket& packet) override {
        auto h = mp3::parse_frame_header(packet.data, 0);
        if (!h) return fail(ErrorKind::Parse, "mpa: the packet is no MPEG audio frame");
        if (h->layer == 2 && h->crc_protected) {
            const std::size_t side = layer3_side_info_bytes(*h);
            if (packet.data.size() < 6 + side)
                return fail(ErrorKind::Parse, "mpa: the frame is shorter than its side information");
            std::uint16_t crc = mpeg_crc(0xFFFF, packet.data.subspan(2, 2));
            crc = mpeg_crc(crc, packet.data.subspan(6, side));
            const auto stored = static_cast<std::uint16_t>(packet.data[4] << 8 | packet.data[5]);
            if (crc != stored)
                return fail(ErrorKind::Parse, "mpa: frame CRC mismatch (stored 0x{:04x}, computed 0x{:04x})",
                            stored, crc);
        }
        samples_.clear();
        if (mpg123_feed(handle_.get(), packet.data.data(), packet.data.size()) != MPG123_OK)
            return fail(ErrorKind::Parse, "mpg123: {}", mpg123_strerror(handle_.get()));
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int r = mpg123_decode_frame(handle_.get(), &num, &audio, &bytes);
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
                rate_ = static_cast<std::uint32_t>(rate);
                channels_ = static_cast<std::uint16_t>(channels);
                continue;
            }
            if (r == MPG123_NEED_MORE) break;
            if (r != MPG123_OK) return fail(ErrorKind::Parse, "mpg123: {}", mpg123_strerror(handle_.get()));
            const std::size_t n = bytes / 2;
            const std::size_t at = samples_.size();
            samples_.resize(at + n);
            if (n != 0) std::memcpy(samples_.data() + at, audio, n * 2);
        }
        return KitBuffer{rate_, channels_, samples_};
    }

  private:
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    std::vector<std::int16_t> samples_;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
};

Result<std::unique_ptr<KitDecoder>> MpegReader::make_decoder(const KitTrack&) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> h(mpg123_new(nullptr, &err));
    if (!h) return fail(ErrorKind::Unsupported, "mpg123: {}", mpg123_plain_strerror(err));
    long flags = 0;
    double unused = 0;
    mpg123_getparam(h.get(), MPG123_FLAGS, &flags, &unused);
    flags &= ~(MPG123_GAPLESS | MPG123_AUTO_RESAMPLE);
    flags |= MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME;
    mpg123_param(h.get(), MPG123_FLAGS, flags, 0);
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h.get()) != MPG123_OK)
        return fail(ErrorKind::Unsupported, "mpg123: {}", mpg123_strerror(h.get()));
    return std::unique_ptr<KitDecoder>(std::make_unique<MpegDecoder>(std::move(h)));
}

}  // namespace

Result<std::unique_ptr<KitReader>> open_mpeg_reader(Bytes bytes) {
    std::uint64_t pos = 0;
    if (mp3::has_id3v2_header(bytes)) {
        const bool footer = (bytes[5] & 0x10) != 0;
        pos = std::min<std::uint64_t>(
            bytes.size(), 10 + std::uint64_t{*mp3::synchsafe(bytes.subspan(6, 4))} + (footer ? 10 : 0));
    }
    auto h = mp3::parse_frame_header(bytes, pos);
    const std::uint32_t len = h ? mp3::frame_length(*h) : 0;
    if (len == 0) return fail(ErrorKind::Parse, "mpeg: no MPEG audio frame at the start of the stream");
    if (len <= bytes.size() - pos && is_info_frame(bytes.subspan(pos, len), *h)) pos += len;
    KitTrack track{0, "mpeg", h->sample_rate, static_cast<std::uint16_t>(h->channel_mode == 3 ? 1 : 2)};
    return std::unique_ptr<KitReader>(std::make_unique<MpegReader>(bytes, pos, track));
}

}  // namespace ks::audio::kit
