// ADTS AAC in the system kit. The reader frames the stream by its 7-byte (9 with CRC) ADTS headers:
// one packet per ADTS frame; junk between frames is skipped to the next header, and a frame cut
// off by the end of the data ends the stream. The track's rate and channels are the first header's.
//
// The decoder is libfaad, 16-bit output, no upsampling of implicit SBR. libfaad holds back the
// output of the first frame (its decoder delay) where a decoder that yields one frame per access
// unit gives the encoder's priming: the decoder puts that frame's 1024 frames of silence in its
// place, so the decoded stream starts with its priming as the window of a video's sound track
// counts it and every ADTS frame yields its 1024 frames.
#include <neaacdec.h>

#include <array>
#include <vector>

#include "kit_readers.hpp"

namespace ks::audio::kit {
namespace {

constexpr std::array<std::uint32_t, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint32_t kAacFrame = 1024;

class AdtsReader final : public KitReader {
  public:
    AdtsReader(Bytes data, KitTrack track) : data_(data) { tracks_.push_back(track); }

    const std::vector<KitTrack>& tracks() const override { return tracks_; }

    Result<KitPacket> next_packet() override {
        while (pos_ < data_.size()) {
            const std::uint32_t len = adts_frame_at(data_, pos_);
            if (len != 0) {
                if (len > data_.size() - pos_) break;
                KitPacket packet{0, data_.subspan(pos_, len)};
                pos_ += len;
                return packet;
            }
            ++pos_;
        }
        pos_ = data_.size();
        return fail(ErrorKind::Parse, "adts: end of stream");
    }

    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack& track) override;

  private:
    Bytes data_;
    std::uint64_t pos_ = 0;
    std::vector<KitTrack> tracks_;
};

struct FaadDeleter {
    void operator()(void* h) const { NeAACDecClose(static_cast<NeAACDecHandle>(h)); }
};

class AdtsDecoder final : public KitDecoder {
  public:
    explicit AdtsDecoder(NeAACDecHandle handle) : handle_(handle) {}

    Result<KitBuffer> decode(const KitPacket& packet) override {
        auto* dec = static_cast<NeAACDecHandle>(handle_.get());
        auto* data = const_cast<unsigned char*>(packet.data.data());
        const auto size = static_cast<unsigned long>(packet.data.size());
        if (!initialised_) {
            unsigned long rate = 0;
            unsigned char channels = 0;
            if (NeAACDecInit(dec, data, size, &rate, &channels) < 0)
                return fail(ErrorKind::Parse, "faad: the first frame does not start the decoder");
            initialised_ = true;
            rate_ = static_cast<std::uint32_t>(rate);
            channels_ = channels;
        }
        NeAACDecFrameInfo info{};
        void* out = NeAACDecDecode(dec, &info, data, size);
        if (info.error != 0) return fail(ErrorKind::Parse, "faad: {}", NeAACDecGetErrorMessage(info.error));
        const bool first = frames_seen_++ == 0;
        if (info.samples == 0 || out == nullptr) {
            samples_.assign(first ? std::size_t{kAacFrame} * channels_ : 0, 0);
            return KitBuffer{rate_, channels_, samples_};
        }
        const auto* s = static_cast<const std::int16_t*>(out);
        samples_.assign(s, s + info.samples);
        return KitBuffer{static_cast<std::uint32_t>(info.samplerate), info.channels, samples_};
    }

  private:
    std::unique_ptr<void, FaadDeleter> handle_;
    std::vector<std::int16_t> samples_;
    bool initialised_ = false;
    std::uint64_t frames_seen_ = 0;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
};

Result<std::unique_ptr<KitDecoder>> AdtsReader::make_decoder(const KitTrack&) {
    NeAACDecHandle h = NeAACDecOpen();
    if (!h) return fail(ErrorKind::Unsupported, "faad: no decoder could be opened");
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
    config->outputFormat = FAAD_FMT_16BIT;
    config->defObjectType = LC;
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(h, config);
    return std::unique_ptr<KitDecoder>(std::make_unique<AdtsDecoder>(h));
}

}  // namespace

std::uint32_t adts_frame_at(Bytes b, std::uint64_t pos) {
    if (pos >= b.size() || b.size() - pos < 7) return 0;
    const std::uint8_t* h = b.data() + pos;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
    const bool crc = (h[1] & 1) == 0;
    const unsigned rate_index = (h[2] >> 2) & 0xF;
    const std::uint32_t len = std::uint32_t(h[3] & 3) << 11 | std::uint32_t(h[4]) << 3 | h[5] >> 5;
    if (rate_index >= kAdtsRates.size() || len < (crc ? 9u : 7u)) return 0;
    return len;
}

Result<std::unique_ptr<KitReader>> open_adts_reader(Bytes bytes) {
    if (adts_frame_at(bytes, 0) == 0) return fail(ErrorKind::Parse, "adts: no ADTS header at the start");
    const unsigned rate_index = (bytes[2] >> 2) & 0xF;
    const auto channels = static_cast<std::uint16_t>((bytes[2] & 1) << 2 | bytes[3] >> 6);
    KitTrack track{0, "aac", kAdtsRates[rate_index], channels};
    return std::unique_ptr<KitReader>(std::make_unique<AdtsReader>(bytes, track));
}

}  // namespace ks::audio::kit
