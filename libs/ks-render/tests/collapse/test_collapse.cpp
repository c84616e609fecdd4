#include <gtest/gtest.h>

#include <cmath>

#include "ks/assets/install/switches.hpp"
#include "ks/render/collapse/collapse.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/scene.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

// A building of the given height with a roof material and a decal material; the fixed fracture
// puts the vertices with x = 0 in piece 0 and the rest in piece 1; the pieces stay at rest and
// settle after 3 s.
struct Fixture {
    ts::SceneBuilder builder;
    Collapses collapses;
    std::vector<std::uint64_t> seeds;
    std::uint64_t model = 0;

    explicit Fixture(float height) {
        const auto roof = builder.material(builder.solid_texture("roof", 2, 2, {1, 1, 1, 255}));
        const auto decal = builder.material(builder.solid_texture("Wall_DECAL_01", 2, 2, {1, 1, 1, 255}));
        SceneMesh mesh =
            *builder.scene().models.at(builder.box_mesh("building 7 at 3,4", {1, height, 1}, roof));
        mesh.ranges = {{0, 30, roof}, {30, 6, decal}};
        builder.scene().models.clear();
        model = builder.mesh(mesh);
        builder.flat_terrain(16, 0);
        collapses.seams.fracture = [this](const SceneMesh& m, std::uint64_t seed) {
            seeds.push_back(seed);
            Fracture f;
            for (const auto& v : m.vertices) f.piece_of_vertex.push_back(v.position[0] == 0 ? 0 : 1);
            f.pieces = {CollapsePiece{{0, 0, 0}}, CollapsePiece{{1, 0, 0}, {1, 0, 0}}};
            return f;
        };
        collapses.seams.step_pieces = [](CollapseEntry& e, const TerrainGrid*, float time) {
            for (auto& p : e.pieces) {
                p.position = p.rest_centre;
                p.settled = time >= 3;
            }
        };
    }
    Scene& scene() { return builder.scene(); }
    std::vector<VertexUpload> at(double seconds, std::vector<Mat4>& nodes) {
        return collapses.update(scene(), &*scene().terrain, nodes,
                                static_cast<std::uint64_t>(std::llround(seconds * 10)), 0);
    }
};

