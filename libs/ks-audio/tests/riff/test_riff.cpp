#include <gtest/gtest.h>

#include "ks/audio/decode/decode.hpp"
#include "ks/audio/riff/riff.hpp"
#include "ks/testsupport/audio.hpp"

namespace ks::audio::riff {
namespace {

namespace ts = ks::testsupport;

TEST(RiffParse, CanonicalFileWithAnEmptyDataChunk) {
    const ByteBuf file = ts::riff_wave({{"fmt ", ts::wav_fmt(1, 2, 44100, 16)}, {"data", {}}});
    ASSERT_EQ(file.size(), 44u);
    auto info = parse(file);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->chunks.size(), 2u);
    EXPECT_EQ(info->data_offset, 44u);
    EXPECT_EQ(info->data_len, 0u);
    EXPECT_EQ(info->sample_rate, 44100u);
    EXPECT_EQ(info->channels, 2u);
    EXPECT_EQ(info->byte_rate, 176400u);
    EXPECT_EQ(info->block_align, 4u);
    EXPECT_EQ(info->bits_per_sample, 16u);
    EXPECT_EQ(info->riff_size, 36u);

    auto d = decode_payload(file);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->frames, 0u);
    EXPECT_EQ(d->kind, AudioKind::Wav);
}

TEST(RiffParse, WalkSkipsOddChunksWithTheirPadByte) {
    ByteBuf list(25, 'x');
    const ByteBuf file =
        ts::riff_wave({{"LIST", list}, {"fmt ", ts::wav_fmt(1, 1, 8000, 8)}, {"data", {1, 2, 3, 4}}});
    auto info = parse(file);
    ASSERT_TRUE(info) << info.error().to_string();
    ASSERT_EQ(info->chunks.size(), 3u);
    EXPECT_EQ(info->chunks[0].id, fourcc("LIST"));
    EXPECT_EQ(info->chunks[1].body_offset - 8, 12u + 34u);
    EXPECT_EQ(info->data_len, 4u);
}

TEST(RiffParse, DataChunkLongerThanTheFileIsCut) {
    const ByteBuf file = ts::riff_wave({{"fmt ", ts::wav_fmt(1, 1, 8000, 16)},
                                        {"data", ts::pcm16_bytes(std::vector<std::int16_t>{1, -2, 3})}});
    ByteBuf lying = file;
    lying[40] = 0xFF, lying[41] = 0xFF;  // the data chunk declares 65535 bytes
    auto info = parse(lying);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->data_size, 65535u);
    EXPECT_EQ(info->data_len, 6u);
    auto d = decode_payload(lying);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->samples_i16(), (std::vector<std::int16_t>{1, -2, 3}));
}

TEST(RiffParse, Refusals) {
    const auto fmt16 = ts::wav_fmt(1, 1, 8000, 16);
    struct Row {
        const char* name;
        ByteBuf file;
        std::string message;
    };
    ByteBuf not_wave = ts::riff_wave({});
    not_wave[11] = 'X';
    ByteBuf not_riff = ts::riff_wave({});
    not_riff[0] = 'X';
    const Row rows[] = {
        {"11 bytes", ByteBuf(11, 'R'), "wav: shorter than a RIFF header"},
        {"no RIFF", not_riff, "wav: no 'RIFF' signature"},
        {"not WAVE", not_wave, "wav: 'RIFF' form is not 'WAVE'"},
        {"fmt after an empty data chunk", ts::riff_wave({{"data", {}}, {"fmt ", fmt16}}),
         "wav: no 'fmt ' chunk"},
        {"fmt of 14 bytes", ts::riff_wave({{"fmt ", ts::wav_fmt(1, 1, 8000, 16, 14)}, {"data", {}}}),
         "wav: 'fmt ' chunk is shorter than the 16-byte PCM header"},
        {"PCM with 0 bits", ts::riff_wave({{"fmt ", ts::wav_fmt(1, 1, 8000, 0)}, {"data", {}}}),
         "wav: 'fmt ' chunk declares a zero dimension"},
        {"zero channels", ts::riff_wave({{"fmt ", ts::wav_fmt(1, 0, 8000, 16)}, {"data", {}}}),
         "wav: 'fmt ' chunk declares a zero dimension"},
        {"no data", ts::riff_wave({{"fmt ", fmt16}}), "wav: no 'data' chunk"},
    };
    for (const auto& r : rows) {
        auto info = parse(r.file);
        ASSERT_FALSE(info) << r.name;
        EXPECT_EQ(info.error().kind(), ErrorKind::Parse) << r.name;
        EXPECT_EQ(info.error().parts(), std::vector<std::string>{r.message}) << r.name;
    }
    EXPECT_TRUE(parse(ts::riff_wave({{"fmt ", ts::wav_fmt(0x0055, 1, 8000, 0)}, {"data", {}}})));
}

TEST(RiffParse, UnknownFormatTagIsRefusedByName) {
    const ByteBuf file = ts::riff_wave({{"fmt ", ts::wav_fmt(0x0050, 2, 44100, 16)}, {"data", {0, 0, 0, 0}}});
    auto d = decode_payload(file);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(d.error().parts(),
              std::vector<std::string>{
                  "wav: format tag 0x0050 is not one the decoder reads (PCM, ADPCM, float, A/mu-law, MP3)"});
}

}  // namespace
}  // namespace ks::audio::riff
