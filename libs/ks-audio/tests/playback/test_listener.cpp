#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ks/audio/playback/playback.hpp"

namespace ks::audio {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

std::string message_of(const KsError& e) {
    return e.parts().empty() ? "" : e.parts().front();
}

TEST(Listener, ChecksAndNormalises) {
    auto l = Listener::make({1, 2, 3}, {0, 0, 2}, {0, 3, 0});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->forward, (Vec3{0, 0, 1}));
    EXPECT_EQ(l->up, (Vec3{0, 1, 0}));

    struct Row {
        Vec3 pos, fwd, up;
        const char* message;
    };
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "listener: forward is zero"},
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, "listener: up is zero"},
        {{0, 0, 0}, {0, 0, 0}, {kNan, 0, 0}, "listener: position, forward and up must all be finite"},
        {{0, 0, 0}, {1e30f, 1e30f, 0}, {0, 1, 0}, "listener: forward is zero"},  // its length is not finite
    };
    for (const auto& r : rows) {
        auto bad = Listener::make(r.pos, r.fwd, r.up);
        ASSERT_FALSE(bad) << r.message;
        EXPECT_EQ(bad.error().kind(), ErrorKind::Schema);
        EXPECT_EQ(message_of(bad.error()), r.message);
    }
}

TEST(PositionalRule, ConstructorsCheckInTheirOwnOrder) {
    struct Row {
        Result<PositionalRule> got;
        const char* message;  // empty: accepted
    };
    const Row rows[] = {
        {PositionalRule::make(1, 5, 5, DistanceModel::Linear),
         "positional rule: max_distance must exceed ref_distance"},
        {PositionalRule::make(-1, 0, 5, DistanceModel::Linear),
         "positional rule: ref_distance must be positive and finite"},
        {PositionalRule::make(-1, 1, 5, DistanceModel::Linear),
         "positional rule: volume must be finite and non-negative"},
        {PositionalRule::make(-0.0f, 1, 5, DistanceModel::Linear), ""},
        {PositionalRule::from_cue(CueSpatial{1, 10, 70}), ""},
    };
    for (const auto& r : rows) {
        if (*r.message) {
            ASSERT_FALSE(r.got) << r.message;
            EXPECT_EQ(message_of(r.got.error()), r.message);
        } else {
            EXPECT_TRUE(r.got);
        }
    }
    auto cue = CueSpatial::make(-1, 0, 0);
    ASSERT_FALSE(cue);
    EXPECT_EQ(message_of(cue.error()), "cue spatial: volume must be finite and non-negative");
    cue = CueSpatial::make(1, 0, 5);
    EXPECT_EQ(message_of(cue.error()), "cue spatial: falloff_min must be positive and finite");
    cue = CueSpatial::make(1, 5, 5);
    EXPECT_EQ(message_of(cue.error()), "cue spatial: falloff_max must exceed falloff_min");

    EXPECT_EQ(PositionalRule::for_cue(CueSpatial{-1, 10, 70}, false), PositionalRule{});
    EXPECT_EQ(PositionalRule::for_cue(CueSpatial{0.5f, 1, 2}, true),
              (PositionalRule{10, 70, 0.5f, DistanceModel::Inverse}));
    EXPECT_EQ(PositionalRule::for_cue(CueSpatial{0.5f, 1, 2}, false),
              (PositionalRule{1, 2, 0.5f, DistanceModel::Inverse}));
}

TEST(PositionalRule, GainAndPan) {
    const Listener l = *Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const PositionalRule inverse{10, 100, 0.8f, DistanceModel::Inverse};
    const PositionalRule linear{10, 70, 1, DistanceModel::Linear};
    const PositionalRule clamped{10, 50, 1, DistanceModel::InverseClamped};
    struct Row {
        const char* name;
        PositionalRule rule;
        Vec3 at;
        float gain, pan;
    };
    const Row rows[] = {
        {"inverse at ref distance", inverse, {10, 0, 0}, 0.4f, 1.0f},
        {"inverse at the listener", inverse, {0, 0, 0}, 0.8f, 0.0f},
        {"inverse at max distance", inverse, {0, 0, -100}, 0.0f, 0.0f},
        {"linear inside ref", linear, {-5, 0, 0}, 1.0f, -1.0f},
        {"linear half way", linear, {0, 40, 0}, 0.5f, 0.0f},
        {"linear at max", linear, {0, 0, 70}, 0.0f, 0.0f},
        {"inverse clamped far", clamped, {100, 0, 0}, 0.5f, 1.0f},
        {"infinitely far", inverse, {3e38f, 3e38f, 0}, 0.0f, 0.0f},
    };
    for (const auto& r : rows) {
        const auto [gain, pan] = r.rule.gain_and_pan(l, r.at);
        EXPECT_FLOAT_EQ(gain, r.gain) << r.name;
        EXPECT_FLOAT_EQ(pan, r.pan) << r.name;
    }
}

}  // namespace
}  // namespace ks::audio
