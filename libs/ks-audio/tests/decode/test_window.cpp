#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ks/audio/decode/window.hpp"

namespace ks::audio {
namespace {

DecodedAudio silence(std::uint64_t frames, std::uint16_t channels = 2, std::uint32_t rate = 44100) {
    DecodedAudio d;
    d.pcm.assign(frames * channels * 2, 0);
    d.frames = frames;
    d.channels = channels;
    d.sample_rate = rate;
    return d;
}

TEST(AudioWindow, CutsTheDurationAfterTheFrontDelay) {
    DecodedAudio src = silence(1024 + 441);
    for (std::uint64_t f = 0; f < src.frames; ++f) src.pcm[f * 4] = static_cast<std::uint8_t>(f);
    auto w = cut_aac_window(src, 0.01);
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_EQ(w->tail_frames, 0u);
    EXPECT_EQ(w->audio.frames, 441u);
    EXPECT_EQ(w->audio.pcm.front(), static_cast<std::uint8_t>(1024));

    auto tiny = cut_aac_window(silence(1024 + 1), 0.0000114);  // 0.503 frames round up to 1
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->wanted_frames, 1u);
}

TEST(AudioWindow, RefusalsCarryTheNumbers) {
    DecodedAudio odd = silence(10);
    odd.pcm.push_back(0);
    DecodedAudio no_rate = silence(10);
    no_rate.sample_rate = 0;
    struct Row {
        const char* name;
        DecodedAudio src;
        double duration;
        ErrorKind kind;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"one frame short",
         silence(1024 + 440),
         0.01,
         ErrorKind::Schema,
         {"aac: the stream is shorter than the container's duration",
          "container wants 441 frames at 44100 Hz; the stream decoded 1464 (1024 front delay + 441 wanted)"}},
        {"fewer frames than the delay",
         silence(500),
         0.01,
         ErrorKind::Schema,
         {"aac: the stream is shorter than the container's duration",
          "container wants 441 frames at 44100 Hz; the stream decoded 500 (500 front delay + 441 wanted)"}},
        {"rounds to no frame",
         silence(2000),
         0.00001,
         ErrorKind::Limit,
         {"aac: 0.00001 s at 44100 Hz is not a usable sample count"}},
        {"NaN",
         silence(2000),
         std::nan(""),
         ErrorKind::Schema,
         {"aac: the container duration NaN s is not a positive finite number"}},
        {"negative",
         silence(2000),
         -1.5,
         ErrorKind::Schema,
         {"aac: the container duration -1.5 s is not a positive finite number"}},
        {"infinite",
         silence(2000),
         std::numeric_limits<double>::infinity(),
         ErrorKind::Schema,
         {"aac: the container duration inf s is not a positive finite number"}},
        {"odd PCM length",
         odd,
         0.0001,
         ErrorKind::Schema,
         {"aac: the decoder's frame count and its PCM length disagree",
          "10 frames x 2 channel(s) x 2 bytes is not 41 bytes"}},
        {"no rate",
         no_rate,
         1.0,
         ErrorKind::Schema,
         {"aac: the decoded cue has no sample rate or no channels"}},
    };
    for (const auto& r : rows) {
        auto w = cut_aac_window(r.src, r.duration);
        ASSERT_FALSE(w) << r.name;
        EXPECT_EQ(w.error().kind(), r.kind) << r.name;
        EXPECT_EQ(w.error().parts(), r.lines) << r.name;
    }
    EXPECT_EQ(duration_text(10.0), "10");
    EXPECT_EQ(duration_text(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace ks::audio
