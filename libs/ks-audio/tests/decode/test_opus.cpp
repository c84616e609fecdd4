#include <gtest/gtest.h>

#include "ks/audio/decode/opus.hpp"
#include "ks/testsupport/audio.hpp"

namespace ks::audio {
namespace {

namespace ts = ks::testsupport;

ByteBuf opus_file(ts::OpusSpec spec, std::uint64_t frames) {
    return ts::ogg_opus(spec, ts::chirp(48000, spec.channels, frames));
}

// An OpusSpec from its defaults with some fields changed.
ts::OpusSpec spec(std::optional<std::int64_t> final_granule, bool eos = true, bool tags = true,
                  std::uint16_t pre_skip = 312, std::uint16_t channels = 2) {
    ts::OpusSpec s;
    s.final_granule = final_granule;
    s.eos = eos;
    s.tags = tags;
    s.pre_skip = pre_skip;
    s.channels = channels;
    return s;
}

TEST(OpusDecodeAll, PreSkipAndFinalGranuleTrim) {
    struct Row {
        const char* name;
        ts::OpusSpec spec;
        std::uint64_t frames;  // of signal, padded to whole 960-frame packets
        std::uint64_t want;
    };
    const Row rows[] = {
        {"pre-skip 312, final granule 312 + 48000", spec(312 + 48000), 48960, 48000},
        {"no end-of-stream packet: no end trim", spec(312 + 100, false), 9600, 9600 - 312},
        {"a second packet that is not OpusTags is audio", spec(std::nullopt, false, false), 9600, 9600 - 312},
        {"final granule below the pre-skip", spec(100), 9600, 0},
        {"mono", spec(std::nullopt, true, true, 0, 1), 4800, 4800},
    };
    for (const auto& r : rows) {
        auto d = opus::decode_all(opus_file(r.spec, r.frames));
        ASSERT_TRUE(d) << r.name << ": " << d.error().to_string();
        EXPECT_EQ(d->frames, r.want) << r.name;
        EXPECT_EQ(d->pcm.size(), r.want * r.spec.channels * 2) << r.name;
        EXPECT_EQ(d->sample_rate, 48000u);
        EXPECT_EQ(d->channels, r.spec.channels);
        EXPECT_EQ(d->kind, AudioKind::Opus);
    }
}

TEST(OpusDecodeAll, Refusals) {
    ts::OpusSpec six_spec;
    six_spec.head_channels = 6;
    ByteBuf six = opus_file(six_spec, 960);
    auto d = opus::decode_all(six);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(d.error().parts(),
              std::vector<std::string>{"opus: 6 channels (the game's audio is mono or stereo)"});

    // A payload that is no Ogg stream at all, and an Ogg stream whose first packet is no head.
    d = opus::decode_all(ByteBuf{'O', 'g', 'g', 'S'});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().parts(), std::vector<std::string>{"opus: empty ogg stream"});
    const ByteBuf vorbis = ts::ogg_vorbis(8000, 1, ts::chirp(8000, 1, 800));
    d = opus::decode_all(vorbis);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().parts(), std::vector<std::string>{"opus: the first packet is not an OpusHead"});
}

TEST(OpusDecodeAll, ClipBoundRefusesWhatTheLastGranuleAnnounces) {
    // One real packet, but a last granule that announces 100,000,000 stereo frames.
    const ByteBuf announced = opus_file(spec(312 + 100'000'000), 960);
    auto d = opus::decode_all(announced, kClipBound);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(d.error().parts(),
              std::vector<std::string>{"clip: 200000000 samples exceed the maximum of 134217728"});
    EXPECT_TRUE(opus::decode_all(announced));  // without the bound it decodes what is there

    // A last granule that announces little does not hide the samples decoded past the bound.
    const ByteBuf understated = opus_file(spec(312, false), 9600);
    d = opus::decode_all(understated, DecodeBound{5000});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().parts(), std::vector<std::string>{"clip: 5760 samples exceed the maximum of 5000"});
}

TEST(OpusStream, ChunksDropThePreSkipAndEndAtTheGranule) {
    const std::uint64_t valid = 24460;  // the granule end lies inside the last packet
    const ByteBuf file = opus_file(spec(3840 + valid, true, true, 3840), 28800);
    auto s = OpusStream::open(file);
    ASSERT_TRUE(s) << s.error().to_string();
    auto none = s->read_chunk(0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    std::uint64_t total = 0;
    std::vector<std::uint64_t> sizes;
    for (;;) {
        auto chunk = s->read_chunk(960);
        ASSERT_TRUE(chunk) << chunk.error().to_string();
        if (!*chunk) break;
        EXPECT_EQ((*chunk)->channels, 2u);
        EXPECT_EQ((*chunk)->sample_rate, 48000u);
        sizes.push_back((*chunk)->frames);
        total += (*chunk)->frames;
    }
    EXPECT_EQ(total, valid);
    ASSERT_GE(sizes.size(), 2u);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], 960u);
        EXPECT_LE(sizes[i], 960u + 5760u);
    }
    EXPECT_EQ(sizes.back(), valid % 960);
    auto after = s->read_chunk(960);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);  // exhausted stays exhausted

    // The whole decode agrees with the chunks.
    auto whole = opus::decode_all(file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->frames, valid);
}

}  // namespace
}  // namespace ks::audio
