// Skinned figures (updates, face slots, the reach test, the skinning stage), the shadow passes'
// caster draws and the translucent tail, on plain tables and on the software GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu_fixture.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/scene.hpp"
#include "renderer/pass_recorder.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

// A camera at the origin looking along +z.
Mat4 skin_test_view() {
    Camera c;
    c.eye = {0, 0, 0};
    c.target = {0, 0, 10};
    c.up = {0, 1, 0};
    c.fov_y_degrees = 60;
    c.near = 0.5f;
    c.far = 500;
    return camera_view_projection(c, 1.0f);
}

TEST(SkinReach, FiguresWithinReachOfTheCameraOrTheMirror) {
    const Mat4 vp = skin_test_view();
    const Frustum camera = frustum_planes(vp);
    // A mirror view looking back along -z.
    Camera back;
    back.eye = {0, 0, 0};
    back.target = {0, 0, -10};
    back.up = {0, 1, 0};
    back.fov_y_degrees = 60;
    back.near = 0.5f;
    back.far = 500;
    const Frustum mirror = frustum_planes(camera_view_projection(back, 1.0f));
    struct Row {
        const char* what;
        Vec3 centre;
        float radius;
        bool with_mirror;
        bool within;
    };
    const Row rows[] = {
        {"10 beyond the reach of 100, radius 10", {0, 0, 110}, 10, false, true},
        {"13 beyond the reach, radius 10", {0, 0, 113}, 10, false, false},
        {"radius 0", {0, 0, 20}, 0, false, false},
        {"behind the camera", {0, 0, -30}, 2, false, false},
        {"behind the camera, in the mirror", {0, 0, -30}, 2, true, true},
    };
    for (const Row& row : rows) {
        const auto v = skin_reach(vp, camera, row.with_mirror ? std::optional<Frustum>(mirror) : std::nullopt,
                                  100.0f, {0, 0, 0}, row.centre, row.radius, row.radius);
        EXPECT_EQ(v.within_reach, row.within) << row.what;
    }
    const auto near = skin_reach(vp, camera, std::nullopt, 100, {0, 0, 0}, {0, 0, 10}, 1, 1);
    const auto far = skin_reach(vp, camera, std::nullopt, 100, {0, 0, 0}, {0, 0, 40}, 1, 1);
    EXPECT_GT(near.screen_size, far.screen_size) << "a nearer figure is larger on screen";
}

TEST(FaceSlotsAssign, ANinthMeshGetsNoSlotAndNothingChanges) {
    FaceSlots slots;
    auto head = std::make_shared<FaceHead>();
    head->mode = 1;
    head->fields.fill(7);
    FaceMorph morph{{0.5f}, head, {0.5f, 2.0f, -1.0f}};
    for (std::uint64_t mesh = 10; mesh < 18; ++mesh)
        EXPECT_EQ(face_slots::assign(slots, mesh, morph), std::optional<std::uint32_t>(mesh - 10));
    // The record: the head's fields, then the three parameters clamped to 0..1.
    float params[3];
    std::memcpy(params, slots.records[0].data() + 116, 12);
    EXPECT_EQ(params[0], 0.5f);
    EXPECT_EQ(params[1], 1.0f);
    EXPECT_EQ(params[2], 0.0f);
    EXPECT_EQ(slots.records[0][0], 7);
    slots.changed = false;
    const auto before = slots.records;
    EXPECT_EQ(face_slots::assign(slots, 99, morph), std::nullopt);
    EXPECT_FALSE(slots.changed);
    EXPECT_EQ(slots.records, before);
    EXPECT_EQ(slots.slots.size(), 8u);
    // A mesh keeps its slot; freeing zeroes the record; the freed slot goes to the next mesh.
    EXPECT_EQ(face_slots::assign(slots, 13, morph), std::optional<std::uint32_t>(3));
    face_slots::free(slots, 12);
    EXPECT_EQ(slots.records[2], (std::array<std::uint8_t, 128>{}));
    EXPECT_EQ(face_slots::assign(slots, 99, morph), std::optional<std::uint32_t>(2));
    // A head without a mode and no slot flag asks for no slot: the mesh's slot is freed.
    FaceMorph plain{{0.5f}, std::make_shared<FaceHead>(), {1, 1, 1}};
    EXPECT_EQ(face_slots::assign(slots, 99, plain), std::nullopt);
    EXPECT_EQ(slots.slots.count(99), 0u);
}

