// The water mirror: its size, its window over the water boxes, its log line, and the mirror
// pass of a frame over a water box on the software GPU.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/scene.hpp"

namespace ks::render {
namespace {

TEST(MirrorSize, GuardScaleAndTheHalfSizeSwitch) {
    EXPECT_EQ(mirror_size(1920, 1080, 1.15f, 3, false), (std::pair<std::uint32_t, std::uint32_t>{736, 414}));
    EXPECT_EQ(mirror_size(1920, 1080, 1.15f, 1, true), (std::pair<std::uint32_t, std::uint32_t>{1104, 621}));
    EXPECT_EQ(mirror_size(1920, 1080, 1.15f, 3, true), (std::pair<std::uint32_t, std::uint32_t>{736, 414}))
        << "the half-size switch halves only a scale of 1";
    EXPECT_EQ(mirror_size(1920, 1080, 2.0f, 1, false), (std::pair<std::uint32_t, std::uint32_t>{3840, 2160}));
    EXPECT_EQ(mirror_size(0, 1, 1.15f, 4, false), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

struct WindowCase {
    Camera camera{{50, 20, -30}, {50, 0, 50}, {0, 1, 0}, 55, 1, 5000};
    Mat4 view_proj() const { return camera_view_projection(camera, 16.0f / 9.0f); }
};

TEST(MirrorWindow, WaterOnScreenFarAwayOrAroundTheEye) {
    const WindowCase c;
    const auto [w, h] = mirror_size(1280, 720, 1.15f, 1, false);
    WaterField field;
    // A lake ahead: a scissor rectangle inside the target.
    field.boxes = {{40, 0, 30, 60, 2.58f, 45}};
    const MirrorWindow lake = mirror_window(c.camera.eye, c.view_proj(), 1.15f, w, h, field, {1, 1, 1, 1}, false, false);
    ASSERT_EQ(lake.kind, MirrorWindow::Kind::Rect);
    EXPECT_GT(lake.width, 8u);
    EXPECT_LT(lake.width, w);
    EXPECT_LE(lake.x + lake.width, w);
    EXPECT_LE(lake.y + lake.height, h);
    EXPECT_EQ(mirror_log_line(lake, w, h).rfind("[mirror] rect ", 0), 0u);
    // Farther than 2200 (in view), or behind the camera: no water on screen.
    field.boxes = {{40, 0, 2400, 60, 2.58f, 2450}, {40, 0, -300, 60, 2.58f, -250}};
    const MirrorWindow far = mirror_window(c.camera.eye, c.view_proj(), 1.15f, w, h, field, {1, 1, 1, 1}, true, false);
    EXPECT_EQ(far.kind, MirrorWindow::Kind::Skip);
    EXPECT_EQ(mirror_log_line(far, w, h), "[mirror] skipped (no water in view)\n");
    // The eye within 3 + the margin of a box: the whole target, whatever the other boxes.
    field.boxes.push_back({45, 0, -35, 55, 17, -31});
    EXPECT_EQ(mirror_window(c.camera.eye, c.view_proj(), 1.15f, w, h, field, {1, 1, 1, 1}, false, false).kind,
              MirrorWindow::Kind::Whole);
    EXPECT_EQ(mirror_log_line({}, w, h), "[mirror] whole 1472x828\n");
}

TEST(MirrorWindow, HiddenWaterIsLeftOutOnlyWithOcclusionOn) {
    const WindowCase c;
    WaterField field;
    field.side = 100;
    field.ground.assign(100 * 100, 0.0f);
    // A ridge across the view between the eye and the lake.
    for (std::uint32_t z = 5; z < 8; ++z)
        for (std::uint32_t x = 0; x < 100; ++x) field.ground[z * 100 + x] = 60;
    field.boxes = {{40, 0, 30, 60, 2.58f, 45}};
    EXPECT_TRUE(water_box_occluded(field, c.camera.eye, field.boxes[0]));
    const auto [w, h] = mirror_size(1280, 720, 1.15f, 1, false);
    EXPECT_EQ(mirror_window(c.camera.eye, c.view_proj(), 1.15f, w, h, field, {1, 1, 1, 1}, false, true).kind,
              MirrorWindow::Kind::Skip);
    EXPECT_NE(mirror_window(c.camera.eye, c.view_proj(), 1.15f, w, h, field, {1, 1, 1, 1}, false, false).kind,
              MirrorWindow::Kind::Skip);
    field.ground.assign(100 * 100, 0.0f);
    EXPECT_FALSE(water_box_occluded(field, c.camera.eye, field.boxes[0]));
}

// The stand-in world with a pond: a water part over the map, the water search answering its
// plane and a water field with its box.
Scene pond_world() {
    Scene scene = testsupport::stand_in_world();
    testsupport::add_pond(scene);
    scene.camera.eye = {45, 12, 0};
    scene.camera.target = {45, 2, 45};
    return scene;
}

TEST_F(GpuTest, AFrameOverWaterDrawsTheMirrorOnlyWhereTheWaterShows) {
    const Scene scene = pond_world();
    auto made = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(made);
    Renderer& r = **made;
    r.water_search = [](const MirrorQuery&) { return std::optional<float>(2.58f); };
    r.water_field = WaterField{};
    r.water_field->boxes = {{35, 2.5f, 35, 55, 2.58f, 55}};
    ASSERT_TRUE(r.capture(g().device, g().queue, scene, 160, 90, gpu::TextureFormat::Rgba8UnormSrgb));
    FrameStats stats = r.frame_stats();
    EXPECT_EQ(stats.mirror_drawn, 1u);
    EXPECT_GT(stats.mirror_draw_calls, 2u) << "the sky, the terrain and the boxes in the mirror";
    const auto [w, h] = mirror_size(160, 90, mirror_guard(), mirror_scale(), half_mirror());
    EXPECT_EQ(r.mirror_targets(), (std::array<std::uint64_t, 3>{w, h, 1}));
    ASSERT_TRUE(r.capture(g().device, g().queue, scene, 160, 90, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r.mirror_targets()[2], 1u) << "the same size keeps the targets";
    ASSERT_TRUE(r.capture(g().device, g().queue, scene, 96, 54, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r.mirror_targets()[2], 2u) << "a new size makes them anew";

    // The only water box far away: no mirror, the targets kept as they are.
    r.water_field->boxes = {{35, 2.5f, 3000, 55, 2.58f, 3020}};
    ASSERT_TRUE(r.capture(g().device, g().queue, scene, 160, 90, gpu::TextureFormat::Rgba8UnormSrgb));
    stats = r.frame_stats();
    EXPECT_EQ(stats.mirror_drawn, 0u);
    EXPECT_EQ(stats.mirror_draw_calls, 0u);
    EXPECT_EQ(r.mirror_targets()[2], 2u);
}

TEST_F(GpuTest, WaterInViewSplitsMultisampledFramesIntoTwoPasses) {
    const Scene scene = pond_world();
    switches::publish("HALVENDOR_MSAA", "off");
    auto single = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    switches::publish("HALVENDOR_MSAA", std::nullopt);
    auto multi = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(single && multi);
    ASSERT_TRUE((*single)->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE((*single)->two_pass_frame()) << "one sample: no scene copy, no second pass";
    if ((*multi)->sample_count < 2) GTEST_SKIP() << "no multisampling";
    ASSERT_TRUE((*multi)->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_TRUE((*multi)->two_pass_frame());
    const Scene dry = testsupport::stand_in_world();
    auto without = Renderer::create(g(), dry, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(without);
    ASSERT_TRUE((*without)->capture(g().device, g().queue, dry, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE((*without)->two_pass_frame()) << "no water: one pass";
}

}  // namespace
}  // namespace ks::render
