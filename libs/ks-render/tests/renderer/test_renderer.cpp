#include <gtest/gtest.h>

#include <filesystem>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/capture/capture_entry.hpp"
#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/child_process.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

std::unique_ptr<Renderer> build(const gpu::Gpu& g, const Scene& scene, bool defer = false,
                                const Renderer* previous = nullptr) {
    auto r = Renderer::create(g, scene, gpu::TextureFormat::Rgba8UnormSrgb, previous, {}, defer);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : nullptr;
}

ts::ChildRun run_tool(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    auto env = ts::software_gpu_environment();
    for (auto& [k, v] : extra) env[k] = v;
    auto run = ts::run_with_environment(KS_RENDER_GPU_PATH, args, env);
    EXPECT_EQ(run.err.find("ks-render: validation: "), std::string::npos) << run.err;
    return run;
}

bool software_gpu() {
    return ts::pin_software_gpu().available;
}

// A scene of `nodes` boxes sharing one textured material.
Scene boxes(std::size_t nodes) {
    ts::SceneBuilder b;
    const auto mat = b.material(b.solid_texture("crate", 4, 4, {180, 120, 60, 255}));
    const auto mesh = b.box_mesh("box", {1, 1, 1}, mat);
    for (std::size_t i = 0; i < nodes; ++i) b.node(mesh, NodeKind::Object);
    return b.take();
}

TEST_F(GpuTest, EmptyBootSceneBuildsTheSmallestRenderer) {
    const Scene scene = Scene::empty();
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->shadow_side, 1u);
    EXPECT_EQ(r->shadow_maps[1].texture.size().width, 1u);
    EXPECT_FALSE(r->godrays);
    EXPECT_FALSE(r->clouds);
    EXPECT_EQ(r->instance_capacity, 32u);
    EXPECT_EQ(r->instance_buffer.size(), 2560u);
    EXPECT_FALSE(r->terrain.has_value());
    EXPECT_TRUE(r->ground_fill_jobs.empty());
    EXPECT_EQ(r->material_pipelines.size(), 44u);
    EXPECT_EQ(r->terrain_fingerprint, 0xf9f3a14eu);
}

TEST_F(GpuTest, InstanceCapacityFollowsTheNodeCount) {
    for (const auto& [nodes, capacity] :
         {std::pair<std::size_t, std::uint32_t>{16, 32}, {17, 64}, {33, 128}}) {
        auto r = build(g(), boxes(nodes));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->instance_capacity, capacity) << nodes << " nodes";
        EXPECT_EQ(r->instance_buffer.size(), 80ull * capacity);
    }
}

TEST_F(GpuTest, AlphaToCoverageOnlyOnTheOpaqueVariantsOfMultisampledTargets) {
    auto r4 = build(g(), Scene::empty());
    ASSERT_TRUE(r4);
    if (r4->sample_count != 4) GTEST_SKIP() << "the adapter does not offer 4 samples";
    const std::map<std::size_t, double> want{{0, 1.0}, {1, 1.0}, {20, 2.0}, {21, 1.0}, {22, 1.0}, {41, 2.0}};
    for (std::size_t i = 0; i < r4->material_pipelines.size(); ++i) {
        const auto& p = r4->material_pipelines[i];
        auto it = want.find(i);
        EXPECT_EQ(p.constant("a2c"), it == want.end() ? std::nullopt : std::optional<double>(it->second))
            << i;
        EXPECT_EQ(p.descriptor().multisample.alpha_to_coverage, it != want.end()) << i;
    }
    EXPECT_EQ(r4->material_pipelines[42].constant("blend_fade"), 1.0);
    switches::publish("HALVENDOR_MSAA", "off");
    auto r1 = build(g(), Scene::empty());
    switches::publish("HALVENDOR_MSAA", std::nullopt);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->sample_count, 1u);
    for (const auto& p : r1->material_pipelines) EXPECT_FALSE(p.constant("a2c").has_value());
    EXPECT_EQ(r1->shadow_pipeline.descriptor().multisample.count, 1u);
    EXPECT_EQ(r4->shadow_pipeline.descriptor().multisample.count, 1u);
    EXPECT_EQ(r4->silhouette_pipeline.descriptor().multisample.count, 4u);
}

