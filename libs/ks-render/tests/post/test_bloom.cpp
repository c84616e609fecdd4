// Bloom on the software GPU against a CPU evaluation of its formulas at sampled texels, its
// target sizes, and when a renderer runs it.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "ks/render/post/bloom.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/scene.hpp"
#include "post/post_reference.hpp"

namespace ks::render {
namespace {

using post_test::Image;

// The bloom's passes on the CPU: each output texel evaluated at its centre's uv.
Image bloom_pass(const Image& source, std::uint32_t w, std::uint32_t h, auto&& shade) {
    Image out(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) out.at(x, y) = shade(source, (x + 0.5f) / w, (y + 0.5f) / h);
    return out;
}

Image cpu_bloom(const Image& frame) {
    const std::uint32_t hw = std::max(frame.width / 2, 1u), hh = std::max(frame.height / 2, 1u);
    const std::uint32_t qw = std::max(frame.width / 4, 1u), qh = std::max(frame.height / 4, 1u);
    auto bright = [](const Image& s, float u, float v) -> std::array<float, 4> {
        const auto c = s.sample(u, v);
        const float luma = c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
        const float knee = 0.3f;
        const float soft = std::clamp(luma - 1.2f + knee, 0.0f, 2 * knee);
        const float curve = soft * soft / (4 * knee + 1e-5f);
        const float k = std::max(curve, luma - 1.2f) / std::max(luma, 1e-5f);
        return {std::max(c[0] * k, 0.0f), std::max(c[1] * k, 0.0f), std::max(c[2] * k, 0.0f), 1};
    };
    auto blur = [](float sx, float sy) {
        return [sx, sy](const Image& s, float u, float v) -> std::array<float, 4> {
            const float w[5] = {0.227027f, 0.1945946f, 0.1216216f, 0.054054f, 0.016216f};
            std::array<float, 4> sum{0, 0, 0, 1};
            for (int i = -4; i <= 4; ++i) {
                const auto c = s.sample(u + i * sx, v + i * sy);
                for (int k = 0; k < 3; ++k) sum[k] += w[std::abs(i)] * c[k];
            }
            return sum;
        };
    };
    auto down = [&](const Image& s, float u, float v) -> std::array<float, 4> {
        const float sx = 0.5f / hw, sy = 0.5f / hh;
        std::array<float, 4> sum{0, 0, 0, 1};
        for (float dx : {sx, -sx})
            for (float dy : {sy, -sy}) {
                const auto c = s.sample(u + dx, v + dy);
                for (int k = 0; k < 3; ++k) sum[k] += 0.25f * c[k];
            }
        return sum;
    };
    Image half = bloom_pass(frame, hw, hh, bright);
    half = bloom_pass(half, hw, hh, blur(1.0f / hw, 0));
    half = bloom_pass(half, hw, hh, blur(0, 1.0f / hh));
    Image quarter = bloom_pass(half, qw, qh, down);
    quarter = bloom_pass(quarter, qw, qh, blur(1.0f / qw, 0));
    quarter = bloom_pass(quarter, qw, qh, blur(0, 1.0f / qh));
    Image out = frame;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const float u = (x + 0.5f) / frame.width, v = (y + 0.5f) / frame.height;
            const auto a = half.sample(u, v), b = quarter.sample(u, v);
            for (int k = 0; k < 3; ++k) out.at(x, y)[k] += (a[k] + 0.9f * b[k]) * 0.14f;
            out.at(x, y)[3] = 1;
        }
    return out;
}

Image gpu_bloom(const gpu::Gpu& g, BloomPass& bloom, const Image& frame) {
    const gpu::Texture t = post_test::upload_half(g.device, g.queue, frame);
    auto encoder = g.device.create_command_encoder("test bloom");
    bloom.encode(g.device, g.queue, encoder, t.create_view(), frame.width, frame.height);
    g.queue.submit({encoder.finish()});
    return post_test::read_image(g.device, g.queue, t);
}

float worst_difference(const Image& a, const Image& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.texels.size(); ++i)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a.texels[i][k] - b.texels[i][k]));
    return worst;
}

