#include <gtest/gtest.h>

#include "ks/image/dds.hpp"
#include "ks/image/texture.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::image {
namespace {

namespace ts = ks::testsupport;

ByteBuf dxt1_dds(std::uint32_t w, std::uint32_t h, ByteBuf data, std::uint32_t mips = 0) {
    ts::DdsSpec s;
    s.width = w;
    s.height = h;
    s.mip_count = mips;
    s.data = std::move(data);
    return ts::write_dds(s);
}

TEST(TextureRecognition, SignaturesAndErrors) {
    struct Row {
        ByteBuf bytes;
        ErrorKind kind;
        std::vector<std::string> parts;
    };
    ByteBuf png_late = ts::to_bytes("xx");
    const ByteBuf sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    png_late.insert(png_late.end(), sig.begin(), sig.end());
    const Row rows[] = {
        {ts::to_bytes("DD"), ErrorKind::Parse, {"image", "no known texture signature"}},
        {ts::to_bytes("DDSX"), ErrorKind::Parse, {"image", "no known texture signature"}},
        {ts::to_bytes("DDS "),
         ErrorKind::Parse,
         {"dds", "file of 4 bytes is shorter than the 128-byte header"}},
        {sig, ErrorKind::Unsupported, {"png", "recognised but not decoded by ks-image"}},
        {ts::write_png(ByteBuf(16, 255), 2, 2),
         ErrorKind::Unsupported,
         {"png", "recognised but not decoded by ks-image"}},
        {png_late, ErrorKind::Parse, {"image", "no known texture signature"}},
        {ByteBuf(17, 0), ErrorKind::Parse, {"image", "no known texture signature"}},
    };
    for (const auto& r : rows) {
        auto probe = probe_texture(r.bytes);
        ASSERT_FALSE(probe);
        EXPECT_EQ(probe.error(), KsError(r.kind, r.parts[0]).with(r.parts[1])) << probe.error().to_string();
        auto dec = decode_texture(r.bytes);
        ASSERT_FALSE(dec);
        EXPECT_EQ(dec.error(), probe.error());
    }
}

TEST(TextureRecognition, TgaHeaderRules) {
    ts::TgaSpec s;
    s.width = 2;
    s.height = 2;
    s.depth = 15;
    s.pixels = ByteBuf(4, 0);  // depth 15 counts one byte a pixel in the size rule
    EXPECT_TRUE(probe_texture(ts::write_tga(s)));
    s.pixels = ByteBuf(3, 0);
    EXPECT_FALSE(probe_texture(ts::write_tga(s)));
    s.footer = true;  // short of pixels, but the footer makes it a TGA
    auto info = probe_texture(ts::write_tga(s));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, PixelFormat::of(PixelKind::TrueColour, 15));
    EXPECT_EQ(info->width, 2u);
    s.image_type = 11;
    s.depth = 8;
    info = probe_texture(ts::write_tga(s));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, PixelFormat::of(PixelKind::Grey8));
    s.image_type = 4;  // not an image type
    EXPECT_FALSE(probe_texture(ts::write_tga(s)));
}