TEST_F(GpuTest, ARebuiltRendererInheritsRainAndCloudModes) {
    auto first = build(g(), Scene::empty());
    ASSERT_TRUE(first);
    first->rain_mode = 0;
    first->clouds_mode = 1;
    auto second = build(g(), Scene::empty(), false, first.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rain_mode, 0);
    EXPECT_EQ(second->clouds_mode, 1);
}

TEST_F(GpuTest, SixHundredMebibytesOfTexturesFlushTwice) {
    // Eight pixel-less 4096 x 4096 slots: placeholders of 85.3 MiB each (a full mip chain),
    // 683 MiB in all, flushed at 256 and 512 MiB.
    ts::SceneBuilder b;
    for (int i = 0; i < 8; ++i) {
        TextureSlot slot;
        slot.name = "big " + std::to_string(i);
        slot.width = slot.height = 4096;
        b.texture(slot);
    }
    auto r = build(g(), b.take());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->upload_flushes, 2u);
}

TEST_F(GpuTest, PixelLessSlotsOfOneKeyShareOnePlaceholder) {
    ts::SceneBuilder b;
    TextureSlot slot;
    slot.name = "later";
    slot.width = slot.height = 8;
    b.texture(slot);
    b.texture(slot);
    slot.name = "other";
    b.texture(slot);
    auto r = build(g(), b.take());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->slot_textures[0].texture.obj_, r->slot_textures[1].texture.obj_);
    EXPECT_NE(r->slot_textures[0].texture.obj_, r->slot_textures[2].texture.obj_);
    EXPECT_EQ(r->skip_indices, std::vector<std::size_t>{1});
}

TEST_F(GpuTest, MaterialsWithoutTexturesBindWhiteWhiteAndFlatNormal) {
    ts::SceneBuilder b;
    b.material(std::nullopt);
    b.material(std::uint64_t{7});  // an index past the slot list
    auto r = build(g(), b.take());
    ASSERT_TRUE(r);
    const auto& white = r->slot_textures[r->slot_textures.size() - 2];
    const auto& flat = r->slot_textures.back();
    EXPECT_EQ(white.texture.label(), "white");
    EXPECT_EQ(flat.texture.label(), "flat normal");
    for (const auto& views : r->material_views) {
        EXPECT_EQ(views[0].obj_, white.view.obj_);
        EXPECT_EQ(views[1].obj_, white.view.obj_);
        EXPECT_EQ(views[2].obj_, flat.linear_view.obj_);
    }
}

