#include <gtest/gtest.h>

#include <cmath>

#include "ks/sound/mixer/mixer.hpp"

namespace ks::sound {
namespace {

constexpr std::uint32_t kRate = 8000;

Clip mono(std::vector<std::int16_t> samples, std::uint32_t rate = kRate) {
    return *Clip::make(rate, 1, std::move(samples));
}

// A clip of `frames` frames that all read 0.5.
Clip half(std::size_t frames = 64) {
    return mono(std::vector<std::int16_t>(frames, 16384));
}

Mixer mixer(std::uint64_t max_voices = 64, MixerTuning tuning = {}) {
    return *Mixer::make(max_voices, kRate, tuning);
}

std::vector<float> render(Mixer& m, std::size_t frames) {
    std::vector<float> out(frames * 2, 9.0f);
    m.render(out);
    return out;
}

PlayRequest request(Clip clip) {
    return PlayRequest(std::move(clip));
}

PlayRequest positioned(Clip clip, Vec3 at, PositionalRule rule) {
    PlayRequest r(std::move(clip));
    r.position = at;
    r.rule = rule;
    return r;
}

Listener origin() {
    return *Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
}

TEST(Mixer, MakeChecksRateThenVoices) {
    auto bad = Mixer::make(0, 7999);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().parts(),
              std::vector<std::string>{"mixer: sample rate 7999 is outside 8000..=384000"});
    bad = Mixer::make(1025, 8000);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Schema);
    EXPECT_EQ(bad.error().parts(), std::vector<std::string>{"mixer: max_voices is outside 1..=1024"});
    EXPECT_EQ(mixer(64).flat_voice_cap(), 32u);
}

TEST(Mixer, TinyClipsRenderExactFloats) {
    const float half_power = 0.5f * 0.70710677f;
    struct Row {
        const char* name;
        PlayRequest req;
        bool listener;
        float left, right;
    };
    PlayRequest pan_right = request(half());
    pan_right.pan = 1;
    PlayRequest pan_left = request(half());
    pan_left.pan = -1;
    PlayRequest quiet = request(half());
    quiet.volume = 0.5f;
    const Row rows[] = {
        {"2D centre", request(half()), false, 0.5f, 0.5f},
        {"2D pan 1", pan_right, false, 0.0f, 0.5f},
        {"2D pan -1", pan_left, false, 0.5f, 0.0f},
        {"2D volume 0.5", quiet, false, 0.25f, 0.25f},
        {"Inverse ref 10 at 10 on the right",
         positioned(half(), {10, 0, 0}, {10, 100, 1, audio::DistanceModel::Inverse}), true, 0.0f, 0.25f},
        {"Inverse volume 0.5", positioned(half(), {10, 0, 0}, {10, 100, 0.5f, audio::DistanceModel::Inverse}),
         true, 0.0f, 0.125f},
        {"Linear 10/70 at 40 on the left",
         positioned(half(), {-40, 0, 0}, {10, 70, 1, audio::DistanceModel::Linear}), true, 0.25f, 0.0f},
        {"3D without a listener", positioned(half(), {5, 0, 0}, {1, 100, 1, audio::DistanceModel::Inverse}),
         false, half_power, half_power},
    };
    for (const auto& r : rows) {
        Mixer m = mixer();
        if (r.listener) m.set_listener(origin());
        ASSERT_TRUE(m.play(r.req)) << r.name;
        const auto out = render(m, 3);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_EQ(out[2 * j], r.left) << r.name;
            EXPECT_EQ(out[2 * j + 1], r.right) << r.name;
        }
    }
}