TEST(SkinStateFaces, TheSameHeadAndWeightsKeepTheStoredMorph) {
    SkinState state;
    auto head = std::make_shared<FaceHead>();
    SkinPose pose;
    pose.palette.push_back(kIdentity);
    state.set_pose(4, pose);
    EXPECT_TRUE(state.set_face(4, {{0.25f, 0.5f}, head, {}}));
    EXPECT_EQ(state.face_poses.count(4), 1u) << "the plain pose is copied to the face poses";
    EXPECT_FALSE(state.set_face(4, {{0.25f, 0.5f}, head, {}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(state.set_face(4, {{nan, 0.5f}, head, {}}));
    EXPECT_TRUE(state.set_face(4, {{nan, 0.5f}, head, {}})) << "a NaN weight is always a change";
    EXPECT_TRUE(state.has_work());
    state.clear_poses(4);
    state.pending_faces.clear();
    EXPECT_FALSE(state.has_work());
}

TEST(PassTail, TranslucentPartsOfOneBufferBindItOnceAndSkipNodesWithoutInstances) {
    ts::SceneBuilder b;
    const auto glass = b.material(std::nullopt, 2);
    const auto smoke = b.material(std::nullopt, 2);
    render::SceneMesh m;
    m.name = "two panes";
    m.vertices.resize(4);
    m.indices = {0, 1, 2, 0, 2, 3};
    m.ranges = {{0, 3, glass}, {3, 3, smoke}};
    const auto mesh = b.mesh(std::move(m));
    b.node(mesh, NodeKind::Object);
    b.node(mesh, NodeKind::Object);
    const Scene scene = b.take();
    FrameScratch s;
    s.instance_index = {5, 0xFFFFFFFFu};
    s.translucent = {{0, 1.0f, 0}, {0, 1.0f, 1}, {1, 1.0f, 0}};
    const std::vector<MeshDrawInfo> meshes{{true, 0, 0, 0}};
    const std::vector<std::array<std::uint8_t, 2>> choices{{2, 0}, {2, 0}};
    MaterialTables tables{choices, {}, {}, {}, {}, 2, 44};
    FrameStats stats;
    Recorder sink;
    draw_pass_tail(scene, meshes, tables, s, stats, sink);
    const std::vector<std::string> expected{"pipeline 4", "mesh 0",     "material 0", "draw 0..3 x5+1",
                                            "material 1", "draw 3..6 x5+1"};
    EXPECT_EQ(sink.log, expected);
    EXPECT_EQ(stats.draw_calls, 2u);
    EXPECT_EQ(stats.main_triangles, 2u);
}

TEST(ShadowCasters, SharedBuffersDrawAfterTheListGroupedByMaterial) {
    ts::SceneBuilder b;
    const auto a = b.material(std::nullopt);
    const auto c = b.material(std::nullopt);
    const auto blended = b.material(std::nullopt, 2);
    const auto own = b.box_mesh("own", {1, 1, 1}, a);
    render::SceneMesh figure;
    figure.name = "figure";
    figure.vertices.resize(3);
    figure.indices = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    figure.ranges = {{0, 3, c}, {3, 3, a}, {6, 3, blended}};
    const auto shared = b.mesh(std::move(figure));
    const Scene scene = b.take();
    const std::vector<MeshDrawInfo> meshes{{true, 0, 0, 0}, {true, 1, 10, 30}};
    const std::vector<std::uint8_t> opaque{1, 1, 0};
    const std::vector<DrawGroup> list{{shared, 4, 2}, {own, 0, 3}, {own + 7, 9, 1}};
    std::vector<FigureDraw> scratch;
    Recorder sink;
    EXPECT_EQ(draw_casters(scene, meshes, opaque, 3, list, 100, scratch, sink), 3u);
    const std::vector<std::string> expected{"mesh 0", "material 0", "draw 0..36 x100+3", "mesh 1",
                                            "material 0", "draw 33..36 x104+2", "material 1",
                                            "draw 30..33 x104+2"};
    EXPECT_EQ(sink.log, expected);
}

std::unique_ptr<Renderer> skin_build(const gpu::Gpu& g, const Scene& scene) {
    auto r = Renderer::create(g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : nullptr;
}

TEST_F(GpuTest, SkinnedUpdatesWriteVerticesStorePosesAndFeedTheSkinningStage) {
    const Scene scene = ts::stand_in_world();
    auto r = skin_build(g(), scene);
    ASSERT_TRUE(r);
    const std::uint64_t figure = scene.nodes.back().model;
    const auto rest = scene.models[figure]->vertices;
    ASSERT_EQ(rest.size(), 8u);

    // Past the range only one vertex fits; an index past the meshes changes nothing.
    SkinnedMeshUpdate tail{std::vector<ObjectVertex>(5, rest[0]), std::nullopt, FaceChange::Keep, {}, figure, 7};
    r->update_skinned_node(g().queue, tail);
    EXPECT_EQ(r->last_vertex_write(), 1u);
    SkinnedMeshUpdate stray = tail;
    stray.mesh = scene.models.size();
    stray.first_vertex = 0;
    r->update_skinned_node(g().queue, stray);
    EXPECT_EQ(r->last_vertex_write(), 1u);

    // A stored pose makes the skinning stage run: the posed figure gets its reach entry.
    SkinPose pose;
    pose.palette.assign(2, kIdentity);
    r->update_skinned_node(g().queue, {{}, pose, FaceChange::Keep, {}, figure, 0});
    std::uint64_t encoded = 0;
    r->skin_state.encoder = [&](SkinState&, const SkinEncodeInputs& in) {
        encoded += in.skinned_index.count(figure);
    };
    auto before = r->capture(g().device, g().queue, scene, 160, 90, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(r->skin_state.encodes, 1u);
    EXPECT_EQ(encoded, 1u);
    ASSERT_EQ(r->skin_state.visibility.count(figure), 1u);
    EXPECT_TRUE(r->skin_state.visibility[figure].within_reach);

    // Vertices written from 0 drop the pose: the next frame has no skinning work, and the figure
    // draws the written vertices (here a figure three times as tall).
    std::vector<ObjectVertex> tall = rest;
    for (auto& v : tall) v.position[1] *= 3;
    r->update_skinned_node(g().queue, {tall, std::nullopt, FaceChange::Keep, {}, figure, 0});
    EXPECT_EQ(r->last_vertex_write(), 8u);
    auto after = r->capture(g().device, g().queue, scene, 160, 90, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(r->skin_state.encodes, 1u) << "no pose and nothing pending: no skinning";
    EXPECT_NE(before->rgba, after->rgba) << "the figure draws its written vertices";

    // A face change without vertices writes nothing; it stores the morph and takes a slot.
    auto head = std::make_shared<FaceHead>();
    head->mode = 1;
    r->update_skinned_node(g().queue, {{}, std::nullopt, FaceChange::Set, FaceMorph{{1}, head, {1, 1, 1}}, figure, 3});
    EXPECT_EQ(r->last_vertex_write(), 8u);
    EXPECT_EQ(r->skin_state.faces.count(figure), 1u);
    EXPECT_EQ(r->face_slots.slots.count(figure), 1u);
    r->update_skinned_node(g().queue, {{}, std::nullopt, FaceChange::Clear, {}, figure, 3});
    EXPECT_EQ(r->skin_state.faces.count(figure), 0u);
    EXPECT_EQ(r->face_slots.slots.count(figure), 0u);
}

TEST_F(GpuTest, ASecondIdenticalFrameDrawsOnlyTheMovingCasters) {
    const Scene scene = ts::stand_in_world();
    auto r = skin_build(g(), scene);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    const FrameStats first = r->frame_stats();
    ASSERT_TRUE(r->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    const FrameStats second = r->frame_stats();
    // Five box meshes of still casters and the figures' mesh; then the figures alone.
    EXPECT_EQ(first.still_map_redrawn, 1u);
    EXPECT_EQ(first.shadow_draw_calls, 5u + 1u);
    EXPECT_EQ(second.still_map_redrawn, 0u);
    EXPECT_EQ(second.shadow_draw_calls, 1u);
}

}  // namespace
}  // namespace ks::render
