#include <gtest/gtest.h>

#include <cmath>

#include "ks/render/renderer/frame_values.hpp"
#include "ks/render/switches/switches.hpp"

namespace ks::render {
namespace {

Camera camera_at(Vec3 eye, Vec3 target, float near = 0.4f, float far = 30000.0f) {
    Camera c;
    c.eye = eye;
    c.target = target;
    c.near = near;
    c.far = far;
    return c;
}

SceneLight fogged(std::array<float, 5> curve) {
    SceneLight l;
    l.fog_switch = 1;
    l.fog = curve;
    return l;
}

TEST(FrameView, CameraDistanceBasisFadeAndSunBox) {
    // Eye on the target: D0 45, forward (0, 0, 1), the box radius 8 x ceil(72 / 8) + 8.
    const auto same = settle_frame_view(camera_at({3, 4, 5}, {3, 4, 5}), {}, {}, 0, 640, 480);
    EXPECT_EQ(same.camera_distance, 45.0f);
    EXPECT_EQ(same.forward, (Vec3{0, 0, 1}));
    EXPECT_EQ(same.box_radius, 80.0f);
    EXPECT_EQ(same.box_focus, (Vec3{3, 49, 5}));  // the box looks along +y when forward is unusable
    EXPECT_TRUE(std::isinf(same.reach));
    EXPECT_EQ(same.camera.far, 30000.0f);
    // Fade factor: 0.9 up to 10 units, 0.75 from 50, linear between.
    const std::pair<float, float> fades[] = {{8, 0.9f}, {10, 0.9f}, {30, 0.825f}, {50, 0.75f}, {90, 0.75f}};
    for (const auto& [d, fade] : fades) {
        const auto v = settle_frame_view(camera_at({0, 0, 0}, {0, 0, d}), {}, {}, 0, 1, 1);
        EXPECT_NEAR(v.camera_fade, fade, 1e-6f) << d;
    }
    // A height of 0 takes the aspect ratio 1.
    EXPECT_EQ(settle_frame_view(camera_at({0, 0, 0}, {0, 0, 9}), {}, {}, 0, 640, 0).aspect, 1.0f);
}

TEST(FrameView, FogReachAndFarPlane) {
    // c <= e with e > 0: the end is 3000, so R = Df + 3000.
    EXPECT_EQ(fog_reach({10, 20, 30, 40, 50}, 45), 3045.0f);
    // c > e: end = d + max(e, 0) x (d - b) / (c - e) = 40 + 5 x 20 / 25 = 44.
    EXPECT_EQ(fog_reach({10, 20, 30, 40, 5}, 0), 44.0f);
    // A first value above 3000 is held at 3000 (the bounds are never crossed).
    EXPECT_EQ(fog_reach({5000, 20, 30, 40, 5}, 7), 3007.0f);
    // The far plane: max(near x 4, min(far, R x 1.02)); near 10 with far 20 gives 40.
    const auto near_held = settle_frame_view(camera_at({0, 0, 0}, {0, 0, 20}, 10, 20),
                                             fogged({10, 20, 30, 40, 50}), {}, 0, 4, 3);
    EXPECT_EQ(near_held.camera.far, 40.0f);
    const auto limited =
        settle_frame_view(camera_at({0, 0, 0}, {0, 0, 20}), fogged({10, 20, 30, 40, 5}), {}, 0, 4, 3);
    EXPECT_EQ(limited.fog_distance, 20.0f);
    EXPECT_FLOAT_EQ(limited.camera.far, (20.0f + 44.0f) * 1.02f);
    // The fog distance override counts when finite and not negative.
    FrameOverrides o;
    o.fog_distance_set = 1;
    o.fog_distance = 100;
    EXPECT_EQ(settle_frame_view(camera_at({0, 0, 0}, {0, 0, 20}), fogged({10, 20, 30, 40, 5}), o, 0, 4, 3)
                  .fog_distance,
              100.0f);
    o.fog_distance = -1;
    EXPECT_EQ(settle_frame_view(camera_at({0, 0, 0}, {0, 0, 20}), fogged({10, 20, 30, 40, 5}), o, 0, 4, 3)
                  .fog_distance,
              20.0f);
}

TEST(FrameView, FixedClock) {
    FrameOverrides o;
    o.fixed_clock = 1;
    o.clock_seconds = 7300.5f;
    EXPECT_EQ(settle_frame_view({}, {}, o, 3, 1, 1).clock, 7300.5f);
    o.clock_seconds = NAN;
    EXPECT_EQ(settle_frame_view({}, {}, o, 3, 1, 1).clock, 3.0f);
}

TEST(FrameBlockValues, UnlitFrameAndThePostRow) {
    SceneLight light;  // unlit: the record's values are not used for the sun
    light.values[0] = 0.3f;
    light.values[17] = 0.05f;
    const auto view = settle_frame_view(camera_at({0, 10, 0}, {0, 0, 30}), light, {}, 3601.5f, 1280, 720);
    FrameBlock block;
    set_ao_enabled(true);
    fill_frame_block(block, view, light, false, false, 1280, 720);
    EXPECT_EQ(block.sun_dir, (Vec4{0, 1, 0, 0}));
    EXPECT_EQ(block.ambient[3], 1.0f);
    EXPECT_EQ(block.directed[3], 1.0f);
    EXPECT_EQ(block.terrain2[3], 1.0f);
    EXPECT_FLOAT_EQ(block.eye[3], 1.5f);
    EXPECT_EQ(block.fog_colour, (Vec4{0.05f, 0, 0, 0}));
    EXPECT_EQ(block.fog_a, (Vec4{}));
    EXPECT_EQ(block.exposure, (Vec4{2, 1, 1, 1}));
    EXPECT_EQ(block.post, (Vec4{1, 1.0f / 1280, 1.0f / 720, 0.8f}));
    set_ao_enabled(false);
    fill_frame_block(block, view, light, false, false, 1280, 720);
    EXPECT_EQ(block.post, (Vec4{}));
    // Height 0: sky_misc.z uses the aspect ratio 1, post uses 1 / max(side, 1).
    set_ao_enabled(true);
    const auto flat = settle_frame_view(camera_at({0, 10, 0}, {0, 0, 30}), light, {}, 0, 640, 0);
    fill_frame_block(block, flat, light, false, false, 640, 0);
    EXPECT_EQ(block.sky_misc[2], block.sky_misc[3]);
    EXPECT_EQ(block.post[2], 1.0f);
    set_ao_enabled(false);
}

TEST(FrameBlockValues, LitFogAndExponents) {
    SceneLight light = fogged({10, 20, 30, 40, 5});
    light.values[1] = 2;  // the sun straight up, not yet of unit length
    const auto view = settle_frame_view(camera_at({0, 0, 0}, {0, 0, 20}), light, {}, 0, 4, 3);
    FrameBlock block;
    fill_frame_block(block, view, light, true, true, 4, 3);
    EXPECT_EQ(block.sun_dir, (Vec4{0, 1, 0, 1}));
    EXPECT_EQ(block.ambient[3], 2.2f);  // the Classic light
    EXPECT_EQ(block.fog_a, (Vec4{30, 40, 30, 60}));
    EXPECT_EQ(block.fog_b[0], 5.0f);
    EXPECT_EQ(block.fog_colour[3], 1.0f);
    EXPECT_EQ(block.cam_forward[3], 20.0f);
}

}  // namespace
}  // namespace ks::render
