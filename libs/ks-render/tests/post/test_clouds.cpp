// The cloud deck: its mode switch, its sizes, and the march on the software GPU against a CPU
// evaluation of its formulas (with the stand-in deck density of the clouds shader).
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/post/clouds.hpp"
#include "post/post_reference.hpp"

namespace ks::render {
namespace {

using post_test::Image;

TEST(CloudMode, TheSwitchWords) {
    const std::pair<std::optional<std::string_view>, CloudMode> rows[] = {
        {" LOW ", CloudMode::Low}, {"Off", CloudMode::Off},   {"0", CloudMode::Off},   {"1", CloudMode::Low},
        {"2", CloudMode::Full},    {"high", CloudMode::Full}, {"", CloudMode::Full},   {std::nullopt, CloudMode::Full}};
    for (const auto& [text, mode] : rows) EXPECT_EQ(clouds::mode_from_text(text), mode) << text.value_or("(unset)");
}

TEST(CloudMarchSize, FollowsTheFrameUnderTheCap) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(clouds::march_size(1280, 720, 8192, CloudMode::Full), (Size{640, 360}));
    EXPECT_EQ(clouds::march_size(1280, 720, 8192, CloudMode::Low), (Size{320, 180}));
    EXPECT_EQ(clouds::march_size(1280, 720, 512, CloudMode::Full), (Size{256, 256}));
    EXPECT_EQ(clouds::march_size(20, 40, 8192, CloudMode::Full), (Size{16, 20}));
    EXPECT_EQ(clouds::march_size(100, 100, 8192, CloudMode::Off), (Size{100, 100}));
}

float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The stand-in deck of the clouds shader.
float deck_density(const FrameBlock& f, Vec3 p) {
    const float h = (p[1] - 140.0f) / 90.0f;
    if (h < 0 || h > 1) return 0;
    const float cells = 0.5f + 0.5f * std::sin((p[0] + f.drift[0]) * 0.031f) * std::cos((p[2] + f.drift[1]) * 0.027f);
    return std::max(cells * 4 * h * (1 - h) - (1 - f.cloud_deck[0]) * 0.5f, 0.0f);
}

std::array<float, 4> cpu_march(const FrameBlock& f, const MarchParams& m, float u, float v) {
    if (m.size[3] < 0.5f || f.cloud_moon[3] < 0.5f) return {0, 0, 0, 1};
    Vec3 dir{};
    for (int k = 0; k < 3; ++k)
        dir[k] = f.cam_forward[k] + f.cam_right[k] * (2 * u - 1) * f.sky_misc[2] + f.cam_up[k] * (1 - 2 * v) * f.sky_misc[3];
    dir = normalise_or(dir, {0, 1, 0});
    const Vec3 eye{f.eye[0], f.eye[1], f.eye[2]};
    const Vec3 sun = normalise_or({f.sun_dir[0], f.sun_dir[1], f.sun_dir[2]}, {0, 1, 0});
    float start = 0, end = -1;
    if (std::abs(dir[1]) < 1e-4f) {
        if (eye[1] >= 140 && eye[1] <= 230) end = 1e9f;
    } else {
        const float ta = (140 - eye[1]) / dir[1], tb = (230 - eye[1]) / dir[1];
        const float leave = std::max(ta, tb);
        if (leave > 0) start = std::max(std::min(ta, tb), 0.0f), end = std::min(leave, 1e9f);
    }
    const float fade = 1 - smoothstep(900, 2600, start);
    end = std::min(end, start + 120);
    if (end <= start || fade <= 0) return {0, 0, 0, 1};
    const float steps = std::max(std::trunc(m.size[2]), 1.0f);
    const float dt = (end - start) / steps;
    const float c = dot(dir, sun);
    const float phase = 0.16f + 0.62f * std::pow(std::max(c, 0.0f), 8.0f) + 0.30f * (0.5f - 0.5f * c);
    const float toward = std::clamp(0.5f * c + 0.5f, 0.0f, 1.0f);
    Vec3 base{};
    for (int k = 0; k < 3; ++k) base[k] = f.cloud_moon[k] + (f.cloud_sun[k] - f.cloud_moon[k]) * toward;
    const float sun_up = smoothstep(-0.05f, 0.25f, sun[1]);
    const float px = std::floor(u * m.size[0]), py = std::floor(v * m.size[1]);
    const float s = std::sin(px * 12.9898f + py * 78.233f) * 43758.5453f;
    const float jitter = s - std::floor(s);
    float trans = 1;
    Vec3 light{};
    for (int i = 0; i < static_cast<int>(steps) && trans >= 0.02f; ++i) {
        const Vec3 p = eye + dir * (start + (i + jitter) * dt);
        const float d = deck_density(f, p);
        if (d <= 0.001f) continue;
        const float step = 90.0f * 0.9f / std::max(sun[1], 0.25f) / 3;
        float depth = 0;
        for (int k = 0; k < 3; ++k) depth += deck_density(f, p + sun * ((k + 0.5f) * step)) * step;
        const float lit = std::exp(-depth * 0.09f * 1.6f);
        const float a = 1 - std::exp(-d * 0.09f * dt);
        for (int k = 0; k < 3; ++k)
            light[k] += trans * a * (base[k] * (0.28f + 0.90f * lit) + base[k] * (phase - 0.16f) * lit * 0.5f * sun_up);
        trans *= 1 - a;
    }
    return {light[0] * fade, light[1] * fade, light[2] * fade, 1 - (1 - trans) * fade};
}

struct CloudRig {
    gpu::BindGroupLayout layout;
    gpu::Buffer buffer;
    gpu::BindGroup group;
    gpu::Texture depth;
    explicit CloudRig(const gpu::Gpu& g) {
        layout = g.device.create_bind_group_layout(
            {"test frame", {{0, gpu::stage::Vertex | gpu::stage::Fragment, gpu::UniformBinding{false, 2800}}}});
        buffer = g.device.create_buffer({"test frame", 2800, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
        group = g.device.create_bind_group({"test frame", layout, {{0, gpu::BufferBinding{buffer, 0, 0}}}});
        depth = g.device.create_texture({"test scene depth", {8, 8, 1}, 1, 1, gpu::TextureDimension::D2,
                                         gpu::TextureFormat::R32Float, gpu::texture_usage::TextureBinding});
    }
    Image march(const gpu::Gpu& g, const CloudPass& pass, const FrameBlock& block, const MarchParams& params) {
        g.queue.write_buffer(buffer, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});
        pass.write_march(g.queue, params);
        auto encoder = g.device.create_command_encoder("test clouds");
        pass.encode_march(g.device, encoder, group, depth.create_view());
        g.queue.submit({encoder.finish()});
        return post_test::read_image(g.device, g.queue, pass.march_image);
    }
};

FrameBlock deck_frame(Vec3 eye, Vec3 forward) {
    FrameBlock f;
    post_test::set_camera_rows(f, eye, forward);
    f.sky_misc = {0, 0, 0.9f, 0.5f};
    f.sun_dir = {0.3f, 0.8f, 0.2f, 0};
    f.cloud_sun = {1.0f, 0.95f, 0.85f, 0};
    f.cloud_moon = {0.35f, 0.4f, 0.5f, 1};
    f.drift = {12, -7, 0, 0};
    f.cloud_deck = {0.8f, 1, 0, 1};
    return f;
}

TEST_F(GpuTest, TheDeckMarchMatchesTheCpuEvaluationAtSampledTexels) {
    CloudRig rig(g());
    const CloudPass pass(g().device, rig.layout, g().device.create_shader_module(clouds_source()),
                         gpu::TextureFormat::Rgba8UnormSrgb, 1, 1280, 720, 512, CloudMode::Full);
    EXPECT_EQ(pass.cloud_image.size().width, 512u);
    EXPECT_EQ(pass.cloud_image.size().height, 512u);
    EXPECT_EQ(pass.march_image.size().width, 256u);
    EXPECT_EQ(pass.march_image.size().height, 256u);
    const MarchParams params = pass.march_params(1.0f, 1000.0f, 0.0f);
    EXPECT_EQ(params.size, (Vec4{256, 256, 24, 1}));

    // Below the slab looking up into it at a slant.
    const FrameBlock below = deck_frame({0, 60, 0}, {0.3f, 0.6f, 1});
    const Image out = rig.march(g(), pass, below, params);
    int off = 0, compared = 0;
    float thickest = 1;
    for (std::uint32_t y = 3; y < out.height; y += 9)
        for (std::uint32_t x = 5; x < out.width; x += 11) {
            const auto cpu = cpu_march(below, params, (x + 0.5f) / out.width, (y + 0.5f) / out.height);
            float worst = 0;
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(cpu[k] - out.at(x, y)[k]));
            thickest = std::min(thickest, cpu[3]);
            ++compared;
            if (worst > 0.01f) ++off;
        }
    EXPECT_LT(thickest, 0.9f) << "the view meets the deck";
    // The per-texel jitter hashes a large sine; a texel where it wraps may start a step apart.
    EXPECT_LE(off, compared / 50) << off << " of " << compared;

