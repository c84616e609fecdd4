#include <gtest/gtest.h>

#include "ks/sound/clip/clip.hpp"
#include "ks/testsupport/audio.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;

TEST(Clip, SampleBoundIsInclusive) {
    auto at_bound = Clip::make(8000, 2, std::vector<std::int16_t>(Clip::kMaxSamples));
    ASSERT_TRUE(at_bound);
    EXPECT_EQ(at_bound->frames(), Clip::kMaxSamples / 2);
    auto over = Clip::make(8000, 2, std::vector<std::int16_t>(Clip::kMaxSamples + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(over.error().parts(),
              std::vector<std::string>{"clip: 134217729 samples exceed the maximum of 134217728"});
}

TEST(Clip, ChecksInOrder) {
    struct Row {
        std::uint32_t rate;
        std::uint16_t channels;
        ErrorKind kind;
        const char* message;
    };
    const Row rows[] = {
        {0, 3, ErrorKind::Schema, "clip: sample rate is zero"},
        {8000, 3, ErrorKind::Unsupported, "clip: 3 channels (mono and stereo only)"},
        {8000, 0, ErrorKind::Unsupported, "clip: 0 channels (mono and stereo only)"},
    };
    for (const auto& r : rows) {
        auto c = Clip::make(r.rate, r.channels, {1, 2, 3});
        ASSERT_FALSE(c) << r.message;
        EXPECT_EQ(c.error().kind(), r.kind);
        EXPECT_EQ(c.error().parts(), std::vector<std::string>{r.message});
    }
}

TEST(Clip, FromDecodedKeepsWholeFramesAndSharesSamples) {
    audio::DecodedAudio d;
    d.sample_rate = 22050;
    d.channels = 2;
    d.pcm = {1, 0, 2, 0, 3, 0};  // three samples: the last, half a frame, is dropped
    auto c = Clip::from_decoded(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(std::vector<std::int16_t>(c->samples().begin(), c->samples().end()),
              (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(c->frames(), 1u);
    const Clip copy = *c;
    EXPECT_EQ(copy.samples().data(), c->samples().data());
    EXPECT_EQ(c->use_count(), 2);

    d.pcm = {7};
    auto empty = Clip::from_decoded(d);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frames(), 0u);
}

TEST(Clip, DecodeRefusesWhatAFileAnnouncesBeforeDecodingIt) {
    // One packet of sound whose last page announces 70,000,000 stereo frames: 140,000,000 samples.
    ts::OpusSpec spec;
    spec.final_granule = 312 + 70'000'000;
    const ByteBuf file = ts::ogg_opus(spec, ts::chirp(48000, 2, 960));
    auto c = Clip::decode(file);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(c.error().parts(),
              std::vector<std::string>{"clip: 140000000 samples exceed the maximum of 134217728"});

    auto ok = Clip::decode(ts::pcm16_wav(8000, 1, ts::chirp(8000, 1, 800)));
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(ok->frames(), 800u);
}

}  // namespace
}  // namespace ks::sound
