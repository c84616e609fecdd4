#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/capture/picture.hpp"
#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;
using namespace gpu;

// The golden of the full-screen test; `KS_REGENERATE_GOLDENS=1` rewrites it from this run.
const std::filesystem::path kFullscreenGolden =
    std::filesystem::path(KS_RENDER_TEST_DATA) / "gpu" / "golden" / "fullscreen_bc1_bc3.png";

Sampler named_sampler(const Device& dev, const std::string& label) {
    SamplerDescriptor d;
    d.label = label;
    return dev.create_sampler(d);
}

Texture block_texture(const Gpu& g, TextureFormat format, const ts::ByteVec& blocks) {
    Texture t = g.device.create_texture({"test blocks",
                                         {8, 8, 1},
                                         1,
                                         1,
                                         TextureDimension::D2,
                                         format,
                                         texture_usage::TextureBinding | texture_usage::CopyDst});
    g.queue.write_texture({t, 0, {0, 0, 0}}, blocks, {0, 2 * block_bytes(format), 0}, {8, 8, 1});
    return t;
}

// An 8 x 8 BC1 texture of four blocks (red, green, blue, a red-to-white ramp) and an 8 x 8 BC3
// texture whose alpha ramps across each block.
std::pair<Texture, Texture> bc_textures(const Gpu& g) {
    ts::ByteVec bc1;
    for (auto block : {ts::dxt1_block(ts::rgb565(255, 0, 0), ts::rgb565(255, 0, 0), 0),
                       ts::dxt1_block(ts::rgb565(0, 255, 0), ts::rgb565(0, 255, 0), 0),
                       ts::dxt1_block(ts::rgb565(0, 0, 255), ts::rgb565(0, 0, 255), 0),
                       ts::dxt1_block(ts::rgb565(255, 0, 0), ts::rgb565(255, 255, 255), 0x1B1B1B1Bu)})
        bc1.insert(bc1.end(), block.begin(), block.end());
    ts::ByteVec bc3;
    const std::array<std::uint8_t, 16> ramp{0, 2, 3, 4, 0, 2, 3, 4, 5, 6, 7, 1, 5, 6, 7, 1};
    for (int i = 0; i < 4; ++i) {
        auto block = ts::dxt5_block(255, 0, ramp, ts::rgb565(255, 200, 0), ts::rgb565(0, 100, 255),
                                    i % 2 ? 0x55555555u : 0xE4E4E4E4u);
        bc3.insert(bc3.end(), block.begin(), block.end());
    }
    return {block_texture(g, TextureFormat::Bc1RgbaUnormSrgb, bc1),
            block_texture(g, TextureFormat::Bc3RgbaUnormSrgb, bc3)};
}

