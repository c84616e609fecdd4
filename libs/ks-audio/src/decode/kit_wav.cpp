// RIFF/WAVE in the system kit. The reader walks the chunks with the system's own RIFF walk (a file
// it refuses is refused here too), then opens the payload with libsndfile through virtual I/O over
// memory, which decodes PCM, IEEE float, A-law, mu-law, Microsoft and IMA ADPCM and the extensible
// forms. libsndfile reads and decodes in one call, so reader and decoder share the open file: a
// packet is up to 4096 frames, and its decoding is the read that converts them to 16 bits. Float
// files are read as floats and converted here (×32768, rounded, clamped): libsndfile's own float to
// integer path either truncates or rescales by the file's peak.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit_readers.hpp"
#include "ks/audio/riff/riff.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio::kit {
namespace {

constexpr sf_count_t kPacketFrames = 4096;

struct WavSession {
    Bytes data;
    sf_count_t pos = 0;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    sf_count_t remaining = 0;

    WavSession() = default;
    WavSession(const WavSession&) = delete;
    WavSession& operator=(const WavSession&) = delete;
    ~WavSession() {
        if (file) sf_close(file);
    }
};

sf_count_t vio_length(void* user) {
    return static_cast<sf_count_t>(static_cast<WavSession*>(user)->data.size());
}

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    auto& s = *static_cast<WavSession*>(user);
    const auto size = static_cast<sf_count_t>(s.data.size());
    sf_count_t base = whence == SEEK_CUR ? s.pos : whence == SEEK_END ? size : 0;
    sf_count_t to = base + offset;
    s.pos = std::clamp<sf_count_t>(to, 0, size);
    return s.pos;
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
    auto& s = *static_cast<WavSession*>(user);
    const auto size = static_cast<sf_count_t>(s.data.size());
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - s.pos);
    if (n > 0) std::memcpy(ptr, s.data.data() + s.pos, static_cast<std::size_t>(n));
    s.pos += n;
    return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t vio_tell(void* user) {
    return static_cast<WavSession*>(user)->pos;
}

class WavDecoder final : public KitDecoder {
  public:
    explicit WavDecoder(std::shared_ptr<WavSession> session) : session_(std::move(session)) {
        const int subtype = session_->info.format & SF_FORMAT_SUBMASK;
        floating_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    }

    Result<KitBuffer> decode(const KitPacket&) override {
        WavSession& s = *session_;
        const auto channels = static_cast<std::uint16_t>(s.info.channels);
        const sf_count_t want = std::min(s.remaining, kPacketFrames);
        samples_.resize(static_cast<std::size_t>(want) * channels);
        sf_count_t got = 0;
        if (floating_) {
            floats_.resize(samples_.size());
            got = sf_readf_float(s.file, floats_.data(), want);
            for (std::size_t i = 0; i < static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels;
                 ++i)
                samples_[i] = float_to_i16(floats_[i]);
        } else {
            got = sf_readf_short(s.file, samples_.data(), want);
        }
        if (got < want) {
            s.remaining = 0;
            if (sf_error(s.file) != SF_ERR_NO_ERROR)
                return fail(ErrorKind::Parse, "libsndfile: {}", sf_strerror(s.file));
        } else {
            s.remaining -= got;
        }
        samples_.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels);
        return KitBuffer{static_cast<std::uint32_t>(s.info.samplerate), channels, samples_};
    }

  private:
    std::shared_ptr<WavSession> session_;
    bool floating_ = false;
    std::vector<float> floats_;
    std::vector<std::int16_t> samples_;
};

class WavReader final : public KitReader {
  public:
    WavReader(std::shared_ptr<WavSession> session, KitTrack track) : session_(std::move(session)) {
        tracks_.push_back(track);
    }

    const std::vector<KitTrack>& tracks() const override { return tracks_; }

    Result<KitPacket> next_packet() override {
        if (session_->remaining <= 0) return fail(ErrorKind::Parse, "wav: end of stream");
        return KitPacket{0, {}};
    }

    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack&) override {
        return std::unique_ptr<KitDecoder>(std::make_unique<WavDecoder>(session_));
    }

  private:
    std::shared_ptr<WavSession> session_;
    std::vector<KitTrack> tracks_;
};

}  // namespace

Result<std::unique_ptr<KitReader>> open_wav_reader(Bytes bytes) {
    if (auto walked = riff::parse(bytes); !walked) return fail(walked.error());
    auto session = std::make_shared<WavSession>();
    session->data = bytes;
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    session->file = sf_open_virtual(&io, SFM_READ, &session->info, session.get());
    if (!session->file) return fail(ErrorKind::Parse, "libsndfile: {}", sf_strerror(nullptr));
    session->remaining = std::max<sf_count_t>(session->info.frames, 0);
    KitTrack track{0, "pcm", static_cast<std::uint32_t>(std::max(session->info.samplerate, 0)),
                   static_cast<std::uint16_t>(std::clamp(session->info.channels, 0, 65535))};
    return std::unique_ptr<KitReader>(std::make_unique<WavReader>(std::move(session), track));
}

}  // namespace ks::audio::kit
