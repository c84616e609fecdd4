#include <gtest/gtest.h>

#include <cmath>

#include "ks/assets/formats/hd_glb.hpp"
#include "ks/testsupport/glb.hpp"

namespace ks::hdglb {
namespace {

namespace ts = ks::testsupport;

ts::GlbPrimitive triangle() {
    ts::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}};
    p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    p.uvs = {{0, 0}, {1, 0}, {0, 1}};
    p.indices = {0, 1, 2};
    return p;
}

ByteBuf json_glb(const std::string& text, const ByteBuf& bin = {}) {
    return ts::write_glb({{ts::kGlbJson, ts::to_bytes(text)}, {ts::kGlbBin, bin}});
}

TEST(HdGlb, ReadsModel) {
    ts::GlbModel m;
    auto skinned = triangle();
    skinned.joints = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
    skinned.weights = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    skinned.material = 0;
    auto plain = triangle();
    plain.material = 5;  // beyond the materials: no texture
    m.primitives = {skinned, plain};
    m.node_names = {"n0", "n1", "n2", "hip", "n4"};
    m.skin_joints = {3, 7};
    m.material_names = {"named"};
    m.material_textures = {"from_extras"};
    auto model = parse(ts::write_hd_glb(m));
    ASSERT_TRUE(model) << model.error().to_string();
    EXPECT_EQ(model->bones, (std::vector<std::string>{"hip", "bone"}));
    ASSERT_EQ(model->primitives.size(), 2u);
    EXPECT_EQ(model->primitives[0].texture, "from_extras");
    EXPECT_FALSE(model->primitives[1].texture);
    ASSERT_TRUE(model->primitives[0].skin);
    EXPECT_EQ((*model->primitives[0].skin)[0].joints, (std::array<std::uint8_t, 4>{0, 1, 0, 0}));
    EXPECT_FALSE(model->primitives[1].skin);
    EXPECT_EQ(model->primitives[0].vertices[1].position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(model->bounds_min, (std::array<float, 3>{-1, 0, 0}));
    EXPECT_EQ(model->bounds_max, (std::array<float, 3>{1, 5, 3}));

    m.source_bounds_json = "[[0,0,0],[1,2]]";  // ignored
    EXPECT_EQ(parse(ts::write_hd_glb(m))->bounds_max, (std::array<float, 3>{1, 5, 3}));
    m.source_bounds_json = "[[0,0,0],[1,2,3.5],[9]]";  // taken
    EXPECT_EQ(parse(ts::write_hd_glb(m))->bounds_max, (std::array<float, 3>{1, 2, 3.5f}));
}

TEST(HdGlb, ContainerEdges) {
    // Two JSON chunks: the second is used.
    ts::GlbModel m;
    m.primitives = {triangle()};
    ByteBuf bin;
    const std::string good = ts::hd_glb_json(m, bin);
    auto two = parse(ts::write_glb(
        {{ts::kGlbJson, ts::to_bytes("{}")}, {ts::kGlbJson, ts::to_bytes(good)}, {ts::kGlbBin, bin}}));
    ASSERT_TRUE(two) << two.error().to_string();
    // Declared length shorter than the file: only chunks starting inside it are read; the chunk
    // that runs past the declared length is read whole.
    ByteBuf file = ts::write_glb({{ts::kGlbJson, ts::to_bytes(good)}, {ts::kGlbBin, bin}});
    const std::uint32_t json_end = static_cast<std::uint32_t>(12 + 8 + good.size());
    file[8] = static_cast<std::uint8_t>(json_end - 4);
    file[9] = static_cast<std::uint8_t>((json_end - 4) >> 8);
    auto cut = parse(file);
    ASSERT_FALSE(cut);  // the binary chunk is not read, so the slices fall outside it
    EXPECT_EQ(cut.error(),
              KsError(ErrorKind::Parse, "hd glb accessor 0 slice 0..36 is out of the binary chunk"));
    // Empty meshes: no primitives and zero bounds. A primitive without vertices: infinite bounds.
    auto empty = parse(json_glb(
        R"({"asset":{"extras":{"ks_schema":"halvendor.hdmesh.v1"}},"accessors":[],"bufferViews":[],"meshes":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bounds_min, (std::array<float, 3>{0, 0, 0}));
    ts::GlbModel none;
    none.primitives = {ts::GlbPrimitive{}};
    auto inf = parse(ts::write_hd_glb(none));
    ASSERT_TRUE(inf) << inf.error().to_string();
    EXPECT_TRUE(std::isinf(inf->bounds_min[0]) && inf->bounds_min[0] > 0);
}

TEST(HdGlb, Errors) {
    const std::string stamp = R"("asset":{"extras":{"ks_schema":"halvendor.hdmesh.v1"}})";
    const std::string arrays =
        R"("accessors":[{"bufferView":0,"count":1},{"bufferView":9,"count":1},{"count":1},{"bufferView":0,"count":2}],"bufferViews":[{"byteLength":12}])";
    auto doc = [&](const std::string& meshes) {
        return json_glb("{" + stamp + "," + arrays + ",\"meshes\":" + meshes + "}", ByteBuf(12, 0));
    };
    struct Row {
        const char* name;
        ByteBuf file;
        ErrorKind kind;
        std::vector<std::string> parts;
    };
    ByteBuf header_only = ts::write_glb({});
    std::vector<Row> rows = {
        {"11 bytes", ByteBuf(11, 0), ErrorKind::Parse, {"hd glb is shorter than its header"}},
        {"no json", header_only, ErrorKind::Parse, {"hd glb has no JSON chunk"}},
        {"magic",
         ts::ByteWriter().text("glTX").u32(2).u32(12).take(),
         ErrorKind::Parse,
         {"hd glb magic 0x58546c67 is not 'glTF'"}},
        {"version", ts::write_glb({}, 1), ErrorKind::Unsupported, {"hd glb version 1, only 2 is read"}},
        {"declared",
         ts::write_glb({}, 2, 13),
         ErrorKind::Parse,
         {"hd glb declares 13 bytes but only 12 are present"}},
        {"chunk past",
         [] {
             auto f = ts::write_glb({{ts::kGlbJson, ts::to_bytes("{}")}});
             f[12] = 9;
             return f;
         }(),
         ErrorKind::Parse,
         {"hd glb chunk runs past the container"}},
        {"bad json", json_glb("{"), ErrorKind::Parse, {"hd glb JSON chunk"}},
        {"no stamp", json_glb("{}"), ErrorKind::Schema, {"hd glb carries no asset.extras.ks_schema"}},
        {"other stamp",
         json_glb(R"({"asset":{"extras":{"ks_schema":"x"}}})"),
         ErrorKind::Schema,
         {"hd glb schema 'x' is not 'halvendor.hdmesh.v1'"}},
        {"no views",
         json_glb("{" + stamp + R"(,"accessors":[]})"),
         ErrorKind::Schema,
         {"hd glb has no bufferViews array"}},
        {"no primitives", doc("[{}]"), ErrorKind::Schema, {"hd glb mesh has no primitives"}},
        {"no attributes",
         doc(R"([{"primitives":[{}]}])"),
         ErrorKind::Schema,
         {"hd glb primitive has no attributes"}},
        {"no normal",
         doc(R"([{"primitives":[{"attributes":{"POSITION":0}}]}])"),
         ErrorKind::Schema,
         {"hd glb primitive has no NORMAL accessor"}},
        {"accessor range",
         doc(R"([{"primitives":[{"attributes":{"POSITION":7}}]}])"),
         ErrorKind::Schema,
         {"hd glb accessor 7 is out of range"}},
        {"view absent",
         doc(R"([{"primitives":[{"attributes":{"POSITION":1}}]}])"),
         ErrorKind::Schema,
         {"hd glb accessor 1 bufferView 9 absent"}},
        {"no view",
         doc(R"([{"primitives":[{"attributes":{"POSITION":2}}]}])"),
         ErrorKind::Schema,
         {"hd glb accessor has no bufferView"}},
        {"declares",
         doc(R"([{"primitives":[{"attributes":{"POSITION":3}}]}])"),
         ErrorKind::Schema,
         {"hd glb accessor 3 declares 2 elements (24 bytes) but its bufferView holds 12"}},
        {"uv view size",
         doc(R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":0,"TEXCOORD_0":0}}]}])"),
         ErrorKind::Schema,
         {"hd glb accessor 0 declares 1 elements (8 bytes) but its bufferView holds 12"}},
    };
    for (const auto& r : rows) {
        auto got = parse(r.file);
        ASSERT_FALSE(got) << r.name;
        EXPECT_EQ(got.error().kind(), r.kind) << r.name;
        for (std::size_t i = 0; i < r.parts.size(); ++i)
            EXPECT_EQ(got.error().parts().at(i), r.parts[i]) << r.name << ": " << got.error().to_string();
    }
    // JOINTS_0 without WEIGHTS_0 fails naming WEIGHTS_0; WEIGHTS_0 alone means no skin.
    ts::GlbModel m;
    m.primitives = {triangle()};
    ByteBuf bin;
    std::string text = ts::hd_glb_json(m, bin);
    auto with_attr = [&](const std::string& attr) {
        std::string t = text;
        t.replace(t.find("\"NORMAL\""), 8, attr + ":0,\"NORMAL\"");
        return ts::write_glb({{ts::kGlbJson, ts::to_bytes(t)}, {ts::kGlbBin, bin}});
    };
    auto j = parse(with_attr("\"JOINTS_0\""));
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error(), KsError(ErrorKind::Schema, "hd glb primitive has no WEIGHTS_0 accessor"));
    auto w = parse(with_attr("\"WEIGHTS_0\""));
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_FALSE(w->primitives[0].skin);
}

}  // namespace
}  // namespace ks::hdglb