TEST(TextureRecognition, DdsProbeRaisesZeroWidth) {
    auto info = probe_texture(dxt1_dds(0, 4, {}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1u);
    EXPECT_EQ(info->format.label(), "DXT1");
}

TEST(DdsDecode, DxtBlocksToRgba) {
    const std::uint16_t white = 0xFFFF, black = 0x0000;
    // DXT1 four-colour mode (c0 > c1): indices 0 and 1 pick the endpoints exactly.
    // Row 0: white, black, white, black; other rows white.
    auto d1 = decode_texture(dxt1_dds(4, 4, ts::dxt1_block(white, black, 0b01000100)));
    ASSERT_TRUE(d1) << d1.error().to_string();
    EXPECT_EQ(d1->format.label(), "DXT1");
    EXPECT_EQ(ByteBuf(d1->rgba.begin(), d1->rgba.begin() + 16),
              (ByteBuf{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
    EXPECT_EQ(d1->source.size(), 128u + 8u);
    // Three-colour mode (c0 <= c1): index 3 is transparent black.
    auto d1t = decode_texture(dxt1_dds(4, 4, ts::dxt1_block(black, white, 0xFFFFFFFF)));
    ASSERT_TRUE(d1t);
    EXPECT_EQ(ByteBuf(d1t->rgba.begin(), d1t->rgba.begin() + 4), (ByteBuf{0, 0, 0, 0}));

    ts::DdsSpec s;
    s.four_cc = "DXT3";
    s.data = ts::dxt3_block(0xF0, ts::rgb565(255, 0, 0), 0, 0);  // texel 0 alpha 0, texel 1 alpha 255
    auto d3 = decode_texture(ts::write_dds(s));
    ASSERT_TRUE(d3);
    EXPECT_EQ(ByteBuf(d3->rgba.begin(), d3->rgba.begin() + 12),
              (ByteBuf{255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0}));

    s.four_cc = "DXT5";
    std::array<std::uint8_t, 16> ai{};
    ai[1] = 1;
    ai[2] = 6;  // six-value palette (a0 <= a1): index 6 is 0, 7 is 255
    ai[3] = 7;
    s.data = ts::dxt5_block(10, 200, ai, ts::rgb565(0, 0, 255), 0, 0);
    auto d5 = decode_texture(ts::write_dds(s));
    ASSERT_TRUE(d5);
    EXPECT_EQ(d5->rgba[3], 10);
    EXPECT_EQ(d5->rgba[7], 200);
    EXPECT_EQ(d5->rgba[11], 0);
    EXPECT_EQ(d5->rgba[15], 255);
    EXPECT_EQ(d5->rgba[2], 255);
}

TEST(DdsDecode, PartialBlocksAndCubeFacts) {
    // 5x3: 2x1 blocks; the second block is black, the visible texels are cut at the edge.
    ByteBuf data = ts::dxt1_block(0xFFFF, 0, 0);
    const ByteBuf b2 = ts::dxt1_block(0xFFFF, 0, 0x55555555);
    data.insert(data.end(), b2.begin(), b2.end());
    ts::DdsSpec s;
    s.width = 5;
    s.height = 3;
    s.data = data;
    s.caps2 = 0x200;
    s.mip_count = 0;
    auto d = decode_texture(ts::write_dds(s));
    ASSERT_TRUE(d) << d.error().to_string();
    ASSERT_EQ(d->rgba.size(), 5u * 3 * 4);
    EXPECT_EQ(d->rgba[4 * 4], 0);    // (4,0) from the black block
    EXPECT_EQ(d->rgba[3 * 4], 255);  // (3,0) white
    EXPECT_EQ(d->rgba[(5 * 2 + 4) * 4], 0);
    EXPECT_EQ(d->face_count, 6u);
    EXPECT_EQ(d->mip_count, 1u);
}

TEST(DdsDecode, MaskedRgb) {
    // BGRA bytes: opaque red, transparent green.
    ByteBuf px = {0, 0, 255, 255, 0, 255, 0, 0};
    auto d = decode_texture(ts::write_dds(ts::masked_dds(2, 1, px)));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->format.label(), "RGBA8");
    EXPECT_EQ(d->rgba, (ByteBuf{255, 0, 0, 255, 0, 255, 0, 0}));
    // 16-bit 5:6:5 without alpha: full-scale fields give 255.
    ts::DdsSpec s;
    s.width = 2;
    s.height = 1;
    s.pf_flags = 0x40;
    s.four_cc.clear();
    s.rgb_bits = 16;
    s.masks = {0xF800, 0x07E0, 0x001F, 0};
    s.data = {0x00, 0xF8, 0x1F, 0x00};
    auto d16 = decode_texture(ts::write_dds(s));
    ASSERT_TRUE(d16);
    EXPECT_EQ(d16->format.label(), "masked");
    EXPECT_EQ(d16->rgba, (ByteBuf{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(DdsDecode, HostileHeaders) {
    struct Row {
        ts::DdsSpec spec;
        ErrorKind kind;
        std::string message;
    };
    std::vector<Row> rows;
    ts::DdsSpec s;
    s.header_size = 100;
    rows.push_back({s, ErrorKind::Parse, "header size 100 is not 124"});
    s = {};
    s.four_cc = "DX10";
    rows.push_back({s, ErrorKind::Parse, "DX10 FourCC without a DX10 header"});
    s = {};
    s.four_cc = "ATI2";
    rows.push_back({s, ErrorKind::Unsupported, "FourCC 'ATI2' is not DXT1, DXT3 or DXT5"});
    s = {};
    s.width = 0xFFFFFFFF;
    s.height = 0xFFFFFFFF;
    rows.push_back({s, ErrorKind::Parse, "truncated: need 9223372036854775808 bytes, have 0"});
    s = ts::masked_dds(0xFFFFFFFF, 0xFFFFFFFF, {});
    rows.push_back({s, ErrorKind::Limit, "surface 4294967295x4294967295: surface size is not representable"});
    s = ts::masked_dds(2, 2, ByteBuf(15, 0));
    rows.push_back({s, ErrorKind::Parse, "truncated: need 16 bytes, have 15"});
    s = {};
    s.pf_flags = 0x40 | 0x20000;
    s.rgb_bits = 8;
    rows.push_back({s, ErrorKind::Unsupported, "pixel format (flags 0x20040, 8 bits) is not read"});
    for (const auto& r : rows) {
        auto d = decode_texture(ts::write_dds(r.spec));
        ASSERT_FALSE(d) << r.message;
        EXPECT_EQ(d.error(), KsError(r.kind, "dds").with(r.message)) << d.error().to_string();
    }
}

TEST(DdsBlockForm, LevelsAndErrors) {
    // 5x3 DXT1 with two levels: level 0 takes 2x1 blocks (16 bytes), level 1 (2x1) one block.
    auto img = dds::read_image(dxt1_dds(5, 3, ByteBuf(24, 0), 2));
    ASSERT_TRUE(img) << img.error().to_string();
    ASSERT_EQ(img->levels.size(), 2u);
    EXPECT_EQ(img->levels[0].data.size(), 16u);
    EXPECT_EQ(img->levels[1].data.size(), 8u);
    EXPECT_EQ(img->levels[1].width, 2u);
    EXPECT_EQ(img->levels[1].height, 1u);
    EXPECT_EQ(img->total_bytes(), 24u);

    struct Row {
        ByteBuf file;
        ErrorKind kind;
        std::string message;
    };
    ts::DdsSpec cube;
    cube.caps2 = 0x200;
    cube.data = ByteBuf(8, 0);
    ts::DdsSpec vol;
    vol.depth = 2;
    vol.data = ByteBuf(8, 0);
    const Row rows[] = {
        {ts::write_dds(ts::masked_dds(1, 1, ByteBuf(4, 0))), ErrorKind::Unsupported,
         "the pixel format (RGBA8) has no block form to upload natively"},
        {ts::write_dds(cube), ErrorKind::Unsupported, "cube maps are not uploaded as blocks"},
        {ts::write_dds(vol), ErrorKind::Unsupported, "volume texture (depth 2)"},
        {dxt1_dds(0, 4, {}), ErrorKind::Schema, "zero dimension 0x4"},
        {dxt1_dds(4, 4, ByteBuf(64, 0), 33), ErrorKind::Limit, "33 mip levels exceeds the 32-level bound"},
        {dxt1_dds(5, 3, ByteBuf(23, 0), 2), ErrorKind::Parse, "truncated: need 24 bytes, have 23"},
    };
    for (const auto& r : rows) {
        auto got = dds::read_image(r.file);
        ASSERT_FALSE(got) << r.message;
        EXPECT_EQ(got.error(), KsError(r.kind, "dds").with(r.message)) << got.error().to_string();
    }
    // 32 levels of a 1x1 surface are within the bound; a mip count of 0 is one level.
    EXPECT_EQ(dds::read_image(dxt1_dds(1, 1, ByteBuf(8 * 32, 0), 32))->levels.size(), 32u);
    EXPECT_EQ(dds::read_image(dxt1_dds(1, 1, ByteBuf(8, 0), 0))->levels.size(), 1u);
}

TEST(DdsBlockForm, AlphaFacts) {
    struct Row {
        std::string four_cc;
        ByteBuf block;
        bool transparent, opaque, partial;
    };
    std::array<std::uint8_t, 16> ai{};
    ai[0] = 6;  // six-value palette: 0
    ai[1] = 2;  // interpolated between 10 and 200
    std::array<std::uint8_t, 16> opaque_idx{};
    const Row rows[] = {
        {"DXT1", ts::dxt1_block(0xFFFF, 0, 0), false, true, false},
        {"DXT1", ts::dxt1_block(0, 0xFFFF, 0x3), true, true, false},
        {"DXT3", ts::dxt3_block(0x070, 0, 0, 0), true, false, true},
        {"DXT5", ts::dxt5_block(10, 200, ai, 0, 0, 0), true, false, true},
        {"DXT5", ts::dxt5_block(255, 0, opaque_idx, 0, 0, 0), false, true, false},
    };
    for (const auto& r : rows) {
        ts::DdsSpec s;
        s.four_cc = r.four_cc;
        s.data = r.block;
        auto img = dds::read_image(ts::write_dds(s));
        ASSERT_TRUE(img) << img.error().to_string();
        EXPECT_EQ(img->has_transparent, r.transparent) << r.four_cc;
        EXPECT_EQ(img->has_opaque, r.opaque) << r.four_cc;
        EXPECT_EQ(img->has_partial, r.partial) << r.four_cc;
    }
}

TEST(TextureModel, ClassifyAndLandscapeNames) {
    EXPECT_EQ(classify_rgba(ByteBuf{0, 0, 0, 0, 0, 0, 0, 255}), AlphaMode::Cutout);
    EXPECT_EQ(classify_rgba(ByteBuf{0, 0, 0, 128, 0, 0, 0, 0}), AlphaMode::Sheet);
    EXPECT_EQ(classify_rgba(ByteBuf{0, 0, 0, 128, 0, 0, 0, 255}), AlphaMode::Translucent);
    EXPECT_EQ(classify_rgba(ByteBuf{}), AlphaMode::Opaque);
    EXPECT_EQ(classify_rgba(ByteBuf{0, 0, 0, 255, 0, 0, 0}), AlphaMode::Opaque);  // partial pixel ignored

    for (const char* yes : {"Landscape_Grass_L12.TGA", "landscape_a_l2_b_l7", "landscape_grass_l7.dds"})
        EXPECT_TRUE(is_landscape_layer_texture(yes)) << yes;
    for (const char* no :
         {"landscape_grass_l", "landscape_grass_l1a", "landscape_l3", "grass_l3", "landscape_"})
        EXPECT_FALSE(is_landscape_layer_texture(no)) << no;
}

}  // namespace
}  // namespace ks::image