TEST(Collapse, PrepareStripsDecalsWithAStableSeed) {
    Fixture f(3.4f);
    ASSERT_TRUE(f.collapses.prepare_building(f.scene(), {7, 3, 4}));
    EXPECT_FALSE(f.collapses.prepare_building(f.scene(), {7, 3, 5}));
    const auto& prepared = *f.collapses.by_type.at(7).prepared;
    EXPECT_EQ(prepared.submeshes.size(), 1u);  // the decal range is left out
    EXPECT_EQ(prepared.piece_vertices[0].size(), 4u);
    EXPECT_EQ(f.seeds, std::vector<std::uint64_t>{collapse::fnv1a64("building 7 at 3,4")});
    EXPECT_EQ(collapse::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_FALSE(collapse::is_decal_material(f.scene(), 99));
    Collapses without_seams;
    EXPECT_FALSE(without_seams.prepare_building(f.scene(), {7, 3, 4}));
}

TEST(Collapse, FallSettleSinkAndHide) {
    Fixture f(3.4f);
    ASSERT_TRUE(f.collapses.prepare_building(f.scene(), {7, 3, 4}));
    ASSERT_TRUE(f.collapses.start(f.scene(), 42, 7, 0.0, 0.0, kIdentity, kIdentity));
    const std::uint64_t node = f.collapses.entries[0].node;
    EXPECT_EQ(f.scene().nodes[node].kind, 3);
    EXPECT_EQ(f.scene().nodes[node].transform, kDegenerate);
    std::vector<Mat4> nodes(f.scene().nodes.size(), kDegenerate);
    EXPECT_FALSE(f.collapses.is_collapsing(42));
    EXPECT_EQ(f.at(0.0, nodes).size(), 1u);
    EXPECT_EQ(nodes[node], kIdentity);
    EXPECT_TRUE(f.collapses.is_collapsing(42));
    f.at(2.9, nodes);
    EXPECT_FALSE(f.collapses.entries[0].all_settled);
    f.at(5.9, nodes);  // settled by the path; nothing moves, nothing to pose
    EXPECT_TRUE(f.at(7.0, nodes).empty());
    f.at(8.0, nodes);
    const auto uploads = f.at(9.0, nodes);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_FLOAT_EQ(f.collapses.entries[0].rate, 1.0f);  // (3.4 + 0.1) / 3.5
    // The top vertex (y 3.4) has sunk by 1.0 after one second of sinking.
    EXPECT_FLOAT_EQ(uploads[0].vertices[2].position[1], 3.4f - 1.0f);
    EXPECT_EQ(f.scene().models[uploads[0].mesh]->vertices[2].position[1], uploads[0].vertices[2].position[1]);
    f.at(12.4, nodes);
    EXPECT_EQ(f.collapses.entries.size(), 1u);
    f.at(12.5, nodes);
    EXPECT_TRUE(f.collapses.entries.empty());
    EXPECT_EQ(nodes[node], kDegenerate);
    EXPECT_EQ(f.collapses.by_type[7].pool, std::vector<std::uint64_t>{node});
}

TEST(Collapse, LowBuildingsSinkAtTheFloorRateAndPoolsStayBounded) {
    Fixture f(0.6f);
    ASSERT_TRUE(f.collapses.prepare_building(f.scene(), {7, 3, 4}));
    for (std::uint16_t b = 0; b < 5; ++b)
        ASSERT_TRUE(f.collapses.start(f.scene(), b, 7, 0.0, 0.0, kIdentity, kIdentity));
    std::vector<Mat4> nodes(f.scene().nodes.size());
    f.at(9.0, nodes);
    EXPECT_FLOAT_EQ(f.collapses.entries[0].rate, 0.7f);
    f.at(13.0, nodes);
    EXPECT_TRUE(f.collapses.entries.empty());
    EXPECT_EQ(f.collapses.by_type[7].pool.size(), 4u);
}

TEST(Collapse, SwitchAndTimingLog) {
    EXPECT_TRUE(building_collapse_enabled());
    set_building_collapse(false);
    EXPECT_FALSE(building_collapse_enabled());
    set_building_collapse(true);

    ts::TempDir dir;
    switches::publish("HALVENDOR_COLLAPSE_LOG_DIR", dir.path().string());
    Fixture f(3.4f);
    ASSERT_TRUE(f.collapses.prepare_building(f.scene(), {7, 3, 4}));
    std::vector<Mat4> nodes(f.scene().nodes.size() + 1);
    auto frame = [&](double seconds) {
        collapse::timed_update(f.collapses, f.scene(), &*f.scene().terrain, nodes,
                               static_cast<std::uint64_t>(std::llround(seconds * 10)), 0);
    };
    frame(0);  // nothing plays: no file
    frame(0.1);
    EXPECT_FALSE(std::filesystem::exists(dir / "collapse.log"));
    ASSERT_TRUE(f.collapses.start(f.scene(), 1, 7, 0.2, 0.2, kIdentity, kIdentity));
    frame(0.2);
    frame(1.0);
    frame(2.0);
    frame(13.0);  // the last entry ends
    const std::string log = ts::to_string(ts::read_file(dir / "collapse.log"));
    EXPECT_EQ(log.rfind("U ", 0), 0u);
    EXPECT_NE(log.find(" perf: collapse window 4 frames, wall "), std::string::npos) << log;
    EXPECT_NE(log.find("; frames without a collapse so far 1 at "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    switches::publish("HALVENDOR_COLLAPSE_LOG_DIR", (dir / "missing").string());
    ASSERT_TRUE(f.collapses.start(f.scene(), 2, 7, 14.0, 14.0, kIdentity, kIdentity));
    frame(14.0);
    frame(30.0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    switches::publish("HALVENDOR_COLLAPSE_LOG_DIR", std::nullopt);
}

}  // namespace
}  // namespace ks::render
