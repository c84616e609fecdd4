// World frames on the software GPU: the stand-in world against its goldens and its counts, the
// mirror view's cache, the drawn-node answer, and the frame block a frame writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/capture/picture.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/gpu.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

std::unique_ptr<Renderer> build(const gpu::Gpu& g, const Scene& scene) {
    auto r = Renderer::create(g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : nullptr;
}

// Compares a capture with its golden (`KS_REGENERATE_GOLDENS=1` rewrites the golden instead).
void expect_golden(const RgbaPicture& picture, const std::string& name) {
    const auto path = std::filesystem::path(KS_RENDER_TEST_DATA) / "renderer" / "golden" / name;
    if (std::getenv("KS_REGENERATE_GOLDENS")) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(picture::write_png(path, picture).has_value());
        GTEST_SKIP() << "golden rewritten: " << path;
    }
    std::uint32_t w = 0, h = 0;
    const auto golden = ts::read_png(ts::read_file(path), w, h);
    ASSERT_EQ(w, picture.width) << name;
    ASSERT_EQ(h, picture.height) << name;
    ASSERT_EQ(golden.size(), picture.rgba.size()) << name;
    int worst = 0;
    for (std::size_t i = 0; i < golden.size(); ++i)
        worst = std::max(worst, std::abs(int(golden[i]) - int(picture.rgba[i])));
    EXPECT_LE(worst, 2) << "largest channel difference to " << name;
}

