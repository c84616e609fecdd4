#include <gtest/gtest.h>

#include "ks/render/scene/scene.hpp"
#include "ks/render/scene/textures.hpp"

namespace ks::render {
namespace {

// A w x h picture: `transparent` pixels of alpha 0, `faint` dark pixels of alpha 20, the rest
// opaque white.
std::vector<std::uint8_t> fringe_picture(std::uint32_t w, std::uint32_t h, std::uint32_t transparent,
                                         std::uint32_t faint) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 255);
    for (std::uint32_t i = 0; i < transparent + faint; ++i) {
        std::uint8_t* p = &px[i * 4];
        p[0] = p[1] = p[2] = 10;
        p[3] = i < transparent ? 0 : 20;
    }
    return px;
}

TEST(SceneRecord, EmptyScene) {
    const Scene s = Scene::empty();
    EXPECT_TRUE(s.models.empty() && s.materials.empty() && s.textures.empty() && s.nodes.empty());
    EXPECT_EQ(s.camera, (CameraSpec{"auto", {0, 0, -1}, {0, 0, 0}, {0, 1, 0}, 45.0f, 0.05f, 10000.0f}));
    EXPECT_FALSE(s.terrain);
}

TEST(SceneRecord, TintedMaterials) {
    Material m;
    m.color = {0.5f, 0.5f, 0.5f, 0.7f};
    m.blend = 3;
    const auto same = materials::tinted({m}, {1, 1, 1, 0});
    EXPECT_EQ(same[0], m);
    const auto t = materials::tinted({m}, {0.2f, 0.45f, 0.9f, 1});
    EXPECT_FLOAT_EQ(t[0].color[0], 0.1f);
    EXPECT_FLOAT_EQ(t[0].color[1], 0.225f);
    EXPECT_FLOAT_EQ(t[0].color[2], 0.45f);
    EXPECT_EQ(t[0].color[3], 0.7f);
    EXPECT_EQ(t[0].blend, 3);
}

TEST(DarkFringe, NinetySixFaintPixelsMakeAFringe) {
    EXPECT_TRUE(image_tests::has_dark_fringe(fringe_picture(20, 20, 1, 96), 20, 20));
    EXPECT_FALSE(image_tests::has_dark_fringe(fringe_picture(20, 20, 1, 95), 20, 20));
    EXPECT_FALSE(
        image_tests::has_dark_fringe(fringe_picture(20, 20, 0, 200), 20, 20));  // nothing transparent
    auto short_buffer = fringe_picture(20, 20, 1, 96);
    short_buffer.pop_back();
    EXPECT_FALSE(image_tests::has_dark_fringe(short_buffer, 20, 20));
}

TEST(DarkFringe, SlotVerdicts) {
    // Opaque: no fringe without decoding; stored facts win over the pixels.
    const TextureSlot opaque = TextureSlot::rgba("wall", 2, 1, std::vector<std::uint8_t>(8, 255));
    EXPECT_FALSE(opaque.has_dark_fringe());
    EXPECT_FALSE(opaque.is_dim_translucent());
    TextureSlot sheet = TextureSlot::rgba("leaf", 20, 20, fringe_picture(20, 20, 1, 96));
    EXPECT_TRUE(art::fringe_verdict(sheet));
    sheet.facts.opaque = 1;  // measured: no fringe stored
    EXPECT_FALSE(sheet.has_dark_fringe());
    // Dim translucent with a fringe: not a black sheet.
    const TextureSlot smoke = TextureSlot::rgba("smoke", 20, 20, fringe_picture(20, 20, 100, 300));
    EXPECT_TRUE(smoke.has_dark_fringe());
    EXPECT_TRUE(smoke.is_dim_translucent());
    EXPECT_FALSE(art::fringe_verdict(smoke));
    const art::SlotLoader none = [](std::string_view) { return std::optional<TextureSlot>{}; };
    EXPECT_FALSE(art::fringe_verdict(none, "leaf"));
}

TEST(TerrainGrid, HeightIsInterpolatedAndClamped) {
    TerrainGrid g;
    g.side = 2;
    g.heights = {0, 100, 200, 300};
    EXPECT_FLOAT_EQ(g.height_at(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(g.height_at(0.7f, 0), 0.5f);
    EXPECT_FLOAT_EQ(g.height_at(100, 100), 3.0f);
    EXPECT_FLOAT_EQ(g.height_at(-5, 1.4f), 2.0f);
}

}  // namespace
}  // namespace ks::render
