#include <gtest/gtest.h>

#include "ks/render/water/water.hpp"

namespace ks::render {
namespace {

WaterBody body(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> cells, std::uint32_t level,
               std::uint8_t kind = 0) {
    WaterBody b;
    b.cells.insert(cells.begin(), cells.end());
    b.level = level;
    b.kind = kind;
    return b;
}

TEST(WaterMesh, OneCellLake) {
    const SceneMesh m = water::water_mesh({body({{10, 10}}, 250)}, 64);
    EXPECT_EQ(m.name, "water");
    EXPECT_EQ(m.vertices.size(), 625u + 4);
    EXPECT_EQ(m.indices.size(), 2400u + 6);
    EXPECT_EQ(m.ranges, (std::vector<DrawRange>{{0, 2400, 0}, {2400, 6, 1}, {0, 2400, 2}}));
    // The first lattice point of cell (8, 8) and the quad winding.
    EXPECT_EQ(m.vertices[0].position, (Vec3{8 * 1.4f, 2.5f, 8 * 1.4f}));
    EXPECT_EQ(m.vertices[0].uv, (std::array<float, 2>{8, 8}));
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 5, 1, 1, 5, 6}));
    // The sea: (first, third, second), (second, third, fourth) at height 2.58.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.end() - 6, m.indices.end()),
              (std::vector<std::uint32_t>{625, 627, 626, 626, 627, 628}));
    EXPECT_FLOAT_EQ(m.vertices[625].position[1], 2.58f);
    EXPECT_FLOAT_EQ(m.vertices[625].position[0], -2 * 64 * 1.4f);
}

TEST(WaterMesh, EdgesSeaAndLava) {
    std::vector<ObjectVertex> v;
    std::vector<std::uint32_t> i;
    water::body_mesh(body({{0, 0}}, 0), 64, v, i);
    EXPECT_EQ(v.size(), 9u * 25);  // cells 0..2 on both axes
    v.clear();
    water::body_mesh(body({{63, 63}}, 0), 64, v, i);
    EXPECT_EQ(v.size(), 4u * 25);  // 61..62 on both axes
    const SceneMesh dry = water::water_mesh({}, 64);
    EXPECT_EQ(dry.indices.size(), 6u);
    EXPECT_FALSE(water::lava_mesh({body({{5, 5}}, 100)}, 64));
    const auto lava = water::lava_mesh({body({{5, 5}}, 100, 2), body({{20, 20}}, 100, 2)}, 64);
    ASSERT_TRUE(lava);
    EXPECT_EQ(lava->ranges, (std::vector<DrawRange>{{0, 4800, 0}}));
    // Overlapping bodies each draw their own copy.
    const SceneMesh two = water::water_mesh({body({{10, 10}}, 1), body({{11, 10}}, 1)}, 64);
    EXPECT_EQ(two.vertices.size(), 2u * 625 + 4);
}

TEST(WaterMesh, BodyPhase) {
    const auto p = water::body_phase(body({{3, 7}}, 250));
    std::uint32_t seed = (7u * 31153u + 250u) & 0x7FFF;
    const std::uint32_t b = ((seed * 1103515245u + 12345678u) >> 16) & 0x7FFF;
    const std::uint32_t c = ((b * 1103515245u + 12345678u) >> 16) & 0x7FFF;
    EXPECT_FLOAT_EQ(p[0], 10.0f * b / 32767);
    EXPECT_FLOAT_EQ(p[1], 10.0f * c / 32767);
    EXPECT_GE(p[0], 0);
    EXPECT_LE(p[1], 10);
}

}  // namespace
}  // namespace ks::render
