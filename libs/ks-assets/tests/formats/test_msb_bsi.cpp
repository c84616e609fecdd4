#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ks/assets/formats/bsi.hpp"
#include "ks/assets/formats/msb.hpp"
#include "ks/testsupport/msb.hpp"

namespace ks {
namespace {

using testsupport::ByteVec;
using testsupport::ByteWriter;

struct Row {
    const char* name;
    ByteVec bytes;
    ErrorKind kind;
    std::vector<std::string> parts;
};

ByteVec empty_msb(std::size_t trailing = 0) {
    ByteWriter w;
    w.u16(0x0200).u32(0).zeros(24 + trailing);
    return w.take();
}

// One submesh header with the given counts, then `body` zero bytes.
ByteVec one_submesh(std::uint32_t vertices, std::uint32_t triangles, std::size_t body,
                    std::uint16_t tag = 0x0200) {
    ByteWriter w;
    w.u16(0x0200).u32(1).u16(tag).u32(vertices).u32(triangles).zeros(body);
    return w.take();
}

TEST(Msb, RoundTripsAGridMesh) {
    const msb::Mesh mesh = testsupport::grid_mesh(3, 5);
    const ByteVec bytes = testsupport::write_msb(mesh);
    auto parsed = msb::parse(bytes);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(*parsed, mesh);
    EXPECT_EQ(parsed->vertex_total(), 75u);
    EXPECT_EQ(parsed->total_count(), 96u);
    EXPECT_EQ(parsed->texture_name(2), "texture_2.dds");
    EXPECT_EQ(parsed->texture_name(3), std::nullopt);
    EXPECT_EQ(msb::validate(*parsed), std::nullopt);

    auto empty = msb::parse(empty_msb());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->submeshes.empty());
}

TEST(Msb, RefusesCorruptFiles) {
    // Two submeshes: the first with 6 vertices (456 bytes), the second empty (216 bytes).
    msb::Mesh two = testsupport::grid_mesh(2, 2);
    two.submeshes[0].vertices.resize(6);
    two.submeshes[0].triangles.clear();
    two.submeshes[1].vertices.clear();
    two.submeshes[1].triangles.clear();
    const ByteVec full = testsupport::write_msb(two);
    ASSERT_EQ(full.size(), 702u);
    auto cut = [&](std::size_t n) {
        return ByteVec(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    };
    ByteVec wrong_tag = empty_msb();
    wrong_tag[1] = 0x03;
    ByteVec tri_short;  // triangles fit the count check (against the bytes after the counts) but not the file
    {
        ByteWriter w;
        w.u16(0x0200).u32(1).u16(0x0200).u32(5).u32(20).zeros(5 * 40 + 36);
        tri_short = w.take();
    }
    const std::vector<Row> rows = {
        {"one byte",
         ByteVec(1, 0),
         ErrorKind::Parse,
         {"read bytes at offset 0x0", "need 2 bytes, 1 remaining", "msb file header tag", "1-byte file"}},
        {"file tag", wrong_tag, ErrorKind::Parse, {"msb file tag 0x0300 is not 0x0200", "30-byte file"}},
        {"count cut",
         ByteVec{0x00, 0x02, 1, 0, 0},
         ErrorKind::Parse,
         {"read bytes at offset 0x2", "need 4 bytes, 3 remaining", "msb submesh count"}},
        {"trailing byte",
         empty_msb(1),
         ErrorKind::Schema,
         {"msb has 1 trailing bytes after the bounding-box trailer at offset 0x6"}},
        {"implausible count",
         [] {
             ByteWriter w;
             w.u16(0x0200).u32(2).zeros(294);
             return w.take();
         }(),
         ErrorKind::Parse,
         {"msb declares 2 submeshes but a 300 byte file cannot hold more than 1 (smallest submesh is 216 "
          "bytes)"}},
        {"submesh tag",
         one_submesh(0, 0, 230, 0x0300),
         ErrorKind::Parse,
         {"msb submesh 0 tag 0x0300 at offset 0x6 is not 0x0200"}},
        {"second tag cut",
         cut(463),
         ErrorKind::Parse,
         {"read bytes at offset 0x1ce", "need 2 bytes, 1 remaining", "msb submesh 1 tag at offset 0x1ce"}},
        {"vertexCount cut",
         cut(466),
         ErrorKind::Parse,
         {"read bytes at offset 0x1d0", "need 4 bytes, 2 remaining",
          "msb submesh 1 vertexCount at offset 0x1ce"}},
        {"triangleCount cut",
         cut(470),
         ErrorKind::Parse,
         {"read bytes at offset 0x1d4", "need 4 bytes, 2 remaining",
          "msb submesh 1 triangleCount at offset 0x1ce"}},
        {"vertex cap",
         one_submesh(65536, 0, 230),
         ErrorKind::Limit,
         {"msb submesh 0 at offset 0x6: vertexCount 65536 exceeds the 16-bit index cap 65535 (the retail "
          "mesh loader "
          "refuses a mesh buffer with an index above U16_MAX)"}},
        {"vertices short",
         one_submesh(10, 0, 230),
         ErrorKind::Parse,
         {"msb submesh 0: vertexCount 10 needs 400 bytes but only 230 remain"}},
        {"triangles short",
         one_submesh(0, 40, 230),
         ErrorKind::Parse,
         {"msb submesh 0: triangleCount 40 needs 320 bytes but only 230 remain"}},
        {"triangles run out while reading",
         tri_short,
         ErrorKind::Parse,
         {"read bytes at offset 0xf8", "need 8 bytes, 4 remaining"}},
        {"bounding box cut",
         cut(700),
         ErrorKind::Parse,
         {"read bytes at offset 0x2a6", "need 24 bytes, 22 remaining"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = msb::parse(row.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), row.kind);
        EXPECT_EQ(r.error().parts(), row.parts);
    }
    // The vertex cap itself passes; the smallest one-submesh file is 246 bytes.
    auto capped = msb::parse(one_submesh(65535, 0, 0));
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind(), ErrorKind::Parse);
    EXPECT_TRUE(msb::parse(one_submesh(0, 0, 230)));
}

TEST(Msb, MaterialReads) {
    auto block = [](std::size_t size, std::size_t at, std::string_view text) {
        ByteVec b(size, 0);
        for (std::size_t i = 0; i < text.size() && at + i < size; ++i)
            b[at + i] = static_cast<std::uint8_t>(text[i]);
        return msb::MsbMaterial{b};
    };
    const std::string n128(128, 'a');
    const std::string n129(129, 'a');
    EXPECT_EQ(block(206, 18, n128).texture_name(), n128);
    EXPECT_EQ(block(206, 18, n129).texture_name(), std::nullopt);
    EXPECT_EQ(block(206, 18, "").texture_name(), std::nullopt);
    EXPECT_EQ(block(18, 0, "").texture_name(), std::nullopt);
    EXPECT_EQ(block(20, 18, "ab").texture_name(), "ab");  // ends with the block
    EXPECT_EQ(block(206, 98, std::string(70, 'b')).second_texture_name(), std::string(64, 'b'));
    EXPECT_EQ(block(161, 98, "tex").second_texture_name(), std::nullopt);
    EXPECT_EQ(block(162, 98, "tex").second_texture_name(), "tex");
    EXPECT_EQ(block(206, 98, "").second_texture_name(), std::nullopt);
    EXPECT_EQ(block(206, 2, std::string("a\0bc\0def", 8)).name(), "def");
    EXPECT_EQ(block(206, 0, "").name(), std::nullopt);

    const msb::MsbMaterial full{testsupport::msb_material("grass.dds", 2.5f, "detail.dds", 8.0f)};
    EXPECT_EQ(full.texture_name(), "grass.dds");
    EXPECT_EQ(full.tiling(), 2.5f);
    EXPECT_EQ(full.second_texture_name(), "detail.dds");
    EXPECT_EQ(full.second_tiling(), 8.0f);
    EXPECT_EQ(full.name(), " @grass.dds");  // the tiling bytes 00 00 20 40 run into the name
    msb::MsbMaterial inf{testsupport::msb_material("x", std::numeric_limits<float>::infinity())};
    EXPECT_EQ(inf.tiling(), std::nullopt);
    EXPECT_EQ(msb::MsbMaterial{ByteVec(17, 0)}.tiling(), std::nullopt);
    EXPECT_EQ(msb::MsbMaterial{ByteVec(97, 0)}.second_tiling(), std::nullopt);
    EXPECT_EQ(msb::MsbMaterial{ByteVec(98, 0)}.second_tiling(), 0.0f);
}

TEST(Msb, AuditListsAndCapsFailures) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    msb::Mesh mesh = testsupport::grid_mesh(1, 2);
    mesh.bounds_min[0] = nan;
    mesh.bounds_min[2] = 5;
    mesh.submeshes[0].material.bytes.resize(10);
    mesh.submeshes[0].vertices[1].normal[1] = nan;
    mesh.submeshes[0].triangles[0] = {9, 1, 7, 99};  // slots 0 and 2 bad: reported once, for slot 0
    auto list = msb::validate(mesh);
    ASSERT_TRUE(list);
    const std::vector<std::string> want = {
        "bounding box x: non-finite (nan, 1)",
        "bounding box z: min 5 is greater than max 0",
        "submesh 0: material block is 10 bytes, expected 206",
        "submesh 0 vertex 0: position [0, 0, 0] is outside the bounding box [[nan, 0, 5], [1, 1, 0]]",
        "submesh 0 vertex 1: non-finite float in position, normal or uv",
        "submesh 0 vertex 1: position [1, 0, 0] is outside the bounding box [[nan, 0, 5], [1, 1, 0]]",
        "submesh 0 vertex 2: position [0, 1, 0] is outside the bounding box [[nan, 0, 5], [1, 1, 0]]",
        "submesh 0 vertex 3: position [1, 1, 0] is outside the bounding box [[nan, 0, 5], [1, 1, 0]]",
        "submesh 0 triangle 0: index 9 (slot 0) >= vertexCount 4",
    };
    EXPECT_EQ(*list, want);

    msb::Mesh many = testsupport::grid_mesh(1, 10);  // 100 vertices, all moved outside the box
    for (auto& v : many.submeshes[0].vertices) v.position[2] = 50;
    auto capped = msb::validate(many);
    ASSERT_TRUE(capped);
    ASSERT_EQ(capped->size(), 65u);
    EXPECT_EQ(capped->back(), "\u2026 further failures suppressed (cap 64)");
}

TEST(Bsi, RoundTripsAndBounds) {
    bsi::SkinIndex skin;
    skin.submesh_count = 3;
    skin.unknown_1 = 0xBEEF;
    skin.first_palette.assign(256, 7);
    skin.records.push_back({std::vector<std::uint32_t>(256, 3), 11});
    skin.records.push_back({{}, 12});
    auto parsed = bsi::parse(testsupport::write_bsi(skin));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(*parsed, skin);

    bsi::SkinIndex empty;
    auto e = bsi::parse(testsupport::write_bsi(empty));
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, empty);
    // One submesh with an empty palette is a whole 12-byte file.
    bsi::SkinIndex one;
    one.submesh_count = 1;
    EXPECT_TRUE(bsi::parse(testsupport::write_bsi(one)));
}