// Draws the stand-in world twice at 320 x 180 and checks the pictures and the counts.
void stand_in_frames(const gpu::Gpu& g, const std::string& golden, bool deck) {
    // The day time starts a light map bake; the first frame waits for it.
    switches::publish("HALVENDOR_SYNC_SWEEP", "1");
    const Scene scene = ts::stand_in_world();
    auto r = build(g, scene);
    ASSERT_TRUE(r);
    r->set_day_time(10.0f / 24.0f);
    auto first = r->capture(g.device, g.queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    const FrameStats one = r->frame_stats();
    auto second = r->capture(g.device, g.queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(second.has_value()) << second.error().to_string();
    const FrameStats two = r->frame_stats();
    EXPECT_EQ(first->rgba, second->rgba) << "two frames of one scene differ";

    // 40 boxes and 2 figures in view; the terrain's 64 tiles in one run; the sky, the terrain,
    // one draw a box mesh (5) and one for both figures; with multisampling the cloud deck.
    EXPECT_EQ(one.main_nodes, 42u);
    EXPECT_EQ(one.terrain_tiles, 64u);
    EXPECT_EQ(one.draw_calls, deck ? 9u : 8u);
    EXPECT_EQ(one.main_triangles, 64u * 64u * 2u + 42u * 12u);
    EXPECT_EQ(one.still_map_redrawn, 1u);
    EXPECT_EQ(one.shadow_casters, 42u);
    EXPECT_EQ(two.still_map_redrawn, 0u) << "the same sun box keeps the still map";
    EXPECT_EQ(two.shadow_casters, 2u) << "only the figures are drawn into the shadows again";
    EXPECT_EQ(two.draw_calls, one.draw_calls);
    expect_golden(*first, golden);
}

TEST_F(GpuTest, StandInWorldMatchesItsGoldenWithoutMultisampling) {
    switches::publish("HALVENDOR_MSAA", "off");
    stand_in_frames(g(), "stand_in_320x180.png", false);
    switches::publish("HALVENDOR_MSAA", std::nullopt);
}

TEST_F(GpuTest, SilhouettesDrawBeforeTheTerrainAndTakeTheirOwnInstances) {
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    const std::uint64_t figure = scene.nodes.size() - 1;
    std::vector<std::uint8_t> hidden(scene.nodes.size(), 0);
    const Silhouette entries[] = {{figure, 3}, {figure - 1, 1}};
    r->set_silhouettes(entries);
    Scene with_hidden = scene;
    with_hidden.hidden = hidden;
    with_hidden.hidden[figure - 1] = 1;  // hidden: no instance, no draw
    ASSERT_TRUE(r->capture(g().device, g().queue, with_hidden, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    const FrameStats stats = r->frame_stats();
    EXPECT_EQ(stats.main_nodes, 41u);
    EXPECT_EQ(stats.draw_calls, 8u + 1u + (r->sample_count >= 2 ? 1u : 0u))
        << "one silhouette draw of the figure's one part (and the cloud deck with multisampling)";
    EXPECT_EQ(stats.main_triangles, 64u * 64u * 2u + 41u * 12u) << "silhouettes add no triangles";
    const auto& lists = r->frame_lists();
    EXPECT_EQ(lists.instances.size(), lists.silhouette_first + 1u);
    EXPECT_EQ(lists.instances.back().params[3], 3.0f);
}

TEST_F(GpuTest, TheDayTimeBakesTheLightMapOnceUntilTheTimeStateIsForgotten) {
    switches::publish("HALVENDOR_SYNC_SWEEP", "1");
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->light_map_bake_in_flight());
    r->set_day_time(0.4f);
    EXPECT_TRUE(r->light_map_bake_in_flight()) << "nothing is baked yet";
    r->set_day_time(0.45f);  // a second request while one is in flight starts none
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 18, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(r->light_map_bake_in_flight());
    EXPECT_EQ(r->baked_light_map(), (std::pair<bool, float>{true, 60.0f}));
    r->set_day_time(0.5f);
    EXPECT_FALSE(r->light_map_bake_in_flight()) << "the sun angle has not moved";
    r->forget_time_state();
    EXPECT_FALSE(r->baked_light_map().first);
    r->set_day_time(0.5f);
    EXPECT_TRUE(r->light_map_bake_in_flight()) << "forgotten: the same sun bakes again";
    r->forget_time_state();
    EXPECT_FALSE(r->light_map_bake_in_flight()) << "the bake in flight is dropped";
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 18, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(r->baked_light_map().first) << "a dropped bake is never taken";
}

TEST_F(GpuTest, WeatherEventsTheClockAndTheSummary) {
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    r->start_clock(100);
    EXPECT_EQ(r->weather_state.last_step, 10.0f) << "the clock steps the weather";
    const std::string before = r->weather_summary();
    EXPECT_EQ(before.rfind("kind clear, rain 0.000, snow 0.000, deck 8% at 143 u, wind 6.00 u/s", 0), 0u)
        << before;
    EXPECT_NE(before.find("climate Temperate (snow palette 0.000), tiles Temperate"), std::string::npos);
    EXPECT_NE(before.find("modern true, precipitation true"), std::string::npos) << before;

    r->set_weather(Weather::kRain, 0);
    EXPECT_EQ(r->weather_event_kind, Weather::kRain);
    EXPECT_EQ(r->weather_event_end, 10.0f + 3600.0f) << "duration 0 holds for hold_seconds";
    EXPECT_EQ(r->weather_state.current, Weather::kRain);
    EXPECT_EQ(r->weather_state.previous, Weather::kClear);
    r->advance_clock(300, false);  // 20 s: past the 12 s blend
    EXPECT_EQ(r->weather_summary().rfind("kind rain, rain 0.750", 0), 0u) << r->weather_summary();

    // The blend of two kinds' light sets is the scene's own record while the scene carries one.
    r->set_day_time(0.4f);
    EXPECT_EQ(r->light, *scene.light);
    r->weather_dimming = 1;
    r->set_day_time(0.4f);
    EXPECT_FLOAT_EQ(r->light.values[6], scene.light->values[6] * 0.65f);
}

TEST_F(GpuTest, RainFallsInTheMainPassOnAFixedClock) {
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->precipitation);
    auto clear = r->capture(g().device, g().queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(clear.has_value());
    const FrameStats dry = r->frame_stats();
    EXPECT_EQ(precipitation::draw_counters().ranges, 0u) << "no rain, no snow";

    r->start_clock(100);
    r->set_weather(Weather::kRain, 0);
    r->advance_clock(300, false);  // rain 0.75
    r->overrides.fixed_clock = 1;
    r->overrides.clock_seconds = 7300.5f;
    auto wet = r->capture(g().device, g().queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(wet.has_value()) << wet.error().to_string();
    const FrameStats rain = r->frame_stats();
    // Near, mid, far and splash layers at full quality.
    EXPECT_EQ(precipitation::draw_counters().ranges, 4u);
    EXPECT_EQ(precipitation::draw_counters().instances, 27648u);
    EXPECT_EQ(rain.draw_calls, dry.draw_calls + 4);
    EXPECT_EQ(rain.main_triangles, dry.main_triangles + 2u * 27648u);
    EXPECT_EQ(precipitation::published_animation_time(), 100.5f);
    EXPECT_NE(wet->rgba, clear->rgba) << "the rain shows";

    r->precipitation_on = false;
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(precipitation::draw_counters().ranges, 0u) << "the switch off draws nothing";
    EXPECT_EQ(r->frame_stats().draw_calls, dry.draw_calls);

    r->precipitation_on = true;
    r->has_light = false;
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(precipitation::draw_counters().instances, 0u) << "no light record, no rain";
}

TEST_F(GpuTest, ChangedFaceSlotsAreUploadedOnceAndNumberTheFiguresInstances) {
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    const std::size_t figure = scene.nodes.size() - 1;
    ASSERT_EQ(scene.nodes[figure].kind, 2);
    {
        std::lock_guard lock(r->face_slot_lock);
        r->face_slots.slots[scene.nodes[figure].model] = 3;
        r->face_slots.records[3].fill(9);
        r->face_slots.changed = true;
    }
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 18, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(r->face_slots.changed) << "the records went to the GPU";
    const auto& lists = r->frame_lists();
    ASSERT_LT(figure, lists.instance_index.size());
    const std::uint32_t at = lists.instance_index[figure];
    ASSERT_LT(at, lists.instances.size());
    EXPECT_EQ(lists.instances[at].params[3], 4.0f) << "a figure (1) with face slot 3";
    const std::uint32_t box = lists.instance_index[1];
    ASSERT_LT(box, lists.instances.size());
    EXPECT_EQ(lists.instances[box].params[3], 0.0f);
}

TEST_F(GpuTest, AShadowLevelChangeRedrawsTheStillMapOnce) {
    const Scene scene = ts::stand_in_world();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    std::vector<std::uint32_t> redrawn;
    for (std::uint8_t level : {2, 2, 1, 1, 2}) {
        set_shadow_level(level);
        ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 18, gpu::TextureFormat::Rgba8UnormSrgb));
        redrawn.push_back(r->frame_stats().still_map_redrawn);
    }
    set_shadow_level(2);
    EXPECT_EQ(redrawn, (std::vector<std::uint32_t>{1, 0, 1, 0, 1}));
    // A moved still caster makes the map stale.
    std::vector<Mat4> moved = r->node_transforms;
    moved[1][12] += 1;
    r->set_node_transforms(moved);
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 18, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r->frame_stats().still_map_redrawn, 1u);
}

TEST_F(GpuTest, StandInWorldMatchesItsGoldenWithFourSamples) {
    {
        auto probe = build(g(), Scene::empty());
        ASSERT_TRUE(probe);
        if (probe->sample_count != 4) GTEST_SKIP() << "the adapter does not offer 4 samples";
    }
    stand_in_frames(g(), "stand_in_320x180_msaa4.png", true);
}

// Ambient occlusion and bloom on change nothing of the 8-bit stand-in pictures (the stand-in
// object shader reads no occlusion; bloom needs an HDR target), at either sample count.
TEST_F(GpuTest, StandInWorldKeepsItsGoldensWithOcclusionAndBloomOn) {
    set_ao_enabled(true);
    set_bloom_enabled(true);
    switches::publish("HALVENDOR_MSAA", "off");
    stand_in_frames(g(), "stand_in_320x180.png", false);
    switches::publish("HALVENDOR_MSAA", std::nullopt);
    bool four = false;
    {
        auto probe = build(g(), Scene::empty());
        four = probe && probe->sample_count == 4;
    }
    if (four) stand_in_frames(g(), "stand_in_320x180_msaa4.png", true);
    set_ao_enabled(false);
    set_bloom_enabled(false);
}

// The capture scene (64-cell terrain, 40 objects, the pond, one figure in a leaning pose) at
// 10:00, twice at 320 x 180: identical bytes, and the golden of its sample count.
void capture_frames(const gpu::Gpu& g, const std::string& golden) {
    switches::publish("HALVENDOR_SYNC_SWEEP", "1");
    const Scene scene = ts::capture_world();
    auto r = build(g, scene);
    ASSERT_TRUE(r);
    r->water_search = [](const MirrorQuery&) { return std::optional<float>(2.58f); };
    r->water_field = WaterField{};
    r->water_field->boxes = {{35, 2.5f, 35, 55, 2.58f, 55}};
    // The figure's pose: its vertices leant along x with height.
    std::uint64_t figure = 0;
    for (const auto& node : scene.nodes)
        if (node.kind == static_cast<std::uint8_t>(NodeKind::Figure)) figure = node.model;
    std::vector<ObjectVertex> posed = scene.models[figure]->vertices;
    for (auto& v : posed) v.position[0] += 0.4f * v.position[1];
    r->update_skinned_node(g.queue, {posed, std::nullopt, FaceChange::Keep, {}, figure, 0});
    r->set_day_time(10.0f / 24.0f);
    auto first = r->capture(g.device, g.queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    auto second = r->capture(g.device, g.queue, scene, 320, 180, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(second.has_value()) << second.error().to_string();
    EXPECT_EQ(first->rgba, second->rgba) << "two captures of one scene differ";
    expect_golden(*first, golden);
}

TEST_F(GpuTest, TheCaptureSceneMatchesItsGoldensAtOneAndFourSamples) {
    bool four = false;
    {
        auto probe = build(g(), Scene::empty());
        four = probe && probe->sample_count == 4;
    }
    for (const bool extras : {false, true}) {
        set_ao_enabled(extras);
        set_bloom_enabled(extras);
        switches::publish("HALVENDOR_MSAA", "off");
        capture_frames(g(), "capture_320x180.png");
        switches::publish("HALVENDOR_MSAA", std::nullopt);
        if (four) capture_frames(g(), "capture_320x180_msaa4.png");
    }
    set_ao_enabled(false);
    set_bloom_enabled(false);
}

TEST_F(GpuTest, FrameBlockWithoutLightRecord) {
    Scene scene = Scene::empty();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    set_ao_enabled(true);
    const std::uint32_t capacity = r->instance_capacity;
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 1280, 720, gpu::TextureFormat::Rgba8UnormSrgb));
    set_ao_enabled(false);
    const FrameBlock& b = r->last_block;
    EXPECT_EQ(r->instance_capacity, capacity) << "no nodes: the instance buffer stays";
    EXPECT_TRUE(r->frame_lists().instances.empty());
    EXPECT_EQ(b.sun_dir, (Vec4{0, 1, 0, 0}));
    EXPECT_EQ(b.ambient[3], 1.0f);
    EXPECT_EQ(b.directed[3], 1.0f);
    EXPECT_EQ(b.terrain2[3], 1.0f);
    EXPECT_EQ(b.post, (Vec4{1, 1.0f / 1280, 1.0f / 720, 0.8f}));
    EXPECT_EQ(b.cloud_deck, (Vec4{}));
    EXPECT_EQ(b.cloud_sun[3], 0.0f);
    // No terrain: side 1, repeat 1, no light map; the far fade 1000000; no sky angle.
    EXPECT_EQ(b.terrain, (Vec4{1, 1, 0, 1.0f / static_cast<float>(r->shadow_side)}));
    EXPECT_EQ(b.terrain2[0], 1.0f);
    EXPECT_EQ(b.ground[3], 1000000.0f);
    EXPECT_EQ(b.classic[3], 1.5707964f);
    EXPECT_EQ(b.drift, (Vec4{}));
}

TEST_F(GpuTest, MirrorViewSearchesOncePerCamera) {
    auto r = build(g(), Scene::empty());
    ASSERT_TRUE(r);
    int searches = 0;
    r->water_search = [&](const MirrorQuery&) -> std::optional<float> {
        ++searches;
        return 2.58f;
    };
    Camera c;
    c.eye = {3, 10, 4};
    c.target = {3, 0, 20};
    const MirrorView m = r->mirror_view(c, 16.0f / 9.0f);
    ASSERT_TRUE(m.valid);
    EXPECT_NEAR(m.eye[1], -4.84f, 1e-5f);
    EXPECT_EQ(m.eye[0], 3.0f);
    EXPECT_EQ(m.eye[2], 4.0f);
    r->mirror_view(c, 16.0f / 9.0f);
    EXPECT_EQ(searches, 1);
    r->mirror_view(c, std::nextafter(16.0f / 9.0f, 2.0f));
    EXPECT_EQ(searches, 2) << "an aspect one unit in the last place away searches again";
    c.up[0] = std::nextafter(0.0f, 1.0f);
    r->mirror_view(c, std::nextafter(16.0f / 9.0f, 2.0f));
    EXPECT_EQ(searches, 3);
    switches::publish("HALVENDOR_NO_MIRROR_CACHE", "");
    r->mirror_view(c, 1.5f);
    r->mirror_view(c, 1.5f);
    switches::publish("HALVENDOR_NO_MIRROR_CACHE", std::nullopt);
    EXPECT_EQ(searches, 5) << "without the cache every call searches";
    r->mirror_view(c, 1.5f);
    EXPECT_EQ(searches, 6) << "and the entry it left says 'no entry'";
    // A point below the plane falls behind the near clip of the mirrored camera.
    const Vec4 below = mat4_transform(m.view_proj, {3, 2.0f, 20, 1});
    EXPECT_LT(below[2], 0.0f);
    r->water_search = [&](const MirrorQuery&) -> std::optional<float> { return std::nullopt; };
    c.eye[0] = 4;
    EXPECT_FALSE(r->mirror_view(c, 1).valid);
}

TEST_F(GpuTest, DrawnNodesAndSilhouettes) {
    ts::SceneBuilder b;
    const auto mat = b.material(std::nullopt);
    const auto box = b.box_mesh("box", {2, 2, 2}, mat);
    b.node(box, NodeKind::Figure, mat4_translation({0, 0, 30}));   // 0: past far 20, before 40
    b.node(box, NodeKind::Figure, mat4_translation({0, 0, 520}));  // 1: out of view, in the sun box
    b.node(box, NodeKind::Object, mat4_translation({0, 0, 30}));   // 2: not a figure
    b.node(box, NodeKind::Figure, kDegenerate);                    // 3: zero scale
    b.node(box, NodeKind::Figure, mat4_translation({0, 0, 45}));   // 4: past far 40
    Scene scene = b.take();
    scene.light = SceneLight{};
    scene.light->values[1] = 1;
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    Camera c;
    c.eye = {0, 0, 0};
    c.target = {0, 0, 10};
    c.near = 10;
    c.far = 20;
    r->set_camera(c);
    r->frame_shadow_distance = 500;  // the sun box around (0, 0, 500)
    EXPECT_EQ(r->drawn_nodes(scene, 64, 0), (std::vector<std::uint8_t>{1, 1, 0, 0, 0}))
        << "far 20 is raised to 40; height 0 uses aspect 1";
    const Silhouette named[] = {{2, 3}, {17, 1}};
    r->set_silhouettes(named);
    const auto* held = r->silhouettes().data();
    r->set_silhouettes(named);
    EXPECT_EQ(r->silhouettes().data(), held) << "the same list is kept";
    EXPECT_EQ(r->drawn_nodes(scene, 64, 64), (std::vector<std::uint8_t>{1, 1, 1, 0, 0}));
}

}  // namespace
}  // namespace ks::render