// Draws the two textures side by side (BC1 left, BC3 right, its alpha into the blue channel's
// half) into a 64 x 64 rgba8unorm-srgb target and reads it back.
std::vector<std::uint8_t> draw_fullscreen(const Gpu& g) {
    const auto& dev = g.device;
    auto [bc1, bc3] = bc_textures(g);
    BindGroupLayout layout_a = dev.create_bind_group_layout(
        {"test group a",
         {{0, stage::Fragment, TextureBinding{}}, {1, stage::Fragment, SamplerBinding::Filtering}}});
    BindGroupLayout layout_b =
        dev.create_bind_group_layout({"test group b", {{0, stage::Fragment, TextureBinding{}}}});
    const std::string fs = R"(#version 450
layout(set = 0, binding = 0) uniform texture2D left_texture;
layout(set = 0, binding = 1) uniform sampler nearest;
layout(set = 1, binding = 0) uniform texture2D right_texture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() {
    vec2 uv = vec2(fract(v_uv.x * 2.0), v_uv.y);
    if (v_uv.x < 0.5) colour = texture(sampler2D(left_texture, nearest), uv);
    else { vec4 c = texture(sampler2D(right_texture, nearest), uv); colour = vec4(c.rgb * c.a, 1.0); }
}
)";
    ShaderModule module =
        dev.create_shader_module({"test fullscreen",
                                  {{"vs_full", ShaderStage::Vertex, shaders::fullscreen_vertex()},
                                   {"fs_two", ShaderStage::Fragment, fs}}});
    RenderPipeline pipeline = pipelines::fullscreen(dev, {layout_a, layout_b}, "test fullscreen", module,
                                                    "fs_two", TextureFormat::Rgba8UnormSrgb);
    Sampler nearest = named_sampler(dev, "test nearest");
    BindGroup a = dev.create_bind_group({"test a", layout_a, {{0, bc1.create_view()}, {1, nearest}}});
    BindGroup b = dev.create_bind_group({"test b", layout_b, {{0, bc3.create_view()}}});
    Texture target = dev.create_texture({"test target",
                                         {64, 64, 1},
                                         1,
                                         1,
                                         TextureDimension::D2,
                                         TextureFormat::Rgba8UnormSrgb,
                                         texture_usage::RenderAttachment | texture_usage::CopySrc});
    CommandEncoder encoder = dev.create_command_encoder("test encoder");
    {
        RenderPass pass = encoder.begin_render_pass(
            {"test pass", {{target.create_view(), std::nullopt, LoadOp::Clear, {0, 0, 0, 1}}}, {}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, a);
        pass.set_bind_group(1, b);
        pass.draw(3);
    }
    g.queue.submit({encoder.finish()});
    auto bytes = read_back(dev, g.queue, target, 64, 64, 4);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST_F(GpuTest, OpensLavapipeWithBlockCompression) {
    EXPECT_TRUE(g().info.text().ends_with("(Vulkan)")) << g().info.text();
    EXPECT_EQ(g().info.backend, "Vulkan");
    EXPECT_TRUE(g().device.features().texture_compression_bc);
    EXPECT_FALSE(g().probe_running());
}

TEST_F(GpuTest, FullscreenBlockTexturesMatchTheGolden) {
    const auto first = draw_fullscreen(g());
    const auto second = draw_fullscreen(g());
    ASSERT_EQ(first.size(), 64u * 64 * 4);
    EXPECT_EQ(first, second) << "two runs differ";
    if (std::getenv("KS_REGENERATE_GOLDENS")) {
        ASSERT_TRUE(picture::write_png(kFullscreenGolden, {64, 64, first}).has_value());
        GTEST_SKIP() << "golden rewritten: " << kFullscreenGolden;
    }
    std::uint32_t w = 0, h = 0;
    const auto golden = ts::read_png(ts::read_file(kFullscreenGolden), w, h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 64u);
    ASSERT_EQ(golden.size(), first.size());
    int worst = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        worst = std::max(worst, std::abs(int(first[i]) - int(golden[i])));
    EXPECT_LE(worst, 2) << "largest channel difference to the golden";
}

TEST_F(GpuTest, NewTexturesAndBuffersReadAsZeros) {
    Texture t = g().device.create_texture({"test zeros",
                                           {16, 8, 1},
                                           1,
                                           1,
                                           TextureDimension::D2,
                                           TextureFormat::Rgba8Unorm,
                                           texture_usage::CopySrc | texture_usage::TextureBinding});
    auto bytes = read_back(g().device, g().queue, t, 16, 8, 4);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, std::vector<std::uint8_t>(16 * 8 * 4, 0));
    Buffer b =
        g().device.create_buffer({"test zero buffer", 64, buffer_usage::MapRead | buffer_usage::CopyDst});
    auto mapped = b.read_mapped(0, 64);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, std::vector<std::uint8_t>(64, 0));
}

