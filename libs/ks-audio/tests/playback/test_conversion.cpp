#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ks/audio/playback/conversion.hpp"
#include "ks/testsupport/disk_audio.hpp"

namespace ks::audio::playback {
namespace {

DecodedAudio decoded_source(std::uint32_t rate, std::uint16_t channels,
                            const std::vector<std::int16_t>& samples,
                            std::optional<std::uint64_t> declared = std::nullopt) {
    DecodedAudio d;
    d.pcm.resize(samples.size() * 2);
    std::memcpy(d.pcm.data(), samples.data(), d.pcm.size());
    d.sample_rate = rate;
    d.channels = channels;
    d.frames = declared.value_or(samples.size() / channels);
    d.kind = AudioKind::Wav;
    return d;
}

PlaybackTarget target(std::uint32_t rate, std::uint16_t channels) {
    PlaybackTarget t;
    t.sample_rate = rate;
    t.channels = channels;
    return t;
}

TEST(PlaybackConversion, ToSampleRoundsHalfAwayAndSaturates) {
    const std::pair<double, std::int16_t> rows[] = {
        {0.5, 1},         {-0.5, -1},     {1.49, 1}, {32766.6, 32767}, {40000, 32767},
        {-32768, -32768}, {-1e9, -32768}, {NAN, 0},  {INFINITY, 0},    {-2.5, -3},
    };
    for (auto [in, out] : rows) EXPECT_EQ(to_sample(in), out) << in;
}

TEST(PlaybackConversion, MapsChannels) {
    auto mono = prepare(decoded_source(44100, 2, {3, -4, 100, 200}), target(44100, 1));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->samples, (std::vector<std::int16_t>{0, 150}));
    EXPECT_TRUE(mono->remixed);
    EXPECT_FALSE(mono->resampled);
    EXPECT_EQ(mono->output_frames, 2u);

    auto quad = prepare(decoded_source(44100, 1, {7, -9}), target(44100, 4));
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->samples, (std::vector<std::int16_t>{7, 7, 0, 0, -9, -9, 0, 0}));

    // Channels beyond the second are not heard.
    auto pair = prepare(decoded_source(44100, 3, {1, 2, 3, 4, 5, 6}), target(44100, 2));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->samples, (std::vector<std::int16_t>{1, 2, 4, 5}));
}

TEST(PlaybackConversion, ResamplingDoublesTheFramesAndRepeatsTheLastFrame) {
    auto up = prepare(decoded_source(22050, 1, {0, 100, 200, 300}), target(44100, 1));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->resampled);
    EXPECT_EQ(up->output_frames, 8u);
    EXPECT_EQ(up->samples, (std::vector<std::int16_t>{0, 50, 100, 150, 200, 250, 300, 300}));
    EXPECT_EQ(up->source_sample_rate, 22050u);
    EXPECT_EQ(up->output_sample_rate, 44100u);
}

TEST(PlaybackConversion, RefusesBadFormatsTargetFirst) {
    struct Row {
        std::uint32_t target_rate;
        std::uint16_t target_channels;
        std::uint32_t source_rate;
        std::string error;
    };
    const Row rows[] = {
        {0, 2, 0, "output format: sample rate 0 is outside 1..=384000"},
        {48000, 33, 48000, "output format: 33 channels is outside 1..=32"},
        {48000, 2, 400000, "output format: sample rate 400000 is outside 1..=384000"},
    };
    for (const Row& row : rows) {
        auto p =
            prepare(decoded_source(row.source_rate, 1, {1, 2}), target(row.target_rate, row.target_channels));
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind(), ErrorKind::Limit);
        EXPECT_EQ(p.error().parts(), std::vector<std::string>{row.error});
    }
}

// A 32-channel output multiplies the frames it builds by 32; the bound counts those samples.
TEST(PlaybackConversion, TheBoundCountsTheSamplesToBuild) {
    std::vector<std::int16_t> frames(8'388'609, 1);  // 2^23 + 1 mono frames
    auto wide = prepare(decoded_source(48000, 1, frames), target(48000, 32));
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(wide.error().parts(),
              std::vector<std::string>{"audio: 268435488 samples exceed the 268435456 bound"});

    auto stretched = prepare(decoded_source(1, 1, std::vector<std::int16_t>(100, 1)), target(384000, 32));
    ASSERT_FALSE(stretched);
    EXPECT_EQ(
        stretched.error().parts(),
        std::vector<std::string>{"audio: resample would build 1228800000 samples, over the 268435456 bound"});
}

TEST(PlaybackConversion, PositionNeedsAListener) {
    PlaybackTarget t = target(44100, 2);
    t.position = Vec3{10, 0, 0};
    auto alone = prepare(decoded_source(44100, 2, {1000, 1000}), t);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->spatialized);
    EXPECT_EQ(alone->gain, 1.0f);
    EXPECT_EQ(alone->pan, 0.0f);
    EXPECT_EQ(alone->samples, (std::vector<std::int16_t>{1000, 1000}));

    t.listener = *Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    t.rule = *PositionalRule::make(1.0f, 1.0f, 100.0f, DistanceModel::Inverse);
    auto heard = prepare(decoded_source(44100, 2, {1000, 1000}), t);
    ASSERT_TRUE(heard);
    EXPECT_TRUE(heard->spatialized);
    const auto [gain, pan] = t.rule.gain_and_pan(*t.listener, *t.position);
    EXPECT_EQ(heard->gain, gain);
    EXPECT_EQ(heard->pan, pan);
    const float wl = std::sqrt(std::max(1.0f - pan, 0.0f) * 0.5f) * gain;
    const float wr = std::sqrt(std::max(1.0f + pan, 0.0f) * 0.5f) * gain;
    EXPECT_EQ(heard->samples, (std::vector<std::int16_t>{to_sample(1000.0f * wl), to_sample(1000.0f * wr)}));
    EXPECT_NE(heard->samples[0], heard->samples[1]);
}

TEST(PlaybackConversion, ALengthMismatchIsConvertedAllTheSame) {
    auto p = prepare(decoded_source(44100, 1, {5, 6, 7}, 10), target(44100, 1));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->length_mismatch);
    EXPECT_EQ(p->declared_frames, 10u);
    EXPECT_EQ(p->samples, (std::vector<std::int16_t>{5, 6, 7}));
}

TEST(PlaybackConversion, OpenOutputReportsTheOpenersText) {
    ks::testsupport::NoAudioDriver none;
    OutputOpen opened = open_output(48000, 2);
    EXPECT_EQ(opened.output, nullptr);
    EXPECT_TRUE(opened.error.starts_with("SDL audio: ")) << opened.error;
}

}  // namespace
}  // namespace ks::audio::playback
