#include <gtest/gtest.h>

#include <cmath>

#include "ks/assets/formats/cooked_mesh.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvm.hpp"

namespace ks::cooked_mesh {
namespace {

namespace ts = ks::testsupport;

CookedMesh sample() {
    CookedMesh m;
    m.bones = {"root", "arm"};
    CookedSubmesh a;
    a.name = "body";
    a.vertices = {{{0, 0, 0}, {0, 0, 1}, {0.25f, 0.5f}},
                  {{2, 4, -1}, {0, 0, -1}, {1, 1}},
                  {{1, 2, 5}, {0, 0, 0}, {0, 0}}};
    a.indices = {0, 1, 2};
    a.skin = std::vector<VertexSkin>{
        {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}};
    CookedSubmesh b;  // flat on z: extent 0
    b.vertices = {{{3, 3, 7}, {1, 0, 0}, {0, 0}}, {{4, 3, 7}, {1, 0, 0}, {0, 0}}};
    b.indices = {1, 0};
    m.submeshes = {a, b};
    return m;
}

TEST(CookedMesh, RoundTrip) {
    auto m = parse(ts::write_hvm(sample()));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->bones, (std::vector<std::string>{"root", "arm"}));
    EXPECT_EQ(m->bounds_min, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(m->bounds_max, (std::array<float, 3>{4, 4, 7}));
    ASSERT_EQ(m->submeshes.size(), 2u);
    const auto& a = m->submeshes[0];
    EXPECT_EQ(a.name, "body");
    EXPECT_EQ(a.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // q = 65535 decodes to origin + extent.
    EXPECT_FLOAT_EQ(a.vertices[1].position[0], 2.0f);
    EXPECT_FLOAT_EQ(a.vertices[1].position[1], 4.0f);
    EXPECT_NEAR(a.vertices[2].position[2], 5.0f, 1e-5);
    EXPECT_NEAR(a.vertices[1].normal[2], -1.0f, 1e-4);
    EXPECT_EQ(a.vertices[2].normal, (std::array<float, 3>{0, 0, 1}));  // zero normal
    EXPECT_EQ(a.vertices[0].uv, (std::array<float, 2>{0.25f, 0.5f}));
    ASSERT_TRUE(a.skin);
    const auto& w = (*a.skin)[0].weights;
    EXPECT_FLOAT_EQ((w[0] + w[1]) * 255.0f, 255.0f);
    EXPECT_EQ((*a.skin)[2].weights[0], 1.0f);  // zero weights store 255, 0, 0, 0
    const auto& b = m->submeshes[1];
    EXPECT_FALSE(b.name);
    EXPECT_FALSE(b.skin);
    EXPECT_EQ(b.vertices[0].position[2], 7.0f);  // extent 0: every vertex at the origin
    EXPECT_NEAR(b.vertices[0].normal[0], 1.0f, 1e-4);
}

// A header up to the submesh count, for hand-built error files.
ts::ByteWriter header(std::uint16_t bones = 0) {
    ts::ByteWriter w;
    w.text("HVM1").u16(1).u16(0).zeros(24).u16(bones);
    for (std::uint16_t i = 0; i < bones; ++i) w.u8(1).text("b");
    return w;
}

ByteBuf one_submesh(std::uint8_t flags, std::uint32_t verts, std::uint32_t indices, ByteBuf body,
                    std::uint16_t bones = 0) {
    auto w = header(bones);
    w.u16(1).u8(flags).u32(verts).u32(indices).zeros(24).bytes(body);
    return w.take();
}

TEST(CookedMesh, Errors) {
    struct Row {
        const char* name;
        ByteBuf bytes;
        ErrorKind kind;
        std::string message;
    };
    std::vector<Row> rows = {
        {"empty", {}, ErrorKind::Parse, "hvm: truncated at byte 0"},
        {"3 bytes", ts::to_bytes("HVM"), ErrorKind::Parse, "hvm: truncated at byte 0"},
        {"magic", ts::to_bytes("HVM2"), ErrorKind::Parse, "hvm: not a cooked mesh (magic)"},
        {"magic only", ts::to_bytes("HVM1"), ErrorKind::Parse, "hvm: truncated at byte 4"},
        {"version only", ts::ByteWriter().text("HVM1").u16(1).take(), ErrorKind::Parse,
         "hvm: truncated at byte 6"},
        {"version 2", ts::ByteWriter().text("HVM1").u16(2).take(), ErrorKind::Unsupported,
         "hvm: version 2, this build reads 1"},
        {"257 bones", ts::ByteWriter().text("HVM1").u16(1).u16(0).zeros(24).u16(257).take(), ErrorKind::Limit,
         "hvm: 257 bones"},
        {"1025 submeshes", header().u16(1025).take(), ErrorKind::Limit, "hvm: 1025 submeshes"},
        {"vertices short", one_submesh(0, 2, 0, ByteBuf(20, 0)), ErrorKind::Limit,
         "hvm: 2 elements of 18 bytes, 20 bytes left"},
        {"huge count", one_submesh(0, 16777217, 0, {}), ErrorKind::Limit,
         "hvm: 16777217 elements of 18 bytes, 0 bytes left"},
        {"skin short", one_submesh(kSkinned, 1, 0, ByteBuf(18 + 7, 0)), ErrorKind::Limit,
         "hvm: 1 elements of 8 bytes, 7 bytes left"},
        {"joint 1 without bones",
         one_submesh(kSkinned, 1, 0,
                     [] {
                         ByteBuf b(18, 0);
                         ByteBuf s = {1, 0, 0, 0, 255, 0, 0, 0};
                         b.insert(b.end(), s.begin(), s.end());
                         return b;
                     }()),
         ErrorKind::Schema, "hvm: a joint past the bone list"},
        {"index at the count",
         one_submesh(0, 1, 1, ByteBuf{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}),
         ErrorKind::Schema, "hvm: an index past the vertices"},
        {"index without vertices", one_submesh(0, 0, 1, ByteBuf{0, 0}), ErrorKind::Schema,
         "hvm: an index past the vertices"},
        {"wide indices short", one_submesh(kWideIndices, 0, 1, ByteBuf{0, 0}), ErrorKind::Limit,
         "hvm: 1 elements of 4 bytes, 2 bytes left"},
        {"trailing",
         [] {
             auto b = ts::write_hvm(CookedMesh{});
             b.push_back(0);
             return b;
         }(),
         ErrorKind::Parse, "hvm: 1 trailing bytes"},
    };
    for (const auto& r : rows) {
        auto got = parse(r.bytes);
        ASSERT_FALSE(got) << r.name;
        EXPECT_EQ(got.error(), KsError(r.kind, r.message)) << r.name << ": " << got.error().to_string();
    }
}

TEST(CookedMesh, AcceptedEdges) {
    // 256 bones; joint 0 without bones; an empty submesh; unknown flag bits; invalid UTF-8 names.
    auto w = header(256);
    w.u16(0);
    EXPECT_TRUE(parse(w.take()));
    ByteBuf body(18, 0);
    const ByteBuf skin = {0, 0, 0, 0, 255, 0, 0, 0};
    body.insert(body.end(), skin.begin(), skin.end());
    body.push_back(0);
    body.push_back(0);
    EXPECT_TRUE(parse(one_submesh(kSkinned | 0xF0, 1, 1, body)));
    EXPECT_TRUE(parse(one_submesh(0, 0, 0, {})));
    auto named = header();
    named.u16(1).u8(kNamed).u8(2).u8(0xFF).u8('a').u32(0).u32(0).zeros(24);
    auto m = parse(named.take());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->submeshes[0].name,
              "\xEF\xBF\xBD"
              "a");
    // 1024 submeshes are accepted.
    CookedMesh many;
    many.submeshes.resize(1024);
    auto got = parse(ts::write_hvm(many));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->submeshes.size(), 1024u);
}

}  // namespace
}  // namespace ks::cooked_mesh