TEST_F(GpuTest, ReadBackRefusesAZeroSize) {
    Texture t = g().device.create_texture(
        {"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::CopySrc});
    auto r = read_back(g().device, g().queue, t, 0, 4, 4);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().parts().front(), "readback size and texel size must be non-zero");
}

// The texture, its view and bind group are dropped right after the submission that samples
// them; the destruction waits for that submission, so validation sees no use after free.
TEST_F(GpuTest, DroppingATextureWhileASubmittedFrameSamplesItIsSafe) {
    const auto& dev = g().device;
    BindGroupLayout layout = dev.create_bind_group_layout(
        {"l", {{0, stage::Fragment, TextureBinding{}}, {1, stage::Fragment, SamplerBinding::Filtering}}});
    BindGroupLayout empty = dev.create_bind_group_layout({"e", {}});
    ShaderModule module =
        dev.create_shader_module({"m",
                                  {{"vs_full", ShaderStage::Vertex, shaders::fullscreen_vertex()},
                                   {"fs", ShaderStage::Fragment, R"(#version 450
layout(set = 0, binding = 0) uniform texture2D t;
layout(set = 0, binding = 1) uniform sampler s;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler2D(t, s), v_uv); }
)"}}});
    RenderPipeline pipeline =
        pipelines::fullscreen(dev, {layout, empty}, "p", module, "fs", TextureFormat::Rgba8Unorm);
    Texture target = dev.create_texture({"target",
                                         {32, 32, 1},
                                         1,
                                         1,
                                         TextureDimension::D2,
                                         TextureFormat::Rgba8Unorm,
                                         texture_usage::RenderAttachment});
    const auto before = dev.counters().textures_alive;
    for (int frame = 0; frame < 3; ++frame) {
        Texture sampled = dev.create_texture({"sampled",
                                              {256, 256, 1},
                                              1,
                                              1,
                                              TextureDimension::D2,
                                              TextureFormat::Rgba8Unorm,
                                              texture_usage::TextureBinding | texture_usage::CopyDst});
        std::vector<std::uint8_t> pixels(256 * 256 * 4, static_cast<std::uint8_t>(40 * frame));
        g().queue.write_texture({sampled, 0, {0, 0, 0}}, pixels, {0, 256 * 4, 0}, {256, 256, 1});
        BindGroup group =
            dev.create_bind_group({"g", layout, {{0, sampled.create_view()}, {1, named_sampler(dev, "s")}}});
        CommandEncoder encoder = dev.create_command_encoder("e");
        {
            RenderPass pass = encoder.begin_render_pass(
                {"p", {{target.create_view(), std::nullopt, LoadOp::Clear, {}}}, {}});
            pass.set_bind_group(0, group);  // before the pipeline, as WebGPU allows
            pass.set_pipeline(pipeline);
            pass.draw(3);
        }
        g().queue.submit({encoder.finish()});
        // `sampled` and `group` go out of scope here, with the frame still in flight.
    }
    dev.wait_idle();
    EXPECT_EQ(dev.counters().textures_alive, before);
}

TEST(GpuProbe, IntervalReading) {
    const std::pair<const char*, std::optional<std::uint64_t>> rows[] = {
        {" 30 ", 30},
        {"+30", 30},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-30", std::nullopt},
        {"30s", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+", std::nullopt}};
    for (const auto& [text, want] : rows) EXPECT_EQ(gpu::probe_interval(text), want) << text;
}

TEST_F(GpuTest, ProbeThreadStartsForAValidIntervalAndIsJoinedOnDrop) {
    switches::publish("HALVENDOR_GPU_PROBE", " 30 ");
    auto with = Gpu::open();
    switches::publish("HALVENDOR_GPU_PROBE", "30s");
    auto without = Gpu::open();
    switches::publish("HALVENDOR_GPU_PROBE", std::nullopt);
    ASSERT_TRUE(with.has_value() && with->has_value());
    ASSERT_TRUE(without.has_value() && without->has_value());
    EXPECT_TRUE((*with)->probe_running());
    EXPECT_FALSE((*without)->probe_running());
    // Dropping the Gpu stops and joins the probe at once, not after its 30 seconds.
    const auto start = std::chrono::steady_clock::now();
    with->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ks::render
