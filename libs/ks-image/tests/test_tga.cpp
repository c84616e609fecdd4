#include <gtest/gtest.h>

#include "ks/image/texture.hpp"
#include "ks/image/tga.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::image {
namespace {

namespace ts = ks::testsupport;

// The 2x2 picture every variant stores, top row first: red, green / blue, white.
const ByteBuf kWant = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// Stored pixels (BGR or BGRA) in top-down order, or bottom-up when `bottom_up`.
ByteBuf stored(std::size_t bpp, bool bottom_up) {
    const ByteBuf top[4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    const int order_top[4] = {0, 1, 2, 3}, order_bottom[4] = {2, 3, 0, 1};
    ByteBuf out;
    for (int i : bottom_up ? order_bottom : order_top)
        out.insert(out.end(), top[i].begin(), top[i].begin() + bpp);
    return out;
}

TEST(TgaDecode, VariantsGiveTheSamePicture) {
    struct Row {
        const char* name;
        ts::TgaSpec spec;
    };
    std::vector<Row> rows;
    ts::TgaSpec s;
    s.width = s.height = 2;
    s.depth = 32;
    s.pixels = stored(4, false);
    rows.push_back({"32-bit top-left", s});
    s.descriptor = 0x00;
    s.pixels = stored(4, true);
    rows.push_back({"32-bit bottom-left", s});
    s.depth = 24;
    s.pixels = stored(3, true);
    s.id = "an image id";
    rows.push_back({"24-bit bottom-left with id", s});
    s.image_type = 10;
    s.pixels = ts::tga_rle(stored(3, true), 3);
    s.footer = true;
    rows.push_back({"24-bit run-length", s});
    // One run packet over a row boundary: a 4-pixel white image as a single run.
    s = {};
    s.image_type = 1;
    s.colour_map_type = 1;
    s.map_first = 2;
    s.map_length = 4;
    s.map_entry_bits = 24;
    s.width = s.height = 2;
    s.depth = 8;
    s.colour_map = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    s.pixels = {2, 3, 4, 5};
    rows.push_back({"colour-mapped", s});
    s.image_type = 9;
    s.pixels = ts::tga_rle({2, 3, 4, 5}, 1);
    rows.push_back({"colour-mapped run-length", s});
    // 16-bit 1:5:5:5.
    s = {};
    s.width = s.height = 2;
    s.depth = 16;
    s.descriptor = 0x21;  // top-left, one attribute bit
    s.pixels = {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF};
    rows.push_back({"16-bit", s});
    for (const auto& r : rows) {
        auto d = decode_texture(ts::write_tga(r.spec));
        ASSERT_TRUE(d) << r.name << ": " << d.error().to_string();
        EXPECT_EQ(d->rgba, kWant) << r.name;
        EXPECT_EQ(d->width, 2u);
        EXPECT_EQ(d->mip_count, 1u);
    }
}

TEST(TgaDecode, GreyAndRightToLeft) {
    ts::TgaSpec s;
    s.image_type = 3;
    s.width = 2;
    s.height = 1;
    s.depth = 8;
    s.descriptor = 0x30;  // top-down, right-to-left
    s.pixels = {10, 200};
    auto d = decode_texture(ts::write_tga(s));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->format, PixelFormat::of(PixelKind::Grey8));
    EXPECT_EQ(d->rgba, (ByteBuf{200, 200, 200, 255, 10, 10, 10, 255}));
}

TEST(TgaDecode, HostileFiles) {
    struct Row {
        const char* name;
        ts::TgaSpec spec;
        ErrorKind kind;
        std::string message;
    };
    std::vector<Row> rows;
    ts::TgaSpec s;
    s.image_type = 10;
    s.width = s.height = 4;
    s.depth = 24;
    s.pixels = {0x83, 1, 2, 3};  // a run of 4 pixels, then nothing
    s.footer = true;
    rows.push_back({"packets end early", s, ErrorKind::Parse, "truncated: packets end after 4 of 16 pixels"});
    s.pixels = {0x05, 1, 2, 3};
    rows.push_back(
        {"raw packet past the end", s, ErrorKind::Parse, "truncated: a raw packet runs past the file"});
    s = {};
    s.image_type = 10;
    s.width = s.height = 65535;
    s.depth = 32;
    s.footer = true;
    rows.push_back({"huge", s, ErrorKind::Limit, "image 65535x65535 exceeds 268435456 pixels"});
    s.width = s.height = 4000;
    s.pixels = {0xFF, 0, 0, 0, 0};
    rows.push_back({"too many pixels for the packets", s, ErrorKind::Parse,
                    "truncated: 16000000 pixels cannot come from 5 bytes of packets"});
    s = {};
    s.image_type = 1;
    s.colour_map_type = 1;
    s.map_length = 1;
    s.map_entry_bits = 24;
    s.depth = 8;
    s.colour_map = {1, 2, 3};
    s.pixels = {7};
    rows.push_back(
        {"index outside the map", s, ErrorKind::Parse, "colour index 7 lies outside the colour map"});
    s.colour_map = {1};
    s.pixels = {};
    s.footer = true;
    rows.push_back(
        {"map cut short", s, ErrorKind::Parse, "truncated: the colour map needs 21 bytes, have 19"});
    for (const auto& r : rows) {
        auto d = decode_texture(ts::write_tga(r.spec));
        ASSERT_FALSE(d) << r.name;
        EXPECT_EQ(d.error(), KsError(r.kind, "tga").with(r.message))
            << r.name << ": " << d.error().to_string();
    }
}

}  // namespace
}  // namespace ks::image
