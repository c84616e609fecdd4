// The CPU stages of a frame and the main pass's draw loops over plain tables. Tests that set a
// once-read switch publish it first; each test runs in a process of its own under ctest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ks/assets/install/switches.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/scene.hpp"
#include "renderer/pass_recorder.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

Camera looking_at_origin() {
    Camera c;
    c.eye = {0, 10, -30};
    c.target = {0, 0, 0};
    return c;
}

CullView frame_view(bool shadows = true) {
    CullView v;
    const Camera c = looking_at_origin();
    v.view_proj = camera_view_projection(c, 16.0f / 9.0f);
    v.sun_view_proj = light_view_projection({0.3f, 1, 0.2f}, 2, {0, 0, 0}, 80).view_proj;
    v.eye = c.eye;
    v.shadows = shadows;
    return v;
}

// One box node of each kind given, at the origin.
Scene boxes(std::initializer_list<NodeKind> kinds) {
    ts::SceneBuilder b;
    const auto mat = b.material(std::nullopt);
    const auto box = b.box_mesh("box", {2, 2, 2}, mat);
    for (NodeKind k : kinds) b.node(box, k);
    return b.take();
}

TEST(Cull, ZeroScaleHidesANodeAndMakesTheStillMapStale) {
    const Scene scene = boxes({NodeKind::Object, NodeKind::Object});
    SceneTables t = SceneTables::of(scene);
    FrameScratch s;
    EXPECT_FALSE(cull_nodes(scene, t.view(), frame_view(), s)) << "first values are appended quietly";
    EXPECT_EQ(s.main, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(s.still, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_GT(s.distance[0], 0.0f);

    t.transforms[1] = kDegenerate;
    EXPECT_TRUE(cull_nodes(scene, t.view(), frame_view(), s));
    EXPECT_EQ(s.visibility, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(s.main, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.still, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.distance[1], 0.0f);
    EXPECT_FALSE(cull_nodes(scene, t.view(), frame_view(), s)) << "no change, no redraw";

    // A figure changing visibility is a moving caster: the still map stays.
    const Scene figures = boxes({NodeKind::Figure});
    SceneTables ft = SceneTables::of(figures);
    FrameScratch fs;
    cull_nodes(figures, ft.view(), frame_view(), fs);
    EXPECT_EQ(fs.moving, (std::vector<std::uint32_t>{0}));
    ft.transforms[0] = kDegenerate;
    EXPECT_FALSE(cull_nodes(figures, ft.view(), frame_view(), fs));
}

TEST(Cull, FadeLevelZeroCullsMainAndShadowsButNotTheMirror) {
    Scene scene = boxes({NodeKind::Object});
    scene.fade_records = {{1, 0, 0}};
    SceneTables t = SceneTables::of(scene);
    CullView v = frame_view();
    v.mirror_view_proj = v.view_proj;
    v.mirror_eye = v.eye;
    FrameScratch s;
    set_fade_distance_level(0);
    cull_nodes(scene, t.view(), v, s);
    EXPECT_TRUE(s.main.empty());
    EXPECT_TRUE(s.still.empty());
    EXPECT_EQ(s.mirror, (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(s.mirror_groups.size(), 1u);
    set_fade_distance_level(3);  // E = 90 > 31.6
    cull_nodes(scene, t.view(), v, s);
    EXPECT_EQ(s.main, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.still, (std::vector<std::uint32_t>{0}));
}

TEST(Cull, TerrainReachHiddenAndDistanceSwaps) {
    ts::SceneBuilder b;
    const auto mat = b.material(std::nullopt);
    const auto box = b.box_mesh("box", {2, 2, 2}, mat);
    const auto ground = b.box_mesh("ground", {100, 1, 100}, mat);
    b.node(box, NodeKind::Object);                                  // 0: 31.6 away
    b.node(box, NodeKind::Object, mat4_translation({0, 0, 200}));   // 1: far
    b.node(ground, NodeKind::Terrain);                              // 2
    b.node(box, NodeKind::Object, mat4_translation({0, 0, -100}));  // 3: behind the eye
    Scene scene = b.take();
    scene.hidden = {0, 0, 0, 0};
    scene.distance_swaps = {{box, 7}};
    SceneTables t = SceneTables::of(scene);
    CullView v = frame_view(false);
    FrameScratch s;
    cull_nodes(scene, t.view(ground), v, s);
    EXPECT_EQ(s.terrain, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(s.main, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(s.still.empty() && s.moving.empty()) << "no shadows this frame";
    // The HD radius is infinite while HALVENDOR_HD_RADIUS is unset: no node is swapped.
    EXPECT_EQ(s.node_keys, (std::vector<std::uint64_t>{box, box, ground, box}));
    v.reach = 100;  // node 1's sphere starts beyond the reach
    scene.hidden[0] = 1;
    cull_nodes(scene, t.view(ground), v, s);
    EXPECT_TRUE(s.main.empty());
}

TEST(Cull, SwayingTreesCastMovingAtHighAndStillAtNormal) {
    const Scene scene = boxes({NodeKind::Object});
    SceneTables t = SceneTables::of(scene);
    t.sway[0] = 0.5f;
    CullView v = frame_view();
    FrameScratch s;
    v.shadow_level = 2;
    cull_nodes(scene, t.view(), v, s);
    EXPECT_EQ(s.moving, (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(s.still.empty());
    v.shadow_level = kShadowNormal;
    cull_nodes(scene, t.view(), v, s);
    EXPECT_EQ(s.still, (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(s.moving.empty());
}

TEST(Cull, NoTreeShadowsWithTheSwitchOff) {
    switches::publish("HALVENDOR_TREE_SHADOW", "0");
    if (tree_shadow()) GTEST_SKIP() << "the switch was read earlier in this process; run the test alone";
    const Scene scene = boxes({NodeKind::Object});
    SceneTables t = SceneTables::of(scene);
    t.sway[0] = 0.5f;
    FrameScratch s;
    for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
        CullView v = frame_view();
        v.shadow_level = level;
        cull_nodes(scene, t.view(), v, s);
        EXPECT_TRUE(s.still.empty() && s.moving.empty()) << int(level);
        EXPECT_EQ(s.main.size(), 1u);
    }
}

TEST(Instances, RangesGroupsAndSilhouettes) {
    ts::SceneBuilder b;
    const auto mat = b.material(std::nullopt);
    const auto a = b.box_mesh("a", {2, 2, 2}, mat);
    const auto c = b.box_mesh("c", {2, 2, 2}, mat);
    b.node(c, NodeKind::Object);  // 0
    b.node(a, NodeKind::Figure);  // 1
    b.node(c, NodeKind::Object);  // 2
    b.node(a, NodeKind::Object);  // 3
    Scene scene = b.take();
    scene.hidden = {0, 0, 0, 1};
    FrameScratch s;
    s.main = {0, 1, 2};
    s.still = {2, 0};
    s.moving = {1};
    s.node_keys = {c, a, c, a};
    const std::vector<Mat4> transforms(4, kIdentity);
    const InstanceTables it{transforms, {}, {}, false, std::nullopt};
    const std::map<std::uint64_t, std::uint32_t> slots{{a, 3}};
    const Silhouette sil[] = {{1, 2}, {3, 3}};  // node 3 is hidden: no instance
    build_instances(it, scene, {0, 0, 0}, slots, sil, false, s);
    EXPECT_EQ(s.main, (std::vector<std::uint32_t>{1, 0, 2}));  // by model, then node
    ASSERT_EQ(s.opaque_groups.size(), 2u);
    EXPECT_EQ(s.opaque_groups[1].first, 1u);
    EXPECT_EQ(s.opaque_groups[1].count, 2u);
    EXPECT_EQ(s.instance_index, (std::vector<std::uint32_t>{1, 0, 2, 0xFFFFFFFFu}));
    EXPECT_EQ(s.still_first, 3u);
    EXPECT_EQ(s.still_groups[0].first, 3u) << "still groups count from their range";
    EXPECT_EQ(s.moving_first, 5u);
    EXPECT_EQ(s.silhouette_first, 6u);
    ASSERT_EQ(s.instances.size(), 7u);
    EXPECT_EQ(s.instances[0].params[3], 4.0f) << "a figure whose mesh has face slot 3";
    EXPECT_EQ(s.instances[6].params[3], 2.0f) << "the side code";

    build_instances(it, scene, {0, 0, 0}, slots, {}, true, s);
    EXPECT_TRUE(s.still.empty()) << "a reused still map draws no still casters";
    EXPECT_EQ(s.moving_first, s.still_first);
}

struct PartScene {
    Scene scene;
    std::vector<std::array<std::uint8_t, 2>> choice;
    std::vector<std::uint8_t> smooth, single, water, decal;
    MaterialTables tables() const { return {choice, smooth, single, water, decal, choice.size(), 44}; }
};

// Materials: 0 opaque, 1 blended, 2 blended decal, 3 blended water; one mesh a material set.
PartScene blended_scene() {
    ts::SceneBuilder b;
    const auto opaque = b.material(std::nullopt);
    const auto blended = b.material(std::nullopt, 2);
    const auto decal = b.material(std::nullopt, 2);
    const auto water = b.material(std::nullopt, 2);
    SceneMesh mesh;
    mesh.name = "parts";
    mesh.vertices.resize(3);
    mesh.indices = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    mesh.ranges = {{0, 3, opaque}, {3, 3, blended}, {6, 3, water}, {9, 3, blended}};
    const auto m = b.mesh(mesh);
    SceneMesh decals;
    decals.name = "decals";
    decals.vertices.resize(3);
    decals.indices = {0, 1, 2};
    decals.ranges = {{0, 3, decal}};
    const auto d = b.mesh(decals);
    b.node(m, NodeKind::Object);  // 0
    b.node(m, NodeKind::Object);  // 1
    b.node(d, NodeKind::Object);  // 2
    b.node(d, NodeKind::Object);  // 3
    PartScene p{b.take(),    {{0, 1}, {2, 0}, {2, 0}, {2, 0}}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1},
                {0, 0, 1, 0}};
    p.scene.materials[water].look.kind = 4;
    return p;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> order(const std::vector<PartEntry>& list) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& e : list) out.emplace_back(e.node, e.part);
    return out;
}

TEST(Sort, EqualDistancesByNodeThenPartDecalsFirstWaterApart) {
    PartScene p = blended_scene();
    FrameScratch s;
    s.main = {1, 0, 2};
    s.distance = {10, 10, 3};
    const auto counts = sort_parts(p.scene, p.tables(), false, false, s);
    EXPECT_EQ(order(s.translucent), (decltype(order(s.translucent)){{2, 0}, {0, 1}, {0, 3}, {1, 1}, {1, 3}}));
    EXPECT_EQ(order(s.refractive), (decltype(order(s.refractive)){{0, 2}, {1, 2}}));
    EXPECT_EQ(counts, (std::array<std::uint32_t, 3>{0, 2, 0}));
    // Decals by distance: the near decal comes last.
    sort_parts(p.scene, p.tables(), false, true, s);
    EXPECT_EQ(order(s.translucent).back(), (std::pair<std::uint64_t, std::uint64_t>{2, 0}));
    // Decals off: gone from both lists.
    sort_parts(p.scene, p.tables(), true, false, s);
    EXPECT_EQ(s.translucent.size(), 4u);
    EXPECT_EQ(s.refractive.size(), 2u);
    // A node outside the distance table sorts after every farther part.
    s.distance = {10};
    sort_parts(p.scene, p.tables(), false, false, s);
    EXPECT_EQ(s.translucent.back().node, 1u);
}

TEST(Sort, SortedCutOutsCountOnlyCutOutMaterialsThatAreSorted) {
    PartScene p = blended_scene();
    p.scene.materials[1].cutout = 1;  // blended: parts 1 and 3 of every "parts" node
    p.scene.materials[0].cutout = 1;  // opaque: drawn by the objects loop, never sorted
    FrameScratch s;
    s.main = {0, 1, 2};
    s.distance = {10, 10, 3};
    sort_parts(p.scene, p.tables(), false, false, s);
    EXPECT_EQ(s.sorted_cutouts, 4u);
    p.smooth[1] = 1;  // smooth cut-outs belong to the objects loop
    sort_parts(p.scene, p.tables(), false, false, s);
    EXPECT_EQ(s.sorted_cutouts, 0u);
}

TEST(Sort, DecalOrderCountsFlipsAcrossFrames) {
    PartScene p = blended_scene();
    FrameScratch s;
    s.main = {2, 3};
    s.distance = {0, 0, 3, 5};
    sort_parts(p.scene, p.tables(), false, true, s);  // 3 then 2
    const DecalOrderStats before = decal_order_stats();
    EXPECT_EQ(before.count, 2u);
    sort_parts(p.scene, p.tables(), false, true, s);
    EXPECT_EQ(decal_order_stats().flips, before.flips) << "the same order flips nothing";
    s.distance = {0, 0, 5, 3};
    sort_parts(p.scene, p.tables(), false, true, s);  // 2 then 3
    EXPECT_EQ(decal_order_stats().flips, before.flips + 1);
}

TEST(Sort, NanKeysAndInfinityInTotalOrder) {
    PartScene p = blended_scene();
    FrameScratch s;
    s.main = {0, 1, 2};
    s.distance = {std::numeric_limits<float>::quiet_NaN(), 5, 5};
    sort_parts(p.scene, p.tables(), false, false, s);
    EXPECT_EQ(s.translucent.front().node, 0u) << "a NaN with the sign bit clear sorts before +inf";
    EXPECT_EQ(s.translucent[2].node, 2u);
}

TEST(MainPass, TerrainRangesMergeUnlessATileBetweenIsCulled) {
    const Camera c = looking_at_origin();
    const Frustum f = frustum_planes(camera_view_projection(c, 1.0f));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    const std::vector<TerrainTile> two{{0, 300, {-5, 0, -5}, {5, 1, 5}}, {300, 600, {5, 0, -5}, {10, 1, 5}}};
    EXPECT_EQ(terrain_ranges(two, kIdentity, c.eye, INFINITY, f, ranges), 2u);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 900}}));
    std::vector<TerrainTile> three = two;
    three[1].lo = {5, 0, -500};
    three[1].hi = {10, 1, -400};  // behind the camera
    three.push_back({900, 300, {-10, 0, -5}, {-5, 1, 5}});
    EXPECT_EQ(terrain_ranges(three, kIdentity, c.eye, INFINITY, f, ranges), 2u);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 300}, {900, 1200}}));
    EXPECT_EQ(terrain_ranges(two, kIdentity, c.eye, 20.0f, f, ranges), 0u) << "every tile beyond the reach";
}

