// The driver of the decoder kit, against a stand-in kit whose reader and decoder do exactly what
// each case needs: the first-track rule, dropped packets of other tracks, the packet bound, and
// the rate and channel count taken from the first decoded buffer.
#include <gtest/gtest.h>

#include "ks/audio/decode/decoder_kit.hpp"

namespace ks::audio {
namespace {

struct Script {
    std::vector<KitTrack> tracks = {{7, "pcm", 0, 0}};
    std::vector<std::uint32_t> packets;  // the track of each packet, in order
    std::uint64_t repeat = 1;            // the packet list is handed out this many times
    std::vector<std::pair<std::uint32_t, std::uint16_t>> formats = {
        {8000, 1}};                        // per decoded packet, last repeats
    std::optional<std::uint64_t> fail_at;  // the decoded packet (from 0) that fails
    bool no_decoder = false;
};

class ScriptDecoder final : public KitDecoder {
  public:
    ScriptDecoder(const Script& s, std::vector<std::uint32_t>& decoded) : s_(s), decoded_(decoded) {}
    Result<KitBuffer> decode(const KitPacket& p) override {
        const std::uint64_t n = decoded_.size();
        decoded_.push_back(p.track);
        if (s_.fail_at && *s_.fail_at == n) return fail(ErrorKind::Parse, "stand-in: packet {} is broken", n);
        const auto [rate, channels] = s_.formats[std::min<std::size_t>(n, s_.formats.size() - 1)];
        samples_.assign(std::size_t{channels} * 2, 1);
        return KitBuffer{rate, channels, samples_};
    }

  private:
    const Script& s_;
    std::vector<std::uint32_t>& decoded_;
    std::vector<std::int16_t> samples_;
};

class ScriptReader final : public KitReader {
  public:
    ScriptReader(const Script& s, std::vector<std::uint32_t>& decoded) : s_(s), decoded_(decoded) {}
    const std::vector<KitTrack>& tracks() const override { return s_.tracks; }
    Result<KitPacket> next_packet() override {
        if (s_.packets.empty() || next_ >= s_.packets.size() * s_.repeat)
            return fail(ErrorKind::Parse, "end");
        return KitPacket{s_.packets[next_++ % s_.packets.size()], {}};
    }
    Result<std::unique_ptr<KitDecoder>> make_decoder(const KitTrack&) override {
        if (s_.no_decoder) return fail(ErrorKind::Unsupported, "stand-in: no such codec");
        return std::unique_ptr<KitDecoder>(std::make_unique<ScriptDecoder>(s_, decoded_));
    }

  private:
    const Script& s_;
    std::vector<std::uint32_t>& decoded_;
    std::uint64_t next_ = 0;
};

class ScriptKit final : public DecoderKit {
  public:
    explicit ScriptKit(Script s) : s_(std::move(s)) {}
    Result<std::unique_ptr<KitReader>> probe(Bytes) const override {
        return std::unique_ptr<KitReader>(std::make_unique<ScriptReader>(s_, decoded));
    }
    mutable std::vector<std::uint32_t> decoded;  // the track of every packet handed to a decoder

  private:
    Script s_;
};

const ByteBuf kAny = {1, 2, 3};

TEST(DecodeContainer, FirstTrackOnlyAndTheFirstBufferFillsInTheFormat) {
    Script s;
    s.tracks = {{7, "pcm", 0, 0}, {9, "pcm", 96000, 6}};
    s.packets = {9, 7, 9, 7};
    s.formats = {{11025, 2}, {44100, 1}};
    ScriptKit kit(s);
    auto d = decode_container(kAny, 0, "x", kUnbounded, kit);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(kit.decoded, (std::vector<std::uint32_t>{7, 7}));
    EXPECT_EQ(d->sample_rate, 11025u);  // a later buffer with another format changes nothing
    EXPECT_EQ(d->channels, 2u);
    EXPECT_EQ(d->frames, 4u);  // two frames from each packet of track 7
    EXPECT_EQ(d->kind, AudioKind::Unknown);
}

TEST(DecodeContainer, StatedFormatWinsAndEmptyContainers) {
    struct Row {
        const char* name;
        KitTrack track;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"no rate", {1, "pcm", 0, 2}, "x: decoded without a sample rate"},
        {"no channels", {1, "pcm", 8000, 0}, "x: decoded without a channel count"},
        {"both stated", {1, "pcm", 8000, 2}, std::nullopt},
    };
    for (const auto& r : rows) {
        Script s;
        s.tracks = {r.track};
        ScriptKit kit(s);
        auto d = decode_container(kAny, 0, "x", kUnbounded, kit);
        if (r.error) {
            ASSERT_FALSE(d) << r.name;
            EXPECT_EQ(d.error().kind(), ErrorKind::Parse);
            EXPECT_EQ(d.error().parts(), std::vector<std::string>{*r.error}) << r.name;
        } else {
            ASSERT_TRUE(d) << r.name;
            EXPECT_EQ(d->frames, 0u);
            EXPECT_TRUE(d->pcm.empty());
        }
    }
}

TEST(DecodeContainer, RefusalsCarryTheLabel) {
    Script no_tracks;
    no_tracks.tracks.clear();
    auto d = decode_container(kAny, 0, "vorbis", kUnbounded, ScriptKit(no_tracks));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().parts(), std::vector<std::string>{"vorbis: the container has no audio track"});

    Script no_decoder;
    no_decoder.no_decoder = true;
    d = decode_container(kAny, 0, "flac", kUnbounded, ScriptKit(no_decoder));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(d.error().parts(),
              (std::vector<std::string>{"flac: no decoder for this codec", "stand-in: no such codec"}));

    Script broken;
    broken.packets = {7};
    broken.repeat = 5;
    broken.fail_at = 3;
    d = decode_container(kAny, 0, "mp3", kUnbounded, ScriptKit(broken));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Parse);
    EXPECT_EQ(d.error().parts(), (std::vector<std::string>{
                                     "mp3: decode stopped after 6 frames",
                                     "ks error [parse]: mp3: decode failed: stand-in: packet 3 is broken"}));

    // The system kit accepts nothing in an empty stream, nor from a start past the end.
    for (std::uint64_t start : {0u, 3u, 99u}) {
        d = decode_container(start == 0 ? ByteBuf{} : kAny, start, "wav");
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind(), ErrorKind::Parse);
        EXPECT_EQ(d.error().parts().at(0), "wav: no format reader of the decoder kit accepted the payload");
        EXPECT_EQ(d.error().parts().size(), 2u);
    }
}

TEST(DecodeContainer, PacketBound) {
    Script s;
    s.packets = {7, 3};  // packets of another track do not count
    s.repeat = kPacketBound + 1;
    s.formats = {{8000, 1}};
    ScriptKit kit(s);
    auto d = decode_container(kAny, 0, "aac", kUnbounded, kit);
    ASSERT_FALSE(d);
    EXPECT_EQ(kit.decoded.size(), kPacketBound);  // the 4194304th packet is still decoded
    EXPECT_EQ(d.error().parts(),
              (std::vector<std::string>{fmt::format("aac: decode stopped after {} frames", kPacketBound * 2),
                                        "ks error [limit]: aac: exceeded the 4194304-packet decode bound"}));
}

}  // namespace
}  // namespace ks::audio