// The texel at the centre of a texture's first level, drawn into a 1 x 1 target of its format.
std::array<std::uint8_t, 4> centre_texel(const gpu::Gpu& g, const TextureRecord& record) {
    const auto& dev = g.device;
    gpu::BindGroupLayout layout =
        dev.create_bind_group_layout({"test texel", {{0, gpu::stage::Fragment, gpu::TextureBinding{}}}});
    gpu::BindGroupLayout none = dev.create_bind_group_layout({"test none", {}});
    const std::string fs = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(set = 0, binding = 0) uniform texture2D picture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(picture, textureSize(picture, 0) / 2, 0); }
)";
    gpu::ShaderModule module =
        dev.create_shader_module({"test texel",
                                  {{"vs_full", gpu::ShaderStage::Vertex, shaders::fullscreen_vertex()},
                                   {"fs_texel", gpu::ShaderStage::Fragment, fs}}});
    const auto format = record.texture.format();
    gpu::RenderPipeline pipeline =
        pipelines::fullscreen(dev, {layout, none}, "test texel", module, "fs_texel", format);
    gpu::BindGroup group = dev.create_bind_group({"test texel", layout, {{0, record.view}}});
    gpu::BindGroup empty = dev.create_bind_group({"test none", none, {}});
    gpu::Texture target =
        dev.create_texture({"test texel target",
                            {1, 1, 1},
                            1,
                            1,
                            gpu::TextureDimension::D2,
                            format,
                            gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc});
    gpu::CommandEncoder encoder = dev.create_command_encoder("test texel");
    {
        gpu::RenderPass pass = encoder.begin_render_pass(
            {"test texel", {{target.create_view(), std::nullopt, gpu::LoadOp::Clear, {1, 0, 1, 1}}}, {}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.set_bind_group(1, empty);
        pass.draw(3);
    }
    g.queue.submit({encoder.finish()});
    auto bytes = gpu::read_back(dev, g.queue, target, 1, 1, 4);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes || bytes->size() != 4) return {};
    return {(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

TEST_F(GpuTest, TexturesPreparedOnWorkersLandInTheirOwnSlots) {
    // Eleven decoded slots of distinct colours (8 x 8 with four levels, 6 x 6 with two), one of them
    // with short pixels: that one stays a zero placeholder and says so; the others keep their
    // slot order whichever worker prepared them.
    ts::SceneBuilder b;
    std::vector<std::array<std::uint8_t, 4>> colours;
    for (std::uint8_t i = 0; i < 11; ++i) {
        if (i == 5) {
            TextureSlot slot;
            slot.name = "short";
            slot.width = slot.height = 6;
            slot.pixels = std::make_shared<const std::vector<std::uint8_t>>(12, 0xff);
            b.texture(slot);
            colours.push_back({0, 0, 0, 0});
            continue;
        }
        const std::array<std::uint8_t, 4> c{static_cast<std::uint8_t>(20 * i),
                                            static_cast<std::uint8_t>(200 - 15 * i),
                                            static_cast<std::uint8_t>(7 * i), 255};
        const std::uint32_t side = i % 2 ? 6 : 8;
        b.solid_texture("colour " + std::to_string(i), side, side, c);
        colours.push_back(c);
    }
    testing::internal::CaptureStderr();
    auto r = build(g(), b.take());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_NE(err.find("texture 'short': the pixels are short ; the texture stays a placeholder"),
              std::string::npos)
        << err;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto& record = r->slot_textures[i];
        EXPECT_EQ(record.texture.mip_level_count(), i % 2 ? 2u : 4u) << i;
        const auto texel = centre_texel(g(), record);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(texel[c], colours[i][c], 1) << "slot " << i << " channel " << c;
    }
}

TEST_F(GpuTest, NodeSetters) {
    ts::SceneBuilder b;
    const auto mat = b.material(std::nullopt);
    const auto mesh = b.box_mesh("box", {1, 1, 1}, mat);
    b.node(mesh, NodeKind::Figure);
    for (int i = 0; i < 7; ++i) b.node(mesh, NodeKind::Object);
    auto r = build(g(), b.take());
    ASSERT_TRUE(r);
    // Transforms: the same list twice raises nothing; a changed still caster does; a NaN always
    // counts as a change; matrices past the node count are ignored.
    std::vector<Mat4> same(r->node_transforms);
    same.push_back(kDegenerate);
    r->still_shadows_dirty = false;
    r->set_node_transforms(same);
    r->set_node_transforms(same);
    EXPECT_FALSE(r->still_shadows_dirty);
    EXPECT_EQ(r->node_transforms.size(), 8u);
    same[0][12] = 5;  // a figure moves: no still caster changed
    r->set_node_transforms(same);
    EXPECT_FALSE(r->still_shadows_dirty);
    EXPECT_EQ(r->node_transforms[0][12], 5.0f);
    same[3][13] = NAN;
    r->set_node_transforms(same);
    EXPECT_TRUE(r->still_shadows_dirty);
    r->still_shadows_dirty = false;
    r->set_node_transforms(same);
    EXPECT_TRUE(r->still_shadows_dirty) << "NaN never equals itself";
    // Fades.
    const std::vector<std::pair<std::uint64_t, float>> fades{{5, 2.0f},  {2, -1.0f}, {1, NAN},
                                                             {3, 0.25f}, {3, 0.5f},  {1ull << 62, 1.0f}};
    r->set_node_fades(fades);
    EXPECT_EQ(r->node_fades, (std::vector<float>{0, 0, 0, 0.5f, 0, 2.0f}));
    // Sea look.
    const std::tuple<std::uint8_t, float, float> looks[] = {
        {0, 0.8f, 0}, {3, 1.7f, 1.0f}, {2, -1, 0}, {1, 0.4f, 0.4f}};
    for (const auto& [look, flash, stored] : looks) {
        EXPECT_EQ(r->set_sea_look(look, flash), stored) << int(look);
        EXPECT_EQ(r->sea_flash, stored);
        EXPECT_EQ(r->sea_look, look);
    }
}

TEST_F(GpuTest, InstanceRecords) {
    ts::SceneBuilder b;
    const auto lit_mat = b.material(std::nullopt);
    const auto unlit_mat = b.material(std::nullopt);
    const auto box = b.box_mesh("box", {1, 1, 1}, lit_mat);
    const auto glow = b.box_mesh("glow", {1, 1, 1}, unlit_mat);
    b.node(box, NodeKind::Object);   // 0
    b.node(box, NodeKind::Figure);   // 1
    b.node(glow, NodeKind::Object);  // 2
    b.node(box, NodeKind::Terrain);  // 3: not the terrain's mesh
    Scene scene = b.take();
    scene.materials[unlit_mat].unlit = 1;
    scene.light = SceneLight{};
    scene.nodes[0].transform[13] = 2;
    scene.fade_records.resize(1);
    scene.fade_records[0] = {1, 62.5f, 0};
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    const std::map<std::uint64_t, std::uint32_t> slots{{box, 3}};
    const Vec3 eye{0, 2, 0};

    // Fade codes: 35.4 rounds to 35: fade 1/16, tint 2; a negative value gives 0 and 0.
    r->set_node_fades(std::vector<std::pair<std::uint64_t, float>>{{1, 35.4f}, {2, -3}});
    EXPECT_EQ(r->instance_record(scene, eye, slots, 1).params, (Vec4{1, 0.0625f, 2, 4}));
    EXPECT_EQ(r->instance_record(scene, eye, slots, 2).params, (Vec4{0, 0, 0, 0}));  // all unlit
    EXPECT_EQ(r->instance_record(scene, eye, slots, 3).params[0], 0.0f);  // kind 0, not the terrain
    // Past the stored placements: the identity, lit.
    const auto beyond = r->instance_record(scene, eye, slots, 9);
    EXPECT_EQ(beyond.placement, kIdentity);
    EXPECT_EQ(beyond.params, (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(r->instance_record(scene, eye, slots, 0).placement[13], 2.0f);

    // Distance fade of node 0, 62.5 units from the eye at the placement's height.
    const std::tuple<std::uint8_t, bool, float, float> rows[] = {
        {0, false, 62.5f, 1.0f},   // level 0: gone
        {1, false, 62.5f, 0.47f},  // (62.5² - 55²) / (70² - 55²)
        {3, false, 62.5f, 0.0f},  {3, true, 121.5f, 0.0f}, {3, true, 180.0f, 1.0f},
    };
    for (const auto& [level, doubled, distance, want] : rows) {
        set_fade_distance_level(level);
        set_doubled_fade_distance(doubled);
        scene.fade_records[0].x = distance;
        EXPECT_NEAR(r->instance_record(scene, eye, slots, 0).params[1], want, 1e-6f)
            << int(level) << " " << doubled << " " << distance;
    }
    set_fade_distance_level(3);
    set_doubled_fade_distance(false);
}

TEST(TerrainFingerprint, NoTerrainAndOneChangedHeight) {
    EXPECT_EQ(terrain_fingerprint(Scene::empty()), 0xf9f3a14eu);
    ts::SceneBuilder a, b;
    a.flat_terrain(4, 100);
    b.flat_terrain(4, 100);
    EXPECT_EQ(terrain_fingerprint(a.scene()), terrain_fingerprint(b.scene()));
    b.scene().terrain->heights[5] = 101;
    EXPECT_NE(terrain_fingerprint(a.scene()), terrain_fingerprint(b.scene()));
    EXPECT_NE(terrain_fingerprint(a.scene()), 0xf9f3a14eu);
}

TEST_F(GpuTest, ShortCellTablesAreRefused) {
    ts::SceneBuilder b;
    b.surface_terrain(4, 1, 1);
    b.scene().terrain->cell_weights.pop_back();
    auto r = Renderer::create(g(), b.scene(), gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Schema);
    EXPECT_EQ(r.error().parts(),
              std::vector<std::string>{"the terrain surface's cell tables do not cover the map"});
}

TEST_F(GpuTest, GroundFillKeepsItsBudgetAndItsPendingJobs) {
    ts::SceneBuilder b;
    b.surface_terrain(4, 3, 3);
    Scene scene = b.take();
    auto r = build(g(), scene, /*defer=*/true);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ground_fill_jobs.size(), 2u);  // base and normal
    // A byte budget of 1: exactly one layer a call.
    std::uint64_t calls = 0;
    std::vector<std::uint64_t> cursors;
    while (!r->fill_ground_layers(g().device, g().queue, scene, 1, 0) && calls < 10) {
        ++calls;
        std::uint64_t done = 0;
        for (const auto& j : r->ground_fill_jobs) done += j.cursor;
        cursors.push_back(done + (2 - r->ground_fill_jobs.size()) * 3);
    }
    EXPECT_EQ(calls, 5u);  // six layers, the last call answers done
    EXPECT_EQ(cursors, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));

    // A scene whose normal list is short fills the rest with "neutral" placeholders; one whose
    // colour list is short leaves that job pending.
    auto r2 = build(g(), scene, true);
    Scene shorter = scene;
    shorter.terrain->ground_normal.resize(1);
    shorter.terrain->ground_base.resize(2);
    EXPECT_FALSE(r2->fill_ground_layers(g().device, g().queue, shorter, 0, 0));
    ASSERT_EQ(r2->ground_fill_jobs.size(), 1u);
    EXPECT_EQ(r2->ground_fill_jobs[0].normal, 0);
    EXPECT_EQ(r2->ground_fill_jobs[0].cursor, 2u);
    EXPECT_TRUE(r2->fill_ground_layers(g().device, g().queue, scene, 0, 0));
}

TEST_F(GpuTest, CaptureRefusalsComeBeforeAnyTexture) {
    const Scene scene = boxes(2);
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    g().device.wait_idle();
    const auto textures = g().device.counters().textures_alive;
    auto zero = r->capture(g().device, g().queue, scene, 0, 600, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(zero.error().parts(), std::vector<std::string>{"capture size must be non-zero"});
    const Scene more = boxes(3);
    auto mismatch = r->capture(g().device, g().queue, more, 8, 8, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().kind(), ErrorKind::Schema);
    EXPECT_EQ(mismatch.error().parts().front(),
              "the backend was built for 2 nodes but the scene has 3; render the scene the backend was "
              "created from");
    EXPECT_EQ(g().device.counters().textures_alive, textures);
}

TEST_F(GpuTest, CaptureOfOnePixelAndTheFrameRows) {
    const Scene scene = boxes(1);
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    auto one = r->capture(g().device, g().queue, scene, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(one.has_value()) << one.error().to_string();
    EXPECT_EQ(one->rgba.size(), 4u);
    const std::vector<std::string> words{"prepare", "effects_prepare", "cull",   "instances",
                                         "sort",    "skinning",        "encode", "submit"};
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(r->capture(g().device, g().queue, scene, 16, 8, gpu::TextureFormat::Rgba8UnormSrgb));
        std::vector<std::string> got;
        for (const auto& [word, ms] : r->stage_times()) {
            got.push_back(word);
            EXPECT_GE(ms, 0.0);
        }
        EXPECT_EQ(got, words);
    }
}

TEST_F(GpuTest, MultisampledFramesMakeTheirTargetsOncePerSize) {
    const Scene scene = boxes(1);
    auto r = build(g(), scene);
    ASSERT_TRUE(r);
    if (r->sample_count < 2) GTEST_SKIP() << "the adapter offers no multisampling";
    EXPECT_EQ(r->frame_targets_made(), 0u);
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 16, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r->frame_targets_made(), 1u);
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 32, 16, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r->frame_targets_made(), 1u);
    // A new size makes a new set; the old one goes once its frame is done (validation watches).
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 24, 24, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(r->frame_targets_made(), 2u);
}

TEST(CaptureEntry, RefusesAZeroSizeAndSkipsAnEmptyScene) {
    ts::TempDir dir;
    const Scene scene = Scene::empty();
    CaptureRequest request;
    request.scene = &scene;
    request.width = 0;
    request.height = 480;
    request.picture_path = dir / "a.png";
    request.sidecar_path = dir / "a.json";
    auto zero = capture::render_entry(request);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().parts(),
              std::vector<std::string>{"capture width and height must both be non-zero"});
    request.width = 640;
    request.stats.nodes = 3;
    request.stats.entities = 2;
    auto skipped = capture::render_entry(request);
    ASSERT_TRUE(skipped.has_value());
    ASSERT_TRUE(std::holds_alternative<CaptureSkipped>(*skipped));
    EXPECT_EQ(std::get<CaptureSkipped>(*skipped).reason,
              "the scene has no geometry (3 nodes, 0 drawn triangles, 2 entities); refusing to write a "
              "capture that would claim geometry");
    EXPECT_FALSE(std::filesystem::exists(request.picture_path));
    EXPECT_FALSE(std::filesystem::exists(request.sidecar_path));
}