TEST(Bsi, RefusesCorruptFiles) {
    auto header = [](std::uint32_t n, std::uint32_t p, std::size_t body) {
        ByteWriter w;
        w.u32(n).u32(0).u32(p).zeros(body);
        return w.take();
    };
    bsi::SkinIndex big_first;
    big_first.submesh_count = 1;
    big_first.first_palette.assign(257, 1);
    bsi::SkinIndex big_record;
    big_record.submesh_count = 2;
    big_record.records.push_back({std::vector<std::uint32_t>(257, 1), 0});
    bsi::SkinIndex ok;
    ok.submesh_count = 2;
    ok.first_palette = {1, 2};
    ok.records.push_back({{3}, 4});
    ByteVec trailing = testsupport::write_bsi(ok);
    trailing.push_back(0);
    ByteVec cut_prefix = testsupport::write_bsi(ok);
    cut_prefix.resize(20 + 2);
    ByteVec cut_len = testsupport::write_bsi(ok);
    cut_len.resize(20 + 6);
    ByteVec cut_map = testsupport::write_bsi(ok);
    cut_map.resize(cut_map.size() - 1);
    const std::vector<Row> rows = {
        {"count cut",
         ByteVec(3),
         ErrorKind::Parse,
         {"read bytes at offset 0x0", "need 4 bytes, 3 remaining", "bsi submesh count", "3-byte file"}},
        {"unknown cut",
         ByteVec(6),
         ErrorKind::Parse,
         {"read bytes at offset 0x4", "need 4 bytes, 2 remaining", "bsi unknown_1",
          "after the submesh count"}},
        {"palette length cut",
         ByteVec(11),
         ErrorKind::Parse,
         {"read bytes at offset 0x8", "need 4 bytes, 3 remaining", "bsi first palette length",
          "after unknown_1"}},
        {"count bound",
         header(1000, 0, 88),
         ErrorKind::Parse,
         {"bsi declares 1000 submeshes but a 100-byte file cannot hold more than 12 (a later record costs at "
          "least 8 "
          "bytes)"}},
        {"first palette short",
         header(1, 300, 16),
         ErrorKind::Parse,
         {"bsi first palette declares 300 entries, needing 1200 bytes, but only 16 remain"}},
        {"first palette limit",
         testsupport::write_bsi(big_first),
         ErrorKind::Limit,
         {"bsi first palette has 257 entries, over the 256 bones the engine allows for animated mesh "
          "computation"}},
        {"record limit",
         testsupport::write_bsi(big_record),
         ErrorKind::Limit,
         {"bsi submesh 1 declares a 257-entry palette, over the 256 bones the engine allows for animated "
          "mesh "
          "computation"}},
        {"prefix cut",
         cut_prefix,
         ErrorKind::Parse,
         {"read bytes at offset 0x14", "need 4 bytes, 2 remaining", "bsi submesh 1 prefix at offset 0x14"}},
        {"map length cut",
         cut_len,
         ErrorKind::Parse,
         {"read bytes at offset 0x18", "need 4 bytes, 2 remaining",
          "bsi submesh 1 map length at offset 0x14"}},
        {"map short",
         cut_map,
         ErrorKind::Parse,
         {"bsi local-index map declares 1 entries, needing 4 bytes, but only 3 remain"}},
        {"trailing", trailing, ErrorKind::Schema, {"bsi has 1 trailing bytes after the last record"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = bsi::parse(row.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), row.kind);
        EXPECT_EQ(r.error().parts(), row.parts);
    }
}

TEST(Bsi, LoadReportsUnreadableFiles) {
    testsupport::TempDir dir;
    auto r = bsi::load(dir / "missing.bsi");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    EXPECT_EQ(r.error().parts()[0], "read " + (dir / "missing.bsi").string());
    testsupport::write_file(dir / "m.msb", testsupport::write_msb(testsupport::grid_mesh(1, 3)));
    EXPECT_TRUE(msb::load(dir / "m.msb"));
}

}  // namespace
}  // namespace ks
