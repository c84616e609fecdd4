#include <gtest/gtest.h>

#include "ks/image/blocks.hpp"
#include "ks/image/ktx2.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::image {
namespace {

namespace ts = ks::testsupport;

void put32(ByteBuf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(ByteBuf& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get64(const ByteBuf& b, std::size_t at) {
    return le64(b.data() + at);
}

// A BC7 texture of 8x8 with three levels (8x8, 4x4, 2x2), each block a distinct solid colour.
ktx2::Ktx2Texture three_levels() {
    ktx2::Ktx2Texture t;
    t.width = t.height = 8;
    t.format = ktx2::Ktx2Format::Bc7Srgb;
    t.alpha = AlphaMode::Translucent;
    t.verdicts = std::pair<std::uint8_t, std::uint8_t>{1, 0};
    ByteBuf l0;
    for (std::uint8_t c : {10, 20, 30, 40}) {
        auto b = ts::bc7_solid_block(c, c, c, 128);
        l0.insert(l0.end(), b.begin(), b.end());
    }
    t.levels = {l0, ts::bc7_solid_block(50, 50, 50, 128), ts::bc7_solid_block(60, 60, 60, 128)};
    return t;
}

ByteBuf written(const ktx2::Ktx2Texture& t) {
    auto bytes = ktx2::write(t, ktx2::kZstdLevel);
    EXPECT_TRUE(bytes) << bytes.error().to_string();
    return bytes ? *bytes : ByteBuf{};
}

TEST(Ktx2, ThreeLevelRoundTripWithOwnEntries) {
    const auto tex = three_levels();
    const ByteBuf file = written(tex);
    ASSERT_TRUE(ktx2::is_ktx2(file));
    EXPECT_EQ(ktx2::level_count(file), 3u);
    // Level 2 is stored first, level 0 last; every level starts on a multiple of 16.
    EXPECT_LT(get64(file, 80 + 48), get64(file, 80 + 24));
    EXPECT_LT(get64(file, 80 + 24), get64(file, 80));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get64(file, 80 + 24 * i) % 16, 0u);
    EXPECT_EQ(file.size() % 16, 0u);
    EXPECT_EQ(le32(file.data() + 12), ktx2::kVkBc7Srgb);

    auto read = ktx2::read_all_levels(file);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->levels, tex.levels);
    EXPECT_EQ(read->alpha, AlphaMode::Translucent);
    EXPECT_FALSE(read->verdicts);
    EXPECT_EQ(ktx2::alpha_mode(file), AlphaMode::Translucent);
    const auto v = ktx2::verdicts(file);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (ktx2::TextureVerdicts{false, false, false, false, true}));
    auto info = ktx2::describe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format.label(), "BC7");

    TextureImage img = std::move(*read).into_texture_image();
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[2].width, 2u);
    EXPECT_FALSE(img.has_transparent);
    EXPECT_TRUE(img.has_opaque);
    EXPECT_TRUE(img.has_partial);
    auto pixels = blocks::decode_surface(img);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->rgba[0], 10);
    EXPECT_EQ(pixels->rgba[(4 * 8 + 4) * 4], 40);
    EXPECT_EQ(pixels->mip_count, 3u);

    // Without verdicts there are exactly two entries; with them the third value is "1,0\0".
    auto plain = tex;
    plain.verdicts.reset();
    const ByteBuf pf = written(plain);
    EXPECT_FALSE(ktx2::verdicts(pf));
    const std::string kv_with(reinterpret_cast<const char*>(file.data() + le32(file.data() + 56)),
                              le32(file.data() + 60));
    EXPECT_NE(kv_with.find(std::string("HVVerdicts\0"
                                       "1,0\0",
                                       15)),
              std::string::npos);
    EXPECT_EQ(le32(pf.data() + 60), le32(file.data() + 60) - 20);
}

TEST(Ktx2, Bc5WritesVkFormat141AndReads143) {
    ktx2::Ktx2Texture t;
    t.width = t.height = 4;
    t.format = ktx2::Ktx2Format::Bc5;
    t.levels = {ByteBuf(16, 7)};
    ByteBuf file = written(t);
    EXPECT_EQ(le32(file.data() + 12), 141u);
    ASSERT_TRUE(ktx2::read_image(file));
    put32(file, 12, 143);  // files written by earlier converters
    auto old = ktx2::read_image(file);
    ASSERT_TRUE(old) << old.error().to_string();
    EXPECT_EQ(old->format, ktx2::Ktx2Format::Bc5);
    TextureImage img = std::move(*old).into_texture_image();
    EXPECT_EQ(img.format.label(), "BC5");
    EXPECT_TRUE(img.has_opaque);
}