TEST(Mixer, DelayLoopInterpolationAndClamp) {
    {
        Mixer m = mixer();
        PlayRequest r = request(mono({8192, 16384, -8192}));
        r.delay = 2;
        r.looping = true;
        ASSERT_TRUE(m.play(r));
        const auto out = render(m, 7);
        const float want[] = {0, 0, 0.25f, 0.5f, -0.25f, 0.25f, 0.5f};  // silent, then wraps
        for (std::size_t j = 0; j < 7; ++j) EXPECT_EQ(out[2 * j], want[j]) << j;
    }
    {
        Mixer m = mixer();
        ASSERT_TRUE(
            m.play(request(mono({0, 16384}, kRate / 2))));  // half rate: every other frame interpolated
        const auto out = render(m, 4);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[2], 0.25f);
        EXPECT_EQ(out[4], 0.5f);
        EXPECT_EQ(out[6], 0.5f);  // a one-shot's last frame is its own neighbour
        EXPECT_TRUE(m.voices().empty());
    }
    {
        Mixer m = mixer();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(m.play(request(mono({24576, -24576}))));
        const auto out = render(m, 2);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[2], -1.0f);
    }
    {
        Mixer m = mixer();
        ASSERT_TRUE(m.play(request(half())));
        std::vector<float> one(1, 5.0f);
        m.render(one);
        EXPECT_EQ(one[0], 0.0f);
        EXPECT_EQ(m.clock(), 0u);  // nothing mixed, the clock stays
    }
}

TEST(Mixer, FadeWithStopEndsTheVoice) {
    Mixer m = mixer();
    auto id = m.play(request(half()));
    ASSERT_TRUE(id);
    m.add_fade(*id, 0, 4, 0.0f, true);
    const auto out = render(m, 6);
    const float want[] = {0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f};
    for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(out[2 * j], want[j]) << j;
    EXPECT_FALSE(m.is_playing(*id));
    EXPECT_TRUE(m.voices().empty());
}

TEST(Mixer, NinthFadeDropsTheOldest) {
    Mixer m = mixer();
    auto id = m.play(request(half()));
    ASSERT_TRUE(id);
    for (int i = 1; i <= 9; ++i) m.add_fade(*id, 100, 10, static_cast<float>(i), false);
    const auto& fades = m.voices().front().fades;
    ASSERT_EQ(fades.size(), 8u);
    EXPECT_EQ(fades.front().target, 2.0f);
    EXPECT_EQ(fades.back().target, 9.0f);

    MixerTuning single;
    single.max_fades_per_voice = 0;  // counts as 1
    Mixer one = mixer(64, single);
    auto v = one.play(request(half()));
    one.add_fade(*v, 0, 1, 0.5f, false);
    one.add_fade(*v, 0, 1, 0.25f, false);
    ASSERT_EQ(one.voices().front().fades.size(), 1u);
    EXPECT_EQ(one.voices().front().fades.front().target, 0.25f);
}

TEST(Mixer, OverallCapStealsTheOldestOneShot) {
    const PositionalRule rule{1, 100, 1, audio::DistanceModel::Inverse};
    Mixer m = mixer(64);
    PlayRequest loop = positioned(half(), {1, 0, 0}, rule);
    loop.looping = true;
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(m.play(loop));
    auto one_shot = m.play(positioned(half(), {1, 0, 0}, rule));
    ASSERT_TRUE(one_shot);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(m.play(loop));
    ASSERT_EQ(m.voices().size(), 64u);

    ASSERT_TRUE(m.play(loop));
    EXPECT_FALSE(m.is_playing(*one_shot));
    EXPECT_EQ(m.counters().steals, 1u);
    ASSERT_EQ(m.voices().size(), 64u);

    auto refused = m.play(loop);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(refused.error().parts(),
              std::vector<std::string>{"mixer: 64 voices playing and none can be stolen"});
    EXPECT_EQ(m.counters().refused, 1u);
}

TEST(Mixer, TwoDimensionalChannels) {
    Mixer m = mixer(64);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(m.play(request(half())));
    auto full = m.play(request(half()));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().parts(), std::vector<std::string>{"mixer: all 32 2D channels are full"});
    EXPECT_EQ(m.counters().refused, 1u);
    EXPECT_EQ(m.counters().dropped_2d, 1u);
    PlayRequest music = request(half());
    music.bus = MixBus::Stream;
    EXPECT_TRUE(m.play(music));
    EXPECT_EQ(m.voices_2d(), 32u);
}