    // Above the slab looking up: no slab, full transmittance everywhere.
    const Image above = rig.march(g(), pass, deck_frame({0, 400, 0}, {0.1f, 1, 0.1f}), params);
    for (const auto& t : above.texels) ASSERT_EQ(t, (std::array<float, 4>{0, 0, 0, 1}));
    // A frame without the deck draws nothing either.
    const Image none = rig.march(g(), pass, below, pass.march_params(0.5f, 1000.0f, 0.0f));
    for (const auto& t : none.texels) ASSERT_EQ(t, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(GpuTest, ARendererTakesTheCloudModeOfTheSwitchOrOfItsPredecessor) {
    const Scene scene = testsupport::stand_in_world();
    switches::publish("HALVENDOR_CLOUDS", " LOW ");
    auto low = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    switches::publish("HALVENDOR_CLOUDS", "Off");
    auto off = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    auto rebuilt = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, low ? low->get() : nullptr, {}, false);
    switches::publish("HALVENDOR_CLOUDS", std::nullopt);
    ASSERT_TRUE(low && off && rebuilt);
    ASSERT_TRUE((*low)->clouds && (*off)->clouds && (*rebuilt)->clouds);
    EXPECT_EQ((*low)->clouds->mode, CloudMode::Low);
    EXPECT_EQ((*off)->clouds->mode, CloudMode::Off);
    EXPECT_EQ((*rebuilt)->clouds->mode, CloudMode::Low) << "a rebuilt renderer keeps its predecessor's mode";
    EXPECT_EQ((*low)->clouds->march_image.size().width, 320u);
}

}  // namespace
}  // namespace ks::render
