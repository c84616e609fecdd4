#include <gtest/gtest.h>

#include "ks/image/bc.hpp"
#include "ks/image/blocks.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::image {
namespace {

namespace ts = ks::testsupport;

TextureImage one_level(PixelKind kind, std::uint32_t w, std::uint32_t h, ByteBuf data) {
    TextureImage img;
    img.format = PixelFormat::of(kind);
    img.width = w;
    img.height = h;
    img.levels.push_back(MipLevel{std::move(data), w, h});
    return img;
}

ByteBuf repeat(const ByteBuf& block, std::size_t n) {
    ByteBuf out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

TEST(BlockDecode, Bc4Bc5ChannelFilling) {
    std::array<std::uint8_t, 16> idx{};
    idx[1] = 1;
    auto bc4 = blocks::decode_surface(one_level(PixelKind::Bc4, 4, 4, ts::alpha_block(200, 30, idx)));
    ASSERT_TRUE(bc4) << bc4.error().to_string();
    EXPECT_EQ(ByteBuf(bc4->rgba.begin(), bc4->rgba.begin() + 8), (ByteBuf{200, 0, 0, 255, 30, 0, 0, 255}));
    ByteBuf bc5 = ts::alpha_block(200, 30, idx);
    const ByteBuf green = ts::alpha_block(7, 9, {});
    bc5.insert(bc5.end(), green.begin(), green.end());
    auto d5 = blocks::decode_surface(one_level(PixelKind::Bc5, 4, 4, bc5));
    ASSERT_TRUE(d5);
    EXPECT_EQ(ByteBuf(d5->rgba.begin(), d5->rgba.begin() + 8), (ByteBuf{200, 7, 0, 255, 30, 7, 0, 255}));
    EXPECT_EQ(d5->mip_count, 1u);
    EXPECT_TRUE(d5->source.empty());
}

TEST(BlockDecode, Bc7ModesAndEdges) {
    // Mode 6 endpoints (7-bit values with P-bits): index 0 gives endpoint 0, index 15 endpoint 1.
    std::array<std::uint8_t, 16> idx{};
    idx[1] = 15;
    const ByteBuf m6 = ts::bc7_mode6_block({100, 20, 127, 64}, {0, 127, 1, 127}, true, false, idx);
    auto d = blocks::decode_surface(one_level(PixelKind::Bc7, 4, 4, m6));
    ASSERT_TRUE(d);
    EXPECT_EQ(ByteBuf(d->rgba.begin(), d->rgba.begin() + 8), (ByteBuf{201, 41, 255, 129, 0, 254, 2, 254}));

    // Mode 1, partition 13: the top two rows are subset 0, the bottom two subset 1.
    // With P-bit 1, the six-bit endpoint 63 becomes 127 (8 bits: 255) and 0 becomes 1 (8 bits: 2).
    std::array<std::uint8_t, 16> i1{};
    for (int t = 0; t < 16; ++t) i1[static_cast<std::size_t>(t)] = (t % 4 == 1) ? 7 : 0;
    const ByteBuf m1 =
        ts::bc7_mode1_block(13, {{{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}}}, {true, true}, i1);
    auto d1 = blocks::decode_surface(one_level(PixelKind::Bc7, 4, 4, m1));
    ASSERT_TRUE(d1);
    auto px = [&](int t) { return ByteBuf(d1->rgba.begin() + t * 4, d1->rgba.begin() + t * 4 + 4); };
    EXPECT_EQ(px(0), (ByteBuf{255, 2, 2, 255}));
    EXPECT_EQ(px(1), (ByteBuf{2, 255, 2, 255}));
    EXPECT_EQ(px(8), (ByteBuf{2, 2, 255, 255}));
    EXPECT_EQ(px(9), (ByteBuf{255, 255, 255, 255}));

    // A reserved mode decodes to transparent black.
    auto dz = blocks::decode_surface(one_level(PixelKind::Bc7, 4, 4, ByteBuf(16, 0)));
    ASSERT_TRUE(dz);
    EXPECT_EQ(dz->rgba, ByteBuf(64, 0));

    // 5x5 reads 2x2 blocks and keeps the 25 visible texels.
    ByteBuf four;
    for (std::uint8_t c : {0, 2, 4, 6}) {
        const ByteBuf b = ts::bc7_solid_block(c, c, c, 254);
        four.insert(four.end(), b.begin(), b.end());
    }
    auto d55 = blocks::decode_surface(one_level(PixelKind::Bc7, 5, 5, four));
    ASSERT_TRUE(d55) << d55.error().to_string();
    ASSERT_EQ(d55->rgba.size(), 100u);
    EXPECT_EQ(d55->rgba[4 * 4], 2);            // (4,0): block 1
    EXPECT_EQ(d55->rgba[(4 * 5 + 0) * 4], 4);  // (0,4): block 2
    EXPECT_EQ(d55->rgba[(4 * 5 + 4) * 4], 6);  // (4,4): block 3
}

TEST(BlockDecode, Errors) {
    struct Row {
        TextureImage image;
        ErrorKind kind;
        std::string context, message;
    };
    TextureImage none;
    std::vector<Row> rows = {
        {none, ErrorKind::Schema, "dds", "the block image has no mip level"},
        {one_level(PixelKind::Grey8, 4, 4, ByteBuf(16, 0)), ErrorKind::Unsupported, "dds",
         "the pixel format has no block decode"},
        {one_level(PixelKind::TrueColour, 4, 4, ByteBuf(64, 0)), ErrorKind::Unsupported, "dds",
         "the pixel format has no block decode"},
        {one_level(PixelKind::Bc7, 0x80000000u, 0x80000000u, {}), ErrorKind::Limit, "dds",
         "surface 2147483648x2147483648: surface overflows"},
        {one_level(PixelKind::Bc7, 8, 4, ByteBuf(16, 0)), ErrorKind::Parse, "ktx2",
         "block decode: 32 bytes of blocks needed, 16 given"},
        {one_level(PixelKind::Dxt1, 8, 4, ByteBuf(8, 0)), ErrorKind::Parse, "dxt",
         "truncated: 16 bytes of blocks needed, 8 given"},
    };
    for (const auto& r : rows) {
        auto got = blocks::decode_surface(r.image);
        ASSERT_FALSE(got) << r.message;
        EXPECT_EQ(got.error(), KsError(r.kind, r.context).with(r.message)) << got.error().to_string();
    }
}

// A 256x256 BC7 surface of varied blocks (each block a solid colour from its position).
TextureImage varied_bc7(std::uint32_t w, std::uint32_t h) {
    ByteBuf data;
    for (std::uint32_t by = 0; by < (h + 3) / 4; ++by)
        for (std::uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
            const auto b =
                ts::bc7_solid_block(static_cast<std::uint8_t>(bx * 4), static_cast<std::uint8_t>(by * 4),
                                    static_cast<std::uint8_t>((bx ^ by) * 2), 254);
            data.insert(data.end(), b.begin(), b.end());
        }
    return one_level(PixelKind::Bc7, w, h, std::move(data));
}

TEST(BlockDecodeConcurrent, BandsMatchOneThread) {
    for (auto [w, h] :
         {std::pair{256u, 256u}, std::pair{255u, 256u}, std::pair{8192u, 8u}, std::pair{260u, 258u}}) {
        const TextureImage img = varied_bc7(w, h);
        auto one = blocks::decode_surface_with(img, 1);
        auto eight = blocks::decode_surface_with(img, 8);
        ASSERT_TRUE(one && eight) << w << "x" << h;
        EXPECT_EQ(one->rgba, eight->rgba) << w << "x" << h;
        EXPECT_EQ(one->rgba[(std::size_t{h - 1} * w + 5) * 4 + 1],
                  static_cast<std::uint8_t>((h - 1) / 4 * 4));
    }
    // The default worker count decodes the same.
    const TextureImage img = varied_bc7(256, 256);
    EXPECT_EQ(blocks::decode_surface(img)->rgba, blocks::decode_surface_with(img, 1)->rgba);
}

TEST(BlockDecodeConcurrent, FirstFailingBandWins) {
    // Four bands of one block row each over 8x16 BC4; the source holds only 1.5 bands' blocks,
    // so band 1 has one block of two and bands 2 and 3 have none: band 1's error is the answer.
    const ByteBuf src = repeat(ts::alpha_block(9, 9, {}), 3);
    ByteBuf dest(8 * 16 * 4, 0);
    auto r = blocks::run_bands(4, src, dest, 16, 8 * 4 * 4, 4, 16, 8, PixelKind::Bc4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              KsError(ErrorKind::Parse, "ktx2").with("block decode: 2 blocks need 16 bytes, 8 given"));
    EXPECT_EQ(dest[0], 9);  // band 0 was decoded
}

}  // namespace
}  // namespace ks::image
