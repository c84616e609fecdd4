// Rain, splashes and snow: one instanced pass of camera-facing quads whose every property the
// vertex stage computes from the frame uniform (amounts, clock, camera, wind, spell gushes). A
// drop is a pure function of its instance number and the time; it lands on the terrain or the
// water's level, and a top-down cover map keeps it out from under roofs.
//
// Here: the instance ranges a frame draws, the rain quality switch, the animation clock, the
// ground, cover and water field maps, the shader text and the pass object a renderer owns.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {
struct Scene;
struct WaterField;
}  // namespace ks::render

namespace ks::render::precipitation {

// The instance layout: near rain, mid rain, far rain, splashes (two instances a slot), snow.
inline constexpr std::uint32_t kMidBase = 3072, kFarBase = 11264, kSplashBase = 19456, kSnowBase = 27648,
                               kInstances = 31744;
inline constexpr float kFieldCell = 1.4f;

// HALVENDOR_RAIN trimmed and lower-cased: "0" or "off" 0, "1" or "low" 1, anything else
// (unset or empty too) 2.
std::uint8_t rain_quality_from_text(std::optional<std::string_view> text);
std::uint8_t rain_quality();

// The ranges (first, end) to draw: with rain of at least 0.002 the near layer (3072 instances
// at quality 2 only), the mid, far and splash layers (4096 x quality each); with snow of at
// least 0.002 the whole snow layer whatever the quality. Empty ranges are left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> instance_ranges(float rain, float snow,
                                                                     std::uint8_t quality);

// The animation time of a frame clock: the clock modulo 3600 seconds.
float animation_time(double clock);

// Whether HALVENDOR_RAIN_NODEPTH turns the depth test off: set to anything but exactly "0".
bool depth_test_off();

// A texture with its view.
struct MapTexture {
    gpu::Texture texture;
    gpu::TextureView view;
};

// The terrain heights of the cells in world units (hundredths x scale), one R32Float texel a
// cell; a 1 x 1 texture holding 0 without terrain. A short height list repeats its last height.
std::vector<float> ground_texels(std::uint32_t side, std::span<const std::uint16_t> heights, float scale);
MapTexture build_ground(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t side,
                        std::span<const std::uint16_t> heights, float scale);

// The world height of the highest still object over each cell (-1000 where the sky reaches the
// ground), `side` x `side` cells of `cell` units; empty when nothing covers (the 1 x 1 map).
std::vector<float> cover_heights(const Scene& scene, std::span<const Mat4> transforms, std::uint32_t side,
                                 float cell);
// R16Float with truncation: beyond +-65504 clamps, NaN becomes 0.
std::uint16_t cover_half(float value);
MapTexture build_cover(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                       std::span<const Mat4> transforms, std::uint32_t side, float cell);

// The water field the pass reads (RGBA32Float, one texel a cell: drawn ground, water level,
// void, 0). The water renderer owns the real one; until it lands the field is made from the
// renderer's water field record: the level is the top of a water box over the cell's centre,
// else the ground. Without a record a 1 x 1 field, which lies outside every point.
MapTexture build_field(const gpu::Device& device, const gpu::Queue& queue, const WaterField* field);

// The text both entries share: the frame block, the gust field, the bindings of group 1, the
// constants and the drop functions (`make_drop(instance, vertex)`, `shaped_alpha`).
std::string drop_functions_glsl();
// "ks-render precipitation shader": vs_drop, fs_drop.
gpu::ShaderModuleDescriptor shader_source();

class Precipitation {
  public:
    // `module`: the module of `shader_source` (the pipeline set compiles it once);
    // `field_view`: the water field's RGBA32Float view; the cover and ground maps are moved in.
    Precipitation(const gpu::Device& device, const gpu::BindGroupLayout& frame_layout,
                  const gpu::ShaderModule& module, const gpu::TextureView& field_view, MapTexture cover,
                  MapTexture ground, gpu::TextureFormat colour_format, std::uint32_t samples);
    // Writes (width, height, 0, 0) to the pass row when the size differs from the last one.
    // Answers whether it wrote.
    bool set_viewport(const gpu::Queue& queue, std::uint32_t width, std::uint32_t height);

    // Binds another water field view (the water renderer's, once it has one).
    void rebind_field(const gpu::Device& device, const gpu::TextureView& field_view);

    const gpu::RenderPipeline& pipeline() const { return pipeline_; }
    const gpu::BindGroup& bind_group() const { return group_; }
    const gpu::BindGroupLayout& ground_layout() const { return layout_; }
    const gpu::Buffer& pass_row() const { return row_; }
    const MapTexture& cover() const { return cover_; }
    const MapTexture& ground() const { return ground_; }

  private:
    gpu::Buffer row_;
    gpu::BindGroupLayout layout_;
    gpu::Sampler cover_sampler_;
    gpu::RenderPipeline pipeline_;
    gpu::BindGroup group_;
    MapTexture cover_, ground_;
    mutable std::mutex mutex_;
    std::uint32_t width_ = 0, height_ = 0;
};

// What the latest precipitation draw recorded, for diagnostics, and the animation time it set.
struct DrawCounters {
    std::uint32_t instances = 0;
    std::uint32_t ranges = 0;
};
DrawCounters draw_counters();
// Draws every range (6 vertices, its instances) through `draw(first, end)`, adding two
// triangles an instance and one draw call a range; answers what was drawn.
template <typename Draw>
DrawCounters draw_ranges(std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                         std::uint64_t& triangles, std::uint32_t& draw_calls, Draw&& draw) {
    DrawCounters c;
    for (const auto& [first, end] : ranges) {
        triangles += 2ull * (end - first);
        ++draw_calls;
        c.instances += end - first;
        ++c.ranges;
        draw(first, end);
    }
    return c;
}
void set_draw_counters(DrawCounters counters);
float published_animation_time();
void publish_animation_time(float seconds);

}  // namespace ks::render::precipitation
