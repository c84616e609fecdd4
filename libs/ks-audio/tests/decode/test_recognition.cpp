#include <gtest/gtest.h>

#include <algorithm>

#include "ks/audio/decode/decode.hpp"
#include "ks/audio/decode/opus.hpp"
#include "ks/testsupport/audio.hpp"

namespace ks::audio {
namespace {

namespace ts = ks::testsupport;

ByteBuf text_bytes(std::string_view s) {
    return ByteBuf(s.begin(), s.end());
}

TEST(AudioSniff, RecognitionByContent) {
    const auto tone = ts::chirp(44100, 2, 4410);
    ByteBuf vorbis = ts::ogg_vorbis(44100, 2, tone);
    ASSERT_GT(vorbis.size(), 600u);
    ByteBuf vorbis_511(vorbis.begin(), vorbis.begin() + 511);
    ByteBuf vorbis_512(vorbis.begin(), vorbis.begin() + 512);
    const ByteBuf two_mp3_frames = [] {
        ByteBuf out(834, 0);
        for (int i : {0, 417}) out[i] = 0xFF, out[i + 1] = 0xFB, out[i + 2] = 0x90, out[i + 3] = 0x64;
        return out;
    }();

    struct Row {
        const char* name;
        ByteBuf payload;
        AudioKind want;
    };
    const Row rows[] = {
        {"RIFF, size, WAV (11 bytes)", text_bytes("RIFF\x04\0\0\0WAV"), AudioKind::Unknown},
        {"RIFF, size, WAVE", text_bytes(std::string_view("RIFF\x04\0\0\0WAVE", 12)), AudioKind::Wav},
        {"OggS and four other bytes", text_bytes("OggSabcd"), AudioKind::Unknown},
        {"Ogg Vorbis, 512 bytes", vorbis_512, AudioKind::Vorbis},
        {"Ogg Vorbis, 511 bytes", vorbis_511, AudioKind::Unknown},
        {"fLaC", text_bytes("fLaC"), AudioKind::Flac},
        {"ADTS sync FF F1", {0xFF, 0xF1}, AudioKind::Aac},
        {"ADTS sync FF F9 (MPEG-2 id)", {0xFF, 0xF9}, AudioKind::Aac},
        {"MPEG-1 Layer III sync FF FB alone", {0xFF, 0xFB}, AudioKind::Unknown},
        {"two MPEG frames without a tag", two_mp3_frames, AudioKind::Mp3},
        {"ID3v2 header alone", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, AudioKind::Mp3},
        {"ID3 with major version 5", {'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0}, AudioKind::Unknown},
        {"empty", {}, AudioKind::Unknown},
    };
    for (const auto& r : rows) EXPECT_EQ(sniff(r.payload), r.want) << r.name;
}

TEST(AudioSniff, OpusHeadMustLieInTheFirst400Bytes) {
    for (std::size_t at : {28u, 392u, 393u}) {
        ByteBuf payload(std::max<std::size_t>(400, at + 8), 0);
        std::copy_n("OggS", 4, payload.begin());
        std::copy_n("OpusHead", 8, payload.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(opus::is_ogg_opus(payload), at <= 392) << at;
        EXPECT_EQ(sniff(payload) == AudioKind::Opus, at <= 392) << at;
    }
    ByteBuf at_28(36, 0);
    std::copy_n("OggS", 4, at_28.begin());
    std::copy_n("OpusHead", 8, at_28.begin() + 28);
    EXPECT_TRUE(opus::is_ogg_opus(at_28));
    at_28.pop_back();
    EXPECT_FALSE(opus::is_ogg_opus(at_28));
}

TEST(AudioDecodePayload, RefusalsNameWhatWasSeen) {
    struct Row {
        const char* name;
        ByteBuf payload;
        std::vector<std::string> lines;
    };
    const std::string neither = "audio: payload is neither RIFF/WAVE nor a leading ID3v2 tag or MPEG frame";
    const Row rows[] = {
        {"empty", {}, {neither, "first bytes: "}},
        {"20 zero bytes",
         ByteBuf(20, 0),
         {neither, "first bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}},
        {"ID3v2 without a frame",
         {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 'x', 'y'},
         {"mp3: no confirmed MPEG frame in the payload"}},
    };
    for (const auto& r : rows) {
        auto d = decode_payload(r.payload);
        ASSERT_FALSE(d) << r.name;
        EXPECT_EQ(d.error().kind(), ErrorKind::Parse) << r.name;
        EXPECT_EQ(d.error().parts(), r.lines) << r.name;
    }
    EXPECT_EQ(first_bytes_hex(text_bytes("OggS")), "4f 67 67 53");

    auto aac = decode_aac(text_bytes("OggS"));
    ASSERT_FALSE(aac);
    EXPECT_EQ(aac.error().parts(),
              (std::vector<std::string>{"aac: the payload does not start with an ADTS sync word",
                                        "first bytes: 4f 67 67 53"}));
}

TEST(DecodedAudio, SamplesAreLittleEndianPairs) {
    DecodedAudio d;
    d.pcm = {0x00, 0x80, 0xFF, 0x7F, 0x01};
    EXPECT_EQ(d.samples_i16(), (std::vector<std::int16_t>{-32768, 32767}));
    d.pcm = {0x01};
    EXPECT_TRUE(d.samples_i16().empty());
    EXPECT_EQ(kind_name(AudioKind::Vorbis), "vorbis");
}

}  // namespace
}  // namespace ks::audio