TEST(Ktx2, HeaderAndLevelErrors) {
    const ByteBuf good = written(three_levels());
    struct Row {
        const char* name;
        ByteBuf file;
        ErrorKind kind;
        std::string message;
    };
    auto patched = [&](std::size_t at, std::uint32_t v) {
        ByteBuf b = good;
        put32(b, at, v);
        return b;
    };
    auto patched64 = [&](std::size_t at, std::uint64_t v) {
        ByteBuf b = good;
        put64(b, at, v);
        return b;
    };
    ByteBuf bad_zstd = good;
    bad_zstd[get64(good, 80) + 1] ^= 0xFF;
    ByteBuf short_frame = patched64(80 + 8, 5);  // level 0 stored length cut to 5 bytes
    std::vector<Row> rows = {
        {"11 bytes", ByteBuf(good.begin(), good.begin() + 11), ErrorKind::Parse, "no KTX2 identifier"},
        {"47 bytes", ByteBuf(good.begin(), good.begin() + 47), ErrorKind::Parse, "truncated header"},
        {"60 bytes", ByteBuf(good.begin(), good.begin() + 60), ErrorKind::Parse, "truncated header"},
        {"vkFormat", patched(12, 98), ErrorKind::Unsupported, "vkFormat 98 is not BC7 sRGB, BC5 or BC4"},
        {"width", patched(20, 16385), ErrorKind::Parse, "dimensions 16385x8"},
        {"height 0", patched(24, 0), ErrorKind::Parse, "dimensions 8x0"},
        {"depth", patched(28, 2), ErrorKind::Unsupported, "only 2D single-layer single-face textures"},
        {"faces", patched(36, 6), ErrorKind::Unsupported, "only 2D single-layer single-face textures"},
        {"levels 0", patched(40, 0), ErrorKind::Parse, "0 levels"},
        {"levels 17", patched(40, 17), ErrorKind::Parse, "17 levels"},
        {"scheme", patched(44, 1), ErrorKind::Unsupported, "supercompression scheme 1"},
        {"declared", patched64(80 + 16, 63), ErrorKind::Parse,
         "level 0 declares 63 bytes, the format needs 64"},
        {"outside", patched64(80, good.size()), ErrorKind::Parse, "level 0 lies outside the file"},
        {"overflow", patched64(80, UINT64_MAX), ErrorKind::Parse, "level 0 lies outside the file"},
        {"index cut", ByteBuf(good.begin(), good.begin() + 100), ErrorKind::Parse, "truncated level index"},
    };
    for (const auto& r : rows) {
        auto got = ktx2::read_all_levels(r.file);
        ASSERT_FALSE(got) << r.name;
        EXPECT_EQ(got.error(), KsError(r.kind, "ktx2").with(r.message))
            << r.name << ": " << got.error().to_string();
    }
    // A 60-byte prefix passes the header check; the level reads need the rest.
    EXPECT_TRUE(ktx2::parse_header(ByteBuf(good.begin(), good.begin() + 60)));
    for (const auto& file : {bad_zstd, short_frame}) {
        auto got = ktx2::read_image(file);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().parts().back().starts_with("level 0 zstd: ")) << got.error().to_string();
    }
    // A frame that names a size other than the level's is refused before decompressing.
    ktx2::Ktx2Texture wide;
    wide.width = 8;
    wide.height = 4;
    wide.format = ktx2::Ktx2Format::Bc4;
    wide.levels = {ByteBuf(16, 1)};
    ByteBuf named = written(wide);
    put32(named, 20, 4);
    put64(named, 96, 8);
    auto frame = ktx2::read_image(named);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), KsError(ErrorKind::Parse, "ktx2").with("level 0 holds 16 bytes, expected 8"));
    // Uncompressed levels of the wrong stored size.
    ktx2::Ktx2Texture one;
    one.width = one.height = 4;
    one.format = ktx2::Ktx2Format::Bc4;
    one.levels = {ByteBuf(8, 1)};
    ByteBuf raw = written(one);
    put32(raw, 44, 0);
    put64(raw, 88, 7);
    auto got = ktx2::read_image(raw);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), KsError(ErrorKind::Parse, "ktx2").with("level 0 holds 7 bytes, expected 8"));
}