TEST(Mixer, VoiceCapStealsTheEarliestStarted3DVoice) {
    const PositionalRule rule{1, 100, 1, audio::DistanceModel::Inverse};
    Mixer m = mixer(64);
    m.set_voice_cap(24);
    std::vector<VoiceId> ids;
    for (int i = 0; i < 24; ++i) {
        PlayRequest r = positioned(half(), {1, 0, 0}, rule);
        r.delay = i == 5 ? 0 : 100;
        ids.push_back(*m.play(r));
    }
    ASSERT_TRUE(m.play(positioned(half(), {1, 0, 0}, rule)));
    EXPECT_EQ(m.counters().steals_3d, 1u);
    EXPECT_FALSE(m.is_playing(ids[5]));
    EXPECT_TRUE(m.is_playing(ids[0]));
    EXPECT_EQ(m.voices_3d(), 24u);

    Mixer empty = mixer(64);
    empty.set_voice_cap(0);
    auto refused = empty.play(positioned(half(), {1, 0, 0}, rule));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().parts(), std::vector<std::string>{"mixer: the 3D pool is empty but full"});
}

TEST(Mixer, DistanceGateAndOwners) {
    Mixer m = mixer();
    m.set_listener(origin());
    const PositionalRule rule{1, 50, 1, audio::DistanceModel::Inverse};
    EXPECT_EQ(*m.play(positioned(half(), {60, 0, 0}, rule)), kDroppedVoice);
    EXPECT_EQ(m.counters().gate_far, 1u);
    PositionalRule ungated = rule;
    ungated.max_distance = 0;
    EXPECT_NE(*m.play(positioned(half(), {60, 0, 0}, ungated)), kDroppedVoice);

    PlayRequest far = positioned(half(), {20, 0, 0}, rule);
    far.owner = 7;
    const VoiceId first = *m.play(far);
    PlayRequest equal = far;
    EXPECT_EQ(*m.play(equal), kDroppedVoice);
    EXPECT_EQ(m.counters().suppressed, 1u);
    PlayRequest near = positioned(half(), {10, 0, 0}, rule);
    near.owner = 7;
    const VoiceId second = *m.play(near);
    EXPECT_NE(second, kDroppedVoice);
    EXPECT_FALSE(m.is_playing(first));
    EXPECT_TRUE(m.is_playing(second));
}

TEST(Mixer, BusVolumeReachesNewVoicesAndMasterReachesAll) {
    Mixer m = mixer();
    const VoiceId before = *m.play(request(half()));
    m.set_bus_volume(MixBus::Sfx, 0.5f);
    const VoiceId after = *m.play(request(half()));
    EXPECT_EQ(m.voices()[0].target_left, 1.0f);
    EXPECT_EQ(m.voices()[1].target_left, 0.5f);
    m.set_master_volume(0.5f);
    EXPECT_EQ(m.voices()[0].target_left, 0.5f);
    EXPECT_EQ(m.voices()[1].target_left, 0.25f);
    m.stop(before);
    EXPECT_FALSE(m.is_playing(before));
    EXPECT_TRUE(m.is_playing(after));
    m.set_bus_volume(MixBus::Stream, -3.0f);
    EXPECT_EQ(m.stream_chain().global, 0.0f);
    EXPECT_EQ(m.stream_gain(), 0.0f);
}

TEST(Mixer, TinySmoothingTimeDoesNotOvershoot) {
    MixerTuning instant;
    instant.smooth_seconds = 0.0f;
    Mixer m = mixer(64, instant);
    ASSERT_TRUE(m.play(request(half(4000))));
    m.set_master_volume(0.5f);
    const auto out = render(m, 8);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(out[2 * j], 0.25f) << j;
}

}  // namespace
}  // namespace ks::sound
