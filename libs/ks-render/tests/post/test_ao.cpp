// Ambient occlusion on the software GPU: the openness image against a CPU evaluation of its
// formulas at sampled pixels, the half-size depth target, and the frame's prepass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gpu_fixture.hpp"
#include "ks/render/post/ao.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/scene.hpp"
#include "post/post_reference.hpp"

namespace ks::render {
namespace {

gpu::BindGroupLayout frame_layout(const gpu::Gpu& g) {
    return g.device.create_bind_group_layout(
        {"test frame", {{0, gpu::stage::Vertex | gpu::stage::Fragment, gpu::UniformBinding{false, 2800}}}});
}

AoPass make_ao(const gpu::Gpu& g) {
    return AoPass(g.device, g.queue, frame_layout(g), g.device.create_shader_module(ao_depth_source()),
                  g.device.create_shader_module(ao_source()));
}

struct AoScene {
    std::uint32_t width = 96, height = 54;  // the depth target
    Vec3 eye{0.3f, 4.0f, -9.0f}, target{0.0f, 0.5f, 1.0f}, up{0, 1, 0};
    float near = 0.5f, far = 60.0f, fov = 50.0f;
    float aspect() const { return float(width) / float(height); }
    Vec4 lens() const { return {near, far, 1.0f / std::tan(fov * 3.14159265f / 360.0f), aspect()}; }
};

// A floor at y = 0 and a wall in front of the eye (z = 2, |x| < 1.5, up to y = 2), as depth
// values of the renderer's projection at each texel centre.
std::vector<float> ao_depths(const AoScene& a) {
    const AoParams p = ao_params(a.lens(), a.eye, a.target, a.up, a.width, a.height);
    std::vector<float> depths(std::size_t{a.width} * a.height, 1.0f);
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const float u = (x + 0.5f) / a.width, v = (y + 0.5f) / a.height;
            const Vec3 view{(2 * u - 1) * a.aspect() / p.lens[2], (1 - 2 * v) / p.lens[2], 1};
            const Vec3 dir = mat4_transform_direction(p.inv_view, view);  // view z 1 per unit of t
            float t = 1e9f;
            if (dir[1] < 0) t = std::min(t, -a.eye[1] / dir[1]);
            if (dir[2] > 0) {
                const float w = (2.0f - a.eye[2]) / dir[2];
                const Vec3 hit = a.eye + dir * w;
                if (std::abs(hit[0]) < 1.5f && hit[1] < 2.0f && hit[1] > 0) t = std::min(t, w);
            }
            if (t < a.far) depths[y * a.width + x] = (a.far - a.near * a.far / t) / (a.far - a.near);
        }
    return depths;
}

// The openness formula at one pixel of the 1920 x 1080 image.
float cpu_openness(const AoScene& a, const std::vector<float>& depths, float cx, float cy) {
    const AoParams p = ao_params(a.lens(), a.eye, a.target, a.up, a.width, a.height);
    auto load = [&](float fx, float fy) {
        const int x = std::clamp(static_cast<int>(fx), 0, int(a.width) - 1);
        const int y = std::clamp(static_cast<int>(fy), 0, int(a.height) - 1);
        return depths[std::size_t(y) * a.width + x];
    };
    auto distance = [&](float d) { return a.near * a.far / std::max(a.far - d * (a.far - a.near), 1e-6f); };
    auto world_at = [&](float u, float v) {
        const float z = distance(load(u * a.width, v * a.height));
        const float focal = std::max(p.lens[2], 1e-6f);
        const Vec3 view{(2 * u - 1) * z * a.aspect() / focal, (1 - 2 * v) * z / focal, z};
        return mat4_transform_point(p.inv_view, view);
    };
    const float u = cx / 1920.0f, v = cy / 1080.0f;
    const Vec3 c = world_at(u, v);
    const float sx = 1.0f / a.width, sy = 1.0f / a.height;
    const Vec3 pr = world_at(u + sx, v), pl = world_at(u - sx, v), pu = world_at(u, v - sy), pd = world_at(u, v + sy);
    const Vec3 dx = length(c - pr) > length(c - pl) ? c - pl : pr - c;
    const Vec3 dy = length(c - pu) > length(c - pd) ? c - pd : pu - c;
    Vec3 n = cross(dx, dy);
    if (length(n) < 1e-9f) return 1;
    n = n * (1.0f / length(n));
    if (dot(n, a.eye - c) < 0) n = n * -1.0f;
    const float dist = distance(load(cx * a.width / 1920.0f, cy * a.height / 1080.0f));
    const float noise_in = cx * 0.06711056f + cy * 0.00583715f;
    const float noise = [](float f) { return f - std::floor(f); }(52.9829189f * (noise_in - std::floor(noise_in)));
    const float radius_px = 0.0075f * 1080.0f;
    const float radius = radius_px * 2 * dist / std::max(p.lens[2] * 1080.0f, 1e-4f);
    float occ = 0;
    for (int i = 0; i < 12; ++i) {
        const float t = (i + 0.5f) / 12.0f;
        const float angle = noise * 6.2831853f + i * 2.3999632f;
        const Vec3 q = world_at(u + std::cos(angle) * t * radius_px / 1920.0f, v + std::sin(angle) * t * radius_px / 1080.0f);
        const Vec3 w = q - c;
        const float d2 = dot(w, w);
        const float falloff = std::clamp(1 - d2 / (radius * radius), 0.0f, 1.0f);
        if (falloff <= 0) continue;
        const Vec3 dir = w * (1.0f / std::sqrt(std::max(d2, 1e-8f)));
        occ += std::max(0.0f, dot(n, dir) - 0.02f) * falloff * falloff;
    }
    return std::clamp(1 - occ * 0.8f / 6.0f, 0.0f, 1.0f);
}

TEST_F(GpuTest, OpennessMatchesTheCpuEvaluationAtSampledPixels) {
    const AoScene a;
    const auto depths = ao_depths(a);
    AoPass ao = make_ao(g());
    const gpu::Texture depth = g().device.create_texture(
        {"test ao depth", {a.width, a.height, 1}, 1, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Depth32Float,
         gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    g().queue.write_texture({depth}, {reinterpret_cast<const std::uint8_t*>(depths.data()), depths.size() * 4},
                            {0, a.width * 4, 0}, {a.width, a.height, 1});
    auto encoder = g().device.create_command_encoder("test ao");
    ao.encode(g().device, g().queue, encoder, depth.create_view(), a.lens(), a.eye, a.target, a.up, a.width, a.height);
    g().queue.submit({encoder.finish()});
    const post_test::Image open = post_test::read_image(g().device, g().queue, ao.result);
    ASSERT_EQ(open.width, 1920u);

    std::mt19937 random(45);
    int compared = 0, enclosed = 0, off = 0;
    for (int i = 0; i < 600; ++i) {
        const std::uint32_t x = random() % 1920, y = random() % 1080;
        const float cpu = cpu_openness(a, depths, x + 0.5f, y + 0.5f);
        const float gpu_value = open.at(x, y)[0];
        ++compared;
        if (cpu < 0.9f) ++enclosed;
        if (std::abs(cpu - gpu_value) > 2.5f / 255.0f) ++off;
    }
    EXPECT_GT(enclosed, 10) << "the corner of the floor and the wall closes some pixels in";
    // A tap whose uv lands exactly on a depth texel's edge may round the other way on the GPU.
    EXPECT_LE(off, compared / 100) << off << " of " << compared << " pixels differ";
}

TEST_F(GpuTest, TheAoDepthTargetIsHalfTheFrame) {
    AoPass ao = make_ao(g());
    struct Row {
        std::uint32_t w, h, half_w, half_h;
    };
    for (const Row& row : {Row{1919, 1079, 959, 539}, Row{1, 1, 1, 1}, Row{0, 0, 1, 1}, Row{3, 2, 1, 1}}) {
        const auto target = ao.depth_target(g().device, row.w, row.h);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->first.size().width, row.half_w) << row.w;
        EXPECT_EQ(target->first.size().height, row.half_h) << row.h;
    }
    const auto a = ao.depth_target(g().device, 640, 360);
    const auto b = ao.depth_target(g().device, 641, 361);
    EXPECT_EQ(a->first.obj_, b->first.obj_) << "the same half size keeps the target";
}

TEST_F(GpuTest, TheAoPrepassDrawsOnlyWithTheSwitchOn) {
    const Scene scene = testsupport::stand_in_world();
    auto r = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(r);
    set_ao_enabled(true);
    ASSERT_TRUE((*r)->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(ao_draws(), 6u) << "five box meshes and the figures' mesh";
    set_ao_enabled(false);
    publish_ao_draws(77);
    ASSERT_TRUE((*r)->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb));
    EXPECT_EQ(ao_draws(), 77u) << "no prepass with the switch off";
}

}  // namespace
}  // namespace ks::render
