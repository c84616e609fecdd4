#include <gtest/gtest.h>

#include <map>

#include "ks/render/sky/glare.hpp"
#include "ks/render/sky/sky.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

// An install of textures written by the fixture writers, read back as slots.
art::SlotLoader install(std::map<std::string, ts::ByteVec> files) {
    return [files = std::move(files)](std::string_view name) -> std::optional<TextureSlot> {
        auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return ts::slot_from_file(it->first, it->second);
    };
}

std::array<std::uint8_t, 4> texel(const TextureSlot& slot, std::uint32_t x, std::uint32_t y) {
    const auto& px = *std::get<RgbaPixels>(slot.pixels);
    const std::size_t at = (static_cast<std::size_t>(y) * slot.width + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

TEST(SkyTextures, LakeFramesAndMissingTextures) {
    std::map<std::string, ts::ByteVec> files;
    for (int i = 0; i < 10; ++i)
        files[fmt::format("water/wm_{:04}", i)] = ts::solid_tga(8, 8, {10, 20, 30, 40});
    files["sky_layer2"] = ts::solid_tga(4, 2, {90, 0, 0, 255});
    const SkyTextures sky = sky::load_textures(install(files));
    ASSERT_TRUE(sky.lake_frames);
    EXPECT_EQ(sky.lake_frames->name, "lake_frame_atlas");
    EXPECT_EQ(sky.lake_frames->width, 512u);
    EXPECT_EQ(texel(*sky.lake_frames, 64 + 63, 64 + 63),
              (std::array<std::uint8_t, 4>{10, 20, 30, 40}));  // tile 9
    for (int j = 10; j < 64; ++j)
        EXPECT_EQ(texel(*sky.lake_frames, 64 * (j % 8) + 5, 64 * (j / 8) + 5),
                  (std::array<std::uint8_t, 4>{128, 128, 255, 255}))
            << j;
    EXPECT_FALSE(sky.classic_atlas);
    EXPECT_FALSE(sky.glare_atlas);
    EXPECT_FALSE(sky.dome);
    // Only layer 2: the packed texture has its size and its red channel everywhere.
    ASSERT_TRUE(sky.layers_packed);
    EXPECT_EQ(sky.layers_packed->width, 4u);
    EXPECT_EQ(texel(*sky.layers_packed, 3, 1), (std::array<std::uint8_t, 4>{90, 90, 90, 90}));
    EXPECT_EQ(sky.layers_packed->facts.opaque, 2);
}

TEST(SkyTextures, LayerChannelsAndStretching) {
    std::vector<std::uint8_t> cirrus(4 * 4 * 4, 200);
    cirrus[3] = 254;  // one translucent texel: the alpha channel
    const auto packed = sky::pack_layers(TextureSlot::rgba("c", 4, 4, cirrus),
                                         TextureSlot::rgba("l3", 1, 1, {7, 8, 9, 255}), std::nullopt);
    ASSERT_TRUE(packed);
    EXPECT_EQ(texel(*packed, 0, 0), (std::array<std::uint8_t, 4>{254, 7, 254, 254}));
    EXPECT_EQ(texel(*packed, 3, 3), (std::array<std::uint8_t, 4>{200, 7, 200, 200}));
    EXPECT_FALSE(sky::pack_layers(std::nullopt, TextureSlot::rgba("bad", 2, 2, {1, 2, 3}), std::nullopt));
}

TEST(SkyTextures, ClassicAtlasWithoutSun) {
    const auto atlas = sky::classic_atlas(TextureSlot::rgba("d", 1, 1, {1, 2, 3, 4}), std::nullopt,
                                          TextureSlot::rgba("m", 2, 1, {5, 5, 5, 5, 6, 6, 6, 6}));
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->width, 768u);
    EXPECT_EQ(texel(*atlas, 0, 255), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(texel(*atlas, 300, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(texel(*atlas, 512 + 200, 10), (std::array<std::uint8_t, 4>{6, 6, 6, 6}));
    EXPECT_FALSE(sky::classic_atlas(std::nullopt, std::nullopt, std::nullopt));
}

TEST(SkyTextures, GlareAtlasWithoutFlare) {
    const auto atlas =
        sky::glare_atlas(TextureSlot::rgba("halo", 2, 2, std::vector<std::uint8_t>(16, 99)), std::nullopt);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->width, 512u);
    EXPECT_EQ(atlas->height, 256u);
    EXPECT_EQ(texel(*atlas, 255, 255), (std::array<std::uint8_t, 4>{99, 99, 99, 99}));
    EXPECT_EQ(texel(*atlas, 256, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(sky::glare_atlas(std::nullopt, std::nullopt));
}

struct View {
    Mat4 vp;
    Vec3 eye, right, up, forward;
};

// A camera at the origin looking along +z, with a simple perspective (w = z).
View straight_ahead() {
    Mat4 p{};
    p[0] = 1;
    p[5] = 1;
    p[10] = 1;
    p[11] = 1;
    return View{mat4_mul(p, mat4_look_at({0, 0, 0}, {0, 0, 1}, {0, 1, 0})),
                {0, 0, 0},
                {1, 0, 0},
                {0, 1, 0},
                {0, 0, 1}};
}

TEST(Glare, GeometryAndCutOffs) {
    const View v = straight_ahead();
    EXPECT_EQ(glare::uniform(v.vp, v.eye, {0, 0, 1}, v.right, v.up, v.forward, {1, 1, 1, 1}),
              Glare{});  // horizon
    const Vec3 sun = normalise_or({0, 0.2f, 1}, {0, 1, 0});
    const Glare g = glare::uniform(v.vp, v.eye, sun, v.right, v.up, v.forward, {1, 0.5f, 0, 1});
    EXPECT_NEAR(g.sun[0], 0.5f, 1e-6f);
    EXPECT_NEAR(g.sun[1], 0.4f, 1e-5f);
    EXPECT_GT(g.sun[2], 0);
    EXPECT_EQ(g.disc[2], 1.0f);
    EXPECT_EQ(g.disc[3], 1.0f);
    EXPECT_EQ(g.colour, (Vec4{1, 0.5f, 0, 1}));
    EXPECT_FLOAT_EQ(g.flare_tint[3][2], 150.0f / 255);
    // Sun straight ahead (forward = d): every flare sits on the sun.
    const View tilted{v.vp, v.eye, v.right, v.up, sun};
    const Glare on = glare::uniform(tilted.vp, v.eye, sun, v.right, v.up, sun, {1, 1, 1, 1});
    for (const auto& f : on.flare_at) EXPECT_NEAR(f[1], on.sun[1], 1e-5f);
    // The sun far to the side of the view direction (cosine below 0.5) switches the glare off.
    const Vec3 side = normalise_or({0.87f, 0.2f, 0.45f}, {0, 1, 0});
    EXPECT_EQ(glare::uniform(v.vp, v.eye, side, v.right, v.up, v.forward, {1, 1, 1, 1}), Glare{});
    EXPECT_EQ(glare::project_billboard(v.vp, {0, 0, -5}, 1, v.right, v.up), (Vec4{0, 0, 0, 0}));
}

}  // namespace
}  // namespace ks::render