TEST(Ktx2, LevelLimitsAndWriterErrors) {
    // One level stored but three declared: the base level alone reads; all levels fail.
    ktx2::Ktx2Texture t;
    t.width = 16384;
    t.height = 1;
    t.format = ktx2::Ktx2Format::Bc4;
    t.levels = {ByteBuf(4096 * 8, 0)};
    ByteBuf file = written(t);
    ASSERT_TRUE(ktx2::read_image(file));
    put32(file, 40, 3);
    EXPECT_TRUE(ktx2::read_image(file));
    auto all = ktx2::read_all_levels(file);
    ASSERT_FALSE(all);
    EXPECT_TRUE(all.error().parts().back().starts_with("level 1 ")) << all.error().to_string();
    EXPECT_EQ(ktx2::level_count(ByteBuf(file.begin(), file.begin() + 43)), std::nullopt);

    t.levels = {ByteBuf(5, 0)};
    auto w = ktx2::write(t, 3);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), KsError(ErrorKind::Parse, "ktx2").with("level 0 has 5 bytes, needs 32768"));
    t.levels.clear();
    EXPECT_EQ(ktx2::write(t, 3).error(), KsError(ErrorKind::Parse, "ktx2").with("0 levels"));

    TextureImage dxt;
    dxt.format = PixelFormat::of(PixelKind::Dxt5);
    EXPECT_EQ(ktx2::encode_texture(dxt, 3).error(),
              KsError(ErrorKind::Unsupported, "ktx2").with("DXT5 has no KTX2 form"));

    // A 1x1 BC7 level is one 16-byte block.
    ktx2::Ktx2Texture tiny;
    tiny.width = tiny.height = 1;
    tiny.levels = {ts::bc7_solid_block(2, 2, 2, 2)};
    const ByteBuf tf = written(tiny);
    EXPECT_EQ(get64(tf, 96), 16u);
    EXPECT_EQ(get64(tf, 80) % 16, 0u);
}

// Key/value data with the given entries (key, value, with or without the value's zero byte).
ByteBuf with_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    ktx2::Ktx2Texture t;
    t.width = t.height = 4;
    t.format = ktx2::Ktx2Format::Bc4;
    t.levels = {ByteBuf(8, 0)};
    ByteBuf file = written(t);
    ts::ByteWriter kv;
    for (const auto& [k, v] : entries) {
        kv.u32(static_cast<std::uint32_t>(k.size() + v.size() + 2)).text(k).u8(0).text(v).u8(0);
        while (kv.size() % 4) kv.u8(0);
    }
    const ByteBuf data = kv.take();
    put32(file, 56, static_cast<std::uint32_t>(file.size()));
    put32(file, 60, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(Ktx2, OwnEntryReading) {
    EXPECT_EQ(ktx2::alpha_mode(with_entries({{"HVAlpha", "opaque"}, {"HVAlpha", "sheet"}})),
              AlphaMode::Opaque);
    EXPECT_EQ(ktx2::alpha_mode(with_entries({{"HVAlpha", "glass"}, {"HVAlpha", "sheet"}})), AlphaMode::Sheet);
    EXPECT_EQ(ktx2::alpha_mode(with_entries({{"HVAlpha", "\xff"}, {"HVAlpha", "cutout"}})),
              AlphaMode::Cutout);
    EXPECT_EQ(ktx2::alpha_mode(with_entries({{"HVAlphaX", "sheet"}})), AlphaMode::Opaque);
    const auto v = ktx2::verdicts(with_entries({{"HVAlpha", "cutout"}, {"HVVerdicts", " 1 ,0"}}));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (ktx2::TextureVerdicts{false, false, true, false, true}));
    EXPECT_FALSE(ktx2::verdicts(with_entries({{"HVVerdicts", "10"}})));
    EXPECT_FALSE(ktx2::verdicts(with_entries({})));
    // A key/value range outside the file: opaque, no verdicts.
    ByteBuf bad = with_entries({{"HVAlpha", "sheet"}});
    put32(bad, 60, 0xFFFFFF);
    EXPECT_EQ(ktx2::alpha_mode(bad), AlphaMode::Opaque);
    EXPECT_FALSE(ktx2::verdicts(bad));
}

}  // namespace
}  // namespace ks::image
