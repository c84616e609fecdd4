// The sun glare on the software GPU: the glare pass against a CPU evaluation of its formulas
// at every texel, its sizes, and the strict test of the frame's glare switch.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/post/godrays.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/scene.hpp"
#include "post/post_reference.hpp"

namespace ks::render {
namespace {

using post_test::Image;

// A 16 x 8 atlas: the halo tile (left) a warm gradient, the flare tile (right) a cool one.
TextureSlot glare_test_atlas() {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const bool flare = x >= 8;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(flare ? 40 : 250 - 20 * (x % 8)),
                                     static_cast<std::uint8_t>(30 * y), static_cast<std::uint8_t>(flare ? 220 : 60),
                                     static_cast<std::uint8_t>(255 - 25 * y)});
        }
    return TextureSlot::rgba("glare atlas", 16, 8, std::move(rgba));
}

// The glare formula at uv with the mask and the atlas as images.
std::array<float, 4> cpu_glare(const Glare& g, float shafts_w, const Image& mask, const Image& atlas, float u,
                               float v) {
    if (shafts_w < 0.5f || g.disc[3] < 0.5f) return {0, 0, 0, 0};
    auto open_at = [&](float x, float y) {
        if (x < 0 || x > 1 || y < 0 || y > 1) return 1.0f;
        return 1 - mask.sample(x, y)[0];
    };
    float rays = 0, cover = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            if (open_at(g.sun[0] + i * g.disc[0], g.sun[1] + j * g.disc[1]) >= 0.5f) rays += 1;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cover += open_at(g.sun[0] + ((i + 0.5f) * 0.5f - 1) * g.disc[0], g.sun[1] + ((j + 0.5f) * 0.5f - 1) * g.disc[1]);
    const float seen = rays / 9 * (cover / 16) * g.disc[2];
    if (seen <= 0) return {0, 0, 0, 0};
    auto billboard = [&](const Vec4& at, float tile) -> std::array<float, 4> {
        if (at[2] <= 0 || at[3] <= 0) return {0, 0, 0, 0};
        const float lx = (u - at[0]) / (2 * at[2]) + 0.5f, ly = (v - at[1]) / (2 * at[3]) + 0.5f;
        if (lx < 0 || lx > 1 || ly < 0 || ly > 1) return {0, 0, 0, 0};
        return atlas.sample((tile + std::clamp(lx, 0.004f, 0.996f)) * 0.5f, std::clamp(ly, 0.004f, 0.996f));
    };
    const auto halo = billboard(g.sun, 0);
    std::array<float, 4> out{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) out[k] = halo[k] * g.colour[k] * halo[3];
    for (int f = 0; f < 4; ++f) {
        const auto c = billboard(g.flare_at[f], 1);
        for (int k = 0; k < 3; ++k) out[k] += c[k] * g.flare_tint[f][k] * c[3] * g.flare_tint[f][3] * g.colour[3];
    }
    for (int k = 0; k < 3; ++k) out[k] *= seen;
    return out;
}

Glare test_glare() {
    Glare g;
    g.sun = {0.4f, 0.45f, 0.12f, 0.2f};
    g.disc = {0.02f, 0.035f, 1, 1};
    g.colour = {1.0f, 0.9f, 0.8f, 0.7f};
    g.flare_at = {Vec4{0.5f, 0.5f, 0.05f, 0.08f}, Vec4{0.62f, 0.58f, 0.03f, 0.05f}, Vec4{0.8f, 0.7f, 0, 0.1f},
                  Vec4{0.3f, 0.3f, 0.1f, 0.15f}};
    g.flare_tint = {Vec4{0.4f, 0.2f, 0, 0.12f}, Vec4{0.4f, 0.6f, 0.2f, 0.12f}, Vec4{1, 1, 1, 1},
                    Vec4{0.2f, 0.2f, 0.6f, 0.1f}};
    return g;
}

