#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "ks/sound/device/device.hpp"
#include "ks/testsupport/alloc_count.hpp"

namespace ks::sound {
namespace {

std::shared_ptr<SharedMixer> render_mixer(std::uint32_t rate) {
    return std::make_shared<SharedMixer>(*Mixer::make(64, rate));
}

// A stereo 2D voice whose left channel reads l and right channel r, looping.
void play_pair(Mixer& mixer, std::int16_t l, std::int16_t r, float volume = 1.0f) {
    PlayRequest request(*Clip::make(mixer.sample_rate(), 2, std::vector<std::int16_t>{l, r, l, r}));
    request.looping = true;
    request.volume = volume;
    ASSERT_TRUE(mixer.play(std::move(request)));
}

// The stereo pairs a mixer like the device's renders for `frames` frames.
std::vector<float> reference_pairs(std::uint32_t rate, std::int16_t l, std::int16_t r, std::size_t frames) {
    Mixer m = *Mixer::make(64, rate);
    play_pair(m, l, r);
    std::vector<float> out(frames * 2);
    m.render(out);
    return out;
}

TEST(RenderState, SpreadsThePairOverTheDeviceChannels) {
    struct Row {
        std::uint16_t channels;
        SpeakerType speaker;
        // Channel value from (L, R); 'h' is (L + R) / 2, '0' silence.
        const char* layout;
    };
    const Row rows[] = {
        {1, SpeakerType::TwoSpeakers, "h"},         {2, SpeakerType::Headphones, "LR"},
        {6, SpeakerType::TwoSpeakers, "LR0000"},    {8, SpeakerType::Surround, "LRh0LR00"},
        {8, SpeakerType::FourSpeakers, "LRLR0000"},
    };
    const std::vector<float> pairs = reference_pairs(8000, 16384, 4096, 3);
    for (const Row& row : rows) {
        auto mixer = render_mixer(8000);
        play_pair(mixer->mixer, 16384, 4096);
        mixer->mixer.set_speaker_type(row.speaker);
        RenderState state(mixer, std::make_shared<OutputStats>(), row.channels, 8000, 8000);
        EXPECT_FALSE(state.resampling());
        std::vector<float> out(3 * row.channels, 9.0f);
        state.render_f32(out);
        for (std::size_t f = 0; f < 3; ++f) {
            const float l = pairs[2 * f], r = pairs[2 * f + 1];
            for (std::size_t c = 0; c < row.channels; ++c) {
                const char k = row.layout[c];
                const float want = k == 'L' ? l : k == 'R' ? r : k == 'h' ? (l + r) * 0.5f : 0.0f;
                EXPECT_EQ(out[f * row.channels + c], want) << row.channels << " channels, channel " << c + 1;
            }
        }
    }
}

TEST(RenderState, ConvertsToTheDeviceFormat) {
    auto silent = render_mixer(8000);
    RenderState quiet(silent, std::make_shared<OutputStats>(), 2, 8000, 8000);
    std::vector<std::uint16_t> u16(6, 1);
    quiet.render_u16(u16);
    EXPECT_EQ(u16, std::vector<std::uint16_t>(6, 0x8000));

    // Volume 2 drives the mix to the clamp: exactly 1.0 and -1.0.
    auto loud = render_mixer(8000);
    play_pair(loud->mixer, 32767, -32768, 2.0f);
    RenderState state(loud, std::make_shared<OutputStats>(), 2, 8000, 8000);
    std::vector<std::int16_t> i16(4);
    state.render_i16(i16);
    EXPECT_EQ(i16, (std::vector<std::int16_t>{32767, -32768, 32767, -32768}));
    state.render_u16(u16);
    EXPECT_EQ(u16[0], 65535);
    EXPECT_EQ(u16[1], 0);
}

TEST(RenderState, CountsRequestsAndWritesATrailingPartialFrameSilent) {
    auto mixer = render_mixer(8000);
    play_pair(mixer->mixer, 16384, 16384);
    auto stats = std::make_shared<OutputStats>();
    RenderState state(mixer, stats, 2, 8000, 8000);
    std::vector<std::int16_t> out(7, 9);
    state.render_i16(out);
    state.render_i16(out);
    const OutputStatsSnapshot s = snapshot(*stats);
    EXPECT_EQ(s.callbacks_started, 2u);
    EXPECT_EQ(s.frames, 6u);
    EXPECT_EQ(out[5], 16384);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(mixer->mixer.clock(), 6u);
}

// A clip rising by one step a frame at 44100 Hz heard on a 48000 Hz device: output frame m reads
// the source at m × 0.91875, whatever the requests' lengths.
TEST(RenderState, ResamplesAndCarriesThePositionAcrossRequests) {
    std::vector<std::int16_t> ramp(4000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
    auto mixer = render_mixer(44100);
    ASSERT_TRUE(mixer->mixer.play(PlayRequest(*Clip::make(44100, 1, ramp))));
    RenderState state(mixer, std::make_shared<OutputStats>(), 2, 44100, 48000, 512);
    ASSERT_TRUE(state.resampling());
    EXPECT_EQ(state.step(), 0.91875);

    std::vector<float> out;
    std::vector<float> request(480 * 2);
    state.render_f32(request);
    // floor(480 × 0.91875 + 0) + 2 source frames rendered; the whole ones read are consumed.
    EXPECT_EQ(mixer->mixer.clock(), 443u);
    EXPECT_GE(state.position(), 0.0);
    EXPECT_LT(state.position(), 1.0);
    EXPECT_EQ(state.source_frames() + static_cast<std::size_t>(441 - (state.position() > 0.5 ? 1 : 0)), 443u);
    out.insert(out.end(), request.begin(), request.end());
    // Longer than the 512 frames the buffers were sized for: served in pieces.
    request.assign(1300 * 2, 9.0f);
    state.render_f32(request);
    out.insert(out.end(), request.begin(), request.end());

    for (std::size_t m = 0; m < out.size() / 2; ++m) {
        const float want = static_cast<float>(static_cast<double>(m) * 0.91875 / 32768.0);
        ASSERT_NEAR(out[2 * m], want, 2e-6) << "frame " << m;
        ASSERT_EQ(out[2 * m], out[2 * m + 1]);
    }
}

TEST(RenderState, TheCallbackNeverAllocates) {
    auto direct_mixer = render_mixer(48000);
    play_pair(direct_mixer->mixer, 1000, 2000);
    RenderState direct(direct_mixer, std::make_shared<OutputStats>(), 8, 48000, 48000, 1024);
    auto resampling_mixer = render_mixer(44100);
    play_pair(resampling_mixer->mixer, 1000, 2000);
    RenderState resampling(resampling_mixer, std::make_shared<OutputStats>(), 2, 44100, 48000, 1024);
    std::vector<float> wide(5000 * 8);
    std::vector<std::int16_t> pairs(3000 * 2 + 1);
    const std::uint64_t before = ks::testsupport::thread_allocations();
    for (int i = 0; i < 4; ++i) {
        direct.render_f32(wide);
        resampling.render_i16(pairs);
    }
    EXPECT_EQ(ks::testsupport::thread_allocations(), before);
    EXPECT_NE(pairs[100], 0);
    EXPECT_NE(wide[8 * 100], 0.0f);
}

TEST(RenderState, AStoppedStreamKeepsItsErrorText) {
    OutputStats stats;
    std::atomic<bool> failed{false};
    device::on_stream_error(stats, failed, "first");
    device::on_stream_error(stats, failed, "device unplugged");
    EXPECT_TRUE(failed.load());
    EXPECT_EQ(snapshot(stats).last_error, "device unplugged");
    EXPECT_EQ(device::describe("Speakers", 48000, 2, SampleFormat::F32), "Speakers, 48000 Hz, 2 ch, F32");
}

}  // namespace
}  // namespace ks::sound