TEST_F(GpuTest, BloomMatchesTheCpuEvaluationOfItsFormulas) {
    BloomPass bloom(g().device, g().device.create_shader_module(bloom_source()));
    // A flat field of luminance 1.2 adds 1.9 x 0.14 x 0.0625 x 1.2 to every texel.
    const Image flat(24, 16, {1.2f, 1.2f, 1.2f, 1});
    const Image flat_gpu = gpu_bloom(g(), bloom, flat);
    const Image flat_cpu = cpu_bloom(flat);
    EXPECT_NEAR(flat_cpu.at(5, 5)[0], 1.2f + 1.9f * 0.14f * 0.075f, 1e-5f);
    EXPECT_LE(worst_difference(flat_gpu, flat_cpu), 0.002f);

    // Bright spots over a dim field: the glow spreads around them, matching the CPU at every
    // texel within the rounding of the half-float images between the passes.
    Image spots(40, 28, {0.3f, 0.4f, 0.5f, 1});
    spots.at(9, 7) = {6, 5, 4, 1};
    spots.at(30, 20) = {1.3f, 1.4f, 1.5f, 1};
    spots.at(20, 3) = {0.9f, 0.9f, 0.9f, 1};  // at most the knee's start: no glow of its own
    const Image spots_gpu = gpu_bloom(g(), bloom, spots);
    const Image spots_cpu = cpu_bloom(spots);
    EXPECT_GT(spots_cpu.at(11, 8)[0], 0.3f + 0.002f) << "the glow reaches the neighbours";
    EXPECT_LE(worst_difference(spots_gpu, spots_cpu), 0.01f);
}

using Four = std::array<std::uint32_t, 4>;

Four bloom_sizes(const BloomPass::Sizes& s) {
    return {s.half_width, s.half_height, s.quarter_width, s.quarter_height};
}

TEST_F(GpuTest, BloomTargetsFollowTheFrameSize) {
    BloomPass bloom(g().device, g().device.create_shader_module(bloom_source()));
    auto run = [&](std::uint32_t w, std::uint32_t h) { gpu_bloom(g(), bloom, Image(w, h, {0.1f, 0.1f, 0.1f, 1})); };
    run(1920, 1080);
    auto s = bloom.sizes();
    EXPECT_EQ(bloom_sizes(s), (Four{960, 540, 480, 270}));
    run(1920, 1080);
    EXPECT_EQ(bloom.sizes().made, 1u);
    run(1921, 1081);
    s = bloom.sizes();
    EXPECT_EQ(s.made, 2u) << "a new frame size makes the targets anew";
    EXPECT_EQ(s.half_width, 960u);
    run(1, 1);
    s = bloom.sizes();
    EXPECT_EQ(bloom_sizes(s), (Four{1, 1, 1, 1}));
}

TEST_F(GpuTest, BloomRunsOnlyForHdrTargetsWithTheSwitchOn) {
    const Scene scene = testsupport::stand_in_world();
    set_bloom_enabled(true);
    auto hdr = Renderer::create(g(), scene, gpu::TextureFormat::Rgba16Float, nullptr, {}, false);
    auto ldr = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    set_bloom_enabled(false);
    auto without = Renderer::create(g(), scene, gpu::TextureFormat::Rgba16Float, nullptr, {}, false);
    ASSERT_TRUE(hdr && ldr && without);
    EXPECT_FALSE((*without)->bloom) << "the switch was off at construction";
    ASSERT_TRUE((*hdr)->bloom && (*ldr)->bloom);
    auto frame = [&](Renderer& r, gpu::TextureFormat format) {
        const Image blank(32, 18, {0, 0, 0, 1});
        gpu::Texture colour = post_test::upload_half(g().device, g().queue, blank);
        if (format != gpu::TextureFormat::Rgba16Float)
            colour = g().device.create_texture({"test frame", {32, 18, 1}, 1, 1, gpu::TextureDimension::D2, format,
                                                gpu::texture_usage::RenderAttachment | gpu::texture_usage::TextureBinding});
        const gpu::Texture depth = g().device.create_texture({"test depth", {32, 18, 1}, 1, 1, gpu::TextureDimension::D2,
                                                              gpu::TextureFormat::Depth32Float,
                                                              gpu::texture_usage::RenderAttachment});
        r.encode_frame(g().device, g().queue, scene, colour.create_view(), depth.create_view(), 32, 18);
    };
    set_bloom_enabled(true);
    frame(**hdr, gpu::TextureFormat::Rgba16Float);
    frame(**ldr, gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ((*hdr)->bloom->sizes().made, 1u);
    EXPECT_EQ((*ldr)->bloom->sizes().made, 0u) << "an 8-bit target gets no bloom";
    set_bloom_enabled(false);
    frame(**hdr, gpu::TextureFormat::Rgba16Float);
    EXPECT_EQ((*hdr)->bloom->sizes().made, 1u);
}

}  // namespace
}  // namespace ks::render