TEST_F(GpuTest, GlareMatchesTheCpuEvaluationOfItsFormulas) {
    Scene scene = testsupport::stand_in_world();
    scene.sky_textures.emplace();
    scene.sky_textures->glare_atlas = glare_test_atlas();
    auto made = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(made);
    Renderer& r = **made;
    ASSERT_TRUE(r.godrays);
    GodrayPass& pass = *r.godrays;
    ASSERT_EQ(pass.width, 320u);
    ASSERT_EQ(pass.height, 180u);

    // The mask: casters over the left part of the sun disc.
    Image mask(pass.width, pass.height, {0, 0, 0, 1});
    for (std::uint32_t y = 0; y < mask.height; ++y)
        for (std::uint32_t x = 0; x < 125; ++x) mask.at(x, y) = {1, 1, 1, 1};
    std::vector<std::uint16_t> halves;
    for (const auto& t : mask.texels)
        for (float c : t) halves.push_back(post_test::to_half(c));
    g().queue.write_texture({pass.mask}, {reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2},
                            {0, pass.width * 8, 0}, {pass.width, pass.height, 1});
    Image atlas(16, 8);
    const auto& atlas_bytes = *std::get<RgbaPixels>(scene.sky_textures->glare_atlas->pixels);
    for (std::size_t i = 0; i < atlas.texels.size(); ++i)
        for (int k = 0; k < 4; ++k) atlas.texels[i][k] = atlas_bytes[4 * i + k] / 255.0f;

    const Glare glare = test_glare();
    pass.write_glare(g().queue, glare);
    for (const float shafts_w : {1.0f, 0.4f}) {
        const Vec4 shafts{0.4f, 0.45f, 1, shafts_w};
        g().queue.write_buffer(r.frame_buffer, offsetof(FrameBlock, shafts),
                               {reinterpret_cast<const std::uint8_t*>(&shafts), sizeof shafts});
        auto encoder = g().device.create_command_encoder("test glare");
        pass.encode_glare(encoder, r.frame_bind_group);
        g().queue.submit({encoder.finish()});
        const Image out = post_test::read_image(g().device, g().queue, pass.glare_image);
        float worst = 0, brightest = 0;
        for (std::uint32_t y = 0; y < out.height; ++y)
            for (std::uint32_t x = 0; x < out.width; ++x) {
                const auto cpu = cpu_glare(glare, shafts_w, mask, atlas, (x + 0.5f) / out.width, (y + 0.5f) / out.height);
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::abs(cpu[k] - out.at(x, y)[k]));
                    brightest = std::max(brightest, out.at(x, y)[k]);
                }
            }
        EXPECT_LE(worst, 0.01f) << "shafts.w " << shafts_w;
        if (shafts_w > 0.5f)
            EXPECT_GT(brightest, 0.1f) << "the half-hidden sun still shows its halo";
        else
            EXPECT_EQ(brightest, 0.0f) << "the glare is off below shafts.w 0.5";
    }
    // The frame runs the mask and glare only above 0.5.
    EXPECT_FALSE(glare_due({0.4f, 0.45f, 1, 0.5f}, true));
    EXPECT_TRUE(glare_due({0.4f, 0.45f, 1, 0.51f}, true));
    EXPECT_FALSE(glare_due({0.4f, 0.45f, 1, 1}, false));
}

TEST_F(GpuTest, AFrameFacingTheSunDrawsTheMaskTheGlareAndItsComposite) {
    const Scene scene = testsupport::stand_in_world();
    auto with = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    switches::publish("HALVENDOR_GODRAYS", "0");
    auto without = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    switches::publish("HALVENDOR_GODRAYS", std::nullopt);
    ASSERT_TRUE(with && without);
    EXPECT_TRUE((*with)->godrays);
    EXPECT_FALSE((*without)->godrays);
    const Vec3 sun = normalise_or({scene.light->values[0], scene.light->values[1], scene.light->values[2]}, {0, 1, 0});
    Camera c{{30, 3, 20}, {30 + 100 * sun[0], 3 + 100 * sun[1], 20 + 100 * sun[2]}, {0, 1, 0}, 60, 1, 1000};
    std::array<FrameStats, 2> stats;
    for (int i = 0; i < 2; ++i) {
        Renderer& r = i == 0 ? **with : **without;
        r.set_camera(c);
        ASSERT_TRUE(r.capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
        stats[i] = r.frame_stats();
        EXPECT_EQ(r.last_block.shafts[3], 1.0f);
    }
    // The mask draws the terrain at least, and the composite is one more draw.
    EXPECT_GE(stats[0].draw_calls, stats[1].draw_calls + 2);
}

TEST_F(GpuTest, GlareImagesAreAQuarterOfTheBuildSize) {
    const Scene scene = testsupport::stand_in_world();
    auto made = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(made);
    const auto set = g().pipeline_cache->sets.begin()->second;
    struct Row {
        std::uint32_t w, h, mask_w, mask_h;
    };
    for (const Row& row : {Row{100, 100, 32, 32}, Row{132, 720, 33, 180}, Row{1280, 720, 320, 180}}) {
        const GodrayPass pass(g().device, g().queue, std::nullopt, set->frame_layout, set->material_layout,
                              set->main_shader, set->godray_shader, gpu::TextureFormat::Rgba8UnormSrgb, 1, row.w, row.h);
        EXPECT_EQ(pass.mask.size().width, row.mask_w) << row.w;
        EXPECT_EQ(pass.glare_image.size().height, row.mask_h) << row.h;
        EXPECT_EQ(pass.atlas.size().width, 1u) << "no picture: a transparent texel";
    }
}

}  // namespace
}  // namespace ks::render