TEST(MainPass, ObjectsLoopPipelinesAndFigureLists) {
    PartScene p = blended_scene();
    // Mesh 0 of the scene: its opaque part of material 0; a fifth part with a material past
    // every table but bindable.
    SceneMesh extra = *p.scene.models[0];
    extra.ranges = {{0, 3, 0}, {3, 3, 4}};
    p.scene.models[0] = std::make_shared<const SceneMesh>(extra);
    MaterialTables m = p.tables();
    m.bind_groups = 5;
    FrameScratch s;
    s.instances.resize(4);
    s.opaque_groups = {{0, 0, 2}};
    const std::vector<MeshDrawInfo> meshes{{true, 0, 0, 0}, {true, 0, 0, 0}};
    std::vector<FadingDraw> fading;
    FrameStats stats;
    PassTracking tracking;
    Recorder rec;
    const auto counters = objects_loop(p.scene, meshes, m, {0, 0, 0}, s, fading, stats, tracking, rec);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"pipeline 1", "mesh 0", "material 0", "draw 0..3 x0+2",
                                                 "material 4", "draw 3..6 x0+2"}));
    EXPECT_EQ(stats.draw_calls, 2u);
    EXPECT_EQ(stats.main_triangles, 4u);
    EXPECT_EQ(stats.object_counter, 1u);
    EXPECT_EQ(counters.two_sided, 2u);

    // The same mesh as a figure: one fading instance (0.5) among four.
    const std::vector<MeshDrawInfo> figure{{true, 1, 0, 0}, {true, 0, 0, 0}};
    s.opaque_groups = {{0, 0, 4}};
    s.instances[2].params[1] = 0.5f;
    s.instances[3].params[1] = 1.0f;
    s.instances[2].placement[12] = 3;
    Recorder quiet;
    stats = {};
    objects_loop(p.scene, figure, m, {0, 0, 0}, s, fading, stats, tracking, quiet);
    EXPECT_TRUE(quiet.log.empty());
    EXPECT_EQ(fading.size(), 2u);          // one a part
    EXPECT_EQ(s.figure_draws.size(), 6u);  // three single draws a part
    EXPECT_EQ(fading[0].key, 9.0f);
    EXPECT_EQ(fading[0].pipeline, 42u);
    EXPECT_EQ(s.figure_draws[0].instance_count, 1u);
    // Only fades 0 and 1: one draw for the whole run.
    s.instances[2].params[1] = 0;
    objects_loop(p.scene, figure, m, {0, 0, 0}, s, fading, stats, tracking, quiet);
    EXPECT_TRUE(fading.empty());
    ASSERT_EQ(s.figure_draws.size(), 2u);
    EXPECT_EQ(s.figure_draws[0].instance_count, 4u);
    Recorder drawn;
    draw_figures(figure, m, s, stats, tracking, drawn);
    EXPECT_EQ(drawn.log, (std::vector<std::string>{"pipeline 1", "mesh 0", "material 0", "draw 0..3 x0+4",
                                                   "material 4", "draw 3..6 x0+4"}));
}

TEST(MainPass, FadingDrawsFarToNearWithNanFirst) {
    const std::vector<MeshDrawInfo> meshes{{true, 1, 0, 0}};
    std::vector<std::array<std::uint8_t, 2>> choice{{0, 1}};
    MaterialTables m{choice, {}, {}, {}, {}, 1, 44};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<FadingDraw> fading{{1, 42, 0, 0, 0, 1, 0, 3},
                                   {INFINITY, 42, 0, 0, 1, 1, 0, 3},
                                   {nan, 43, 0, 0, 2, 1, 0, 3},
                                   {1, 42, 0, 0, 3, 1, 0, 3}};
    FrameStats stats;
    Recorder rec;
    draw_fading(meshes, m, fading, stats, rec);
    std::vector<std::uint32_t> firsts;
    for (const auto& e : fading) firsts.push_back(e.first_instance);
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{2, 1, 0, 3})) << "equal keys keep their order";
    EXPECT_EQ(stats.draw_calls, 4u);
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "mesh 0"), 1);
}

}  // namespace
}  // namespace ks::render