TEST(CaptureEntry, WritesPictureAndSidecarOnLavapipeAndSkipsWithoutAdapter) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    ts::TempDir dir;
    const auto out = dir / "new folder";
    auto run = run_tool({"capture", "8", "6", out.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with("written ")) << run.out;
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(ts::read_png(ts::read_file(out / "shot.png"), w, h).size(), 8u * 6 * 4);
    const std::string sidecar = ts::to_string(ts::read_file(out / "shot.json"));
    EXPECT_NE(sidecar.find("\"backend\": \"Vulkan\""), std::string::npos) << sidecar;
    EXPECT_NE(sidecar.find("(Vulkan)\""), std::string::npos) << sidecar;

    const auto none = dir / "none";
    auto skipped =
        run_tool({"capture", "8", "6", none.string()}, {{"VK_DRIVER_FILES", ts::no_gpu_driver_file()}});
    ASSERT_EQ(skipped.exit_code, 0) << skipped.out << skipped.err;
    EXPECT_EQ(skipped.out,
              "skipped no GPU adapter is available on this machine; the capture was skipped, not faked\n");
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(GpuOpen, AdapterTextAndNoAdapter) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    auto run = run_tool({"open"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(Vulkan)\nbc 1\n"), std::string::npos) << run.out;
    auto none = run_tool({"open"}, {{"VK_DRIVER_FILES", ts::no_gpu_driver_file()}});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "none\n");
}

TEST(RendererProfile, SecondRendererReusesThePipelinesAndCompilesNothing) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    auto run = run_tool({"renderers"}, {{"HALVENDOR_PROFILE", ""}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "compiled 0\nmodules 0\n");
    const auto built = run.err.find("profile: pipelines built for Rgba8UnormSrgb x");
    const auto reused = run.err.find("profile: pipelines reused for Rgba8UnormSrgb x");
    EXPECT_NE(built, std::string::npos) << run.err;
    EXPECT_NE(reused, std::string::npos) << run.err;
    EXPECT_LT(built, reused);
    EXPECT_NE(run.err.find("profile: renderer build (0 textures, 0 meshes, 0 materials)"), std::string::npos);
    EXPECT_NE(run.err.find(": sky "), std::string::npos) << run.err;

    auto uncached =
        run_tool({"renderers"}, {{"HALVENDOR_PROFILE", "1"}, {"HALVENDOR_NO_PIPELINE_CACHE", "0"}});
    ASSERT_EQ(uncached.exit_code, 0) << uncached.err;
    std::size_t count = 0;
    for (auto at = uncached.err.find("pipelines built for"); at != std::string::npos;
         at = uncached.err.find("pipelines built for", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << uncached.err;
    EXPECT_EQ(uncached.err.find("pipelines reused"), std::string::npos);
}

TEST(RendererFrame, RowsAndMarksInTableOrderWithTimingOn) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    auto run = run_tool({"frame-marks"}, {{"HALVENDOR_GPU_PROFILE", "1"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "row prepare\nrow effects_prepare\nrow cull\nrow instances\nrow sort\nrow skinning\n"
              "row encode\nrow submit\n"
              "mark begin\nmark skinning\nmark sky_cube\nmark godrays\nmark water_sim\n"
              "mark reflection\nmark clouds\nmark main_objects\nmark main_terrain\nmark main_figures\n"
              "mark main\nmark translucent\nmark fog_veil\n");
    // With the terrain drawn early its mark comes first in the pass (written without a terrain).
    auto early = run_tool({"frame-marks"}, {{"HALVENDOR_GPU_PROFILE", "1"}, {"HALVENDOR_TERRAIN_LATE", "0"}});
    ASSERT_EQ(early.exit_code, 0) << early.err;
    EXPECT_NE(early.out.find("mark main_terrain\nmark main_objects\nmark main_figures\n"), std::string::npos)
        << early.out;
    auto off = run_tool({"frame-marks"}, {{"HALVENDOR_GPU_PROFILE", "true"}});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(off.out.find("mark "), std::string::npos) << off.out;
}

TEST(RendererFrame, ShadowMarksOnlyInFramesWithShadows) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    auto lit = run_tool({"frame-marks", "world"}, {{"HALVENDOR_GPU_PROFILE", "1"}});
    ASSERT_EQ(lit.exit_code, 0) << lit.err;
    EXPECT_NE(lit.out.find("mark godrays\nmark shadow_still\nmark shadow_copy\nmark shadow_moving\nmark water_sim\n"),
              std::string::npos)
        << lit.out;
    for (const char* variant : {"simple", "low-sun"}) {
        auto none = run_tool({"frame-marks", "world", variant}, {{"HALVENDOR_GPU_PROFILE", "1"}});
        ASSERT_EQ(none.exit_code, 0) << none.err;
        EXPECT_NE(none.out.find("mark godrays\nmark water_sim\n"), std::string::npos) << variant << none.out;
        EXPECT_EQ(none.out.find("shadow_"), std::string::npos) << variant;
    }
    EXPECT_EQ(lit.out.find("mark ao"), std::string::npos) << "ambient occlusion is off by default";
    auto ao = run_tool({"frame-marks", "world", "ao"}, {{"HALVENDOR_GPU_PROFILE", "1"}});
    ASSERT_EQ(ao.exit_code, 0) << ao.err;
    EXPECT_NE(ao.out.find("mark shadow_moving\nmark ao\nmark water_sim\n"), std::string::npos) << ao.out;
}

TEST(RendererFrame, TheMirrorLogPrintsOnTheFirstAndEvery64thFrame) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    auto count = [](const std::string& err) {
        std::size_t n = 0;
        for (auto at = err.find("[mirror] whole 9x9\n"); at != std::string::npos; at = err.find("[mirror]", at + 1)) ++n;
        return n;
    };
    auto frames = [&](const char* n) { return run_tool({"mirror-log", n}, {{"HALVENDOR_MIRROR_LOG", "1"}}); };
    EXPECT_EQ(count(frames("1").err), 1u);
    EXPECT_EQ(count(frames("128").err), 2u) << "frames 1 and 65";
    EXPECT_EQ(count(frames("129").err), 3u) << "frames 1, 65 and 129";
    EXPECT_EQ(count(run_tool({"mirror-log", "3"}, {{"HALVENDOR_MIRROR_LOG", "yes"}}).err), 0u);
}

TEST(GpuFatal, InjectedFaultsEndTheProcessWithTheirCodesUnlessTheHookTakesOver) {
    if (!software_gpu()) GTEST_SKIP() << ts::pin_software_gpu().reason;
    const std::pair<const char*, int> rows[] = {{"oom", 87}, {"other", 101}, {"lost", 88}};
    for (const auto& [kind, code] : rows) {
        auto run = run_tool({"fault", kind});
        EXPECT_EQ(run.exit_code, code) << kind << run.err;
        EXPECT_EQ(run.out, "") << kind;
        auto taken = run_tool({"fault", kind, "take"});
        EXPECT_EQ(taken.exit_code, 0) << kind << taken.err;
        EXPECT_TRUE(taken.out.starts_with("taken " + std::to_string(code) + " ")) << taken.out;
        EXPECT_TRUE(taken.out.ends_with("went on\n")) << taken.out;
    }
    auto lost = run_tool({"fault", "lost"});
    EXPECT_NE(lost.err.find("environment: GPU device lost (Unknown): "), std::string::npos) << lost.err;
    auto oom = run_tool({"fault", "oom"});
    EXPECT_NE(oom.err.find("environment: GPU out of memory"), std::string::npos) << oom.err;
}

}  // namespace
}  // namespace ks::render
