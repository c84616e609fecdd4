// The shader texts of the pipeline set, GLSL 450, one text per entry point, and the uniform
// blocks they share with the CPU (std140, every offset asserted).
//
// STAND-INS: the main, terrain and sky texts below are placeholders with the real bindings,
// entry points and vertex layouts but deliberately simple bodies (objects draw their diffuse
// texture times the material colour; the terrain its first ground layer times the light map;
// the sky the fog colour). The real shading replaces them; golden pictures drawn with these
// texts are then regenerated, never edited by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {

// The frame uniform block (group 0, binding 0 of every world pass): two matrices, 26 rows,
// four gush rows, 64 light positions and colours, nine closing rows; 2800 bytes.
struct FrameBlock {
    Mat4 view_proj{};
    Mat4 light_vp{};
    Vec4 rows[26]{};  // sun_dir ... wind_gust; fog_colour is rows[9]
    Vec4 gushes[4]{};
    Vec4 light_pos[64]{};
    Vec4 light_colour[64]{};
    Vec4 tail[9]{};  // bounce ... post
};
static_assert(sizeof(FrameBlock) == 2800);
static_assert(offsetof(FrameBlock, light_vp) == 64);
static_assert(offsetof(FrameBlock, rows) == 128);
static_assert(offsetof(FrameBlock, gushes) == 544);
static_assert(offsetof(FrameBlock, light_pos) == 608);
static_assert(offsetof(FrameBlock, light_colour) == 1632);
static_assert(offsetof(FrameBlock, tail) == 2656);
inline constexpr std::size_t kFogColourRow = 9;

// The material uniform (group 1, binding 2 of the object pipelines): seven rows, 112 bytes.
struct MaterialBlock {
    Vec4 color{1, 1, 1, 1};
    float uv_scale[2]{1, 1};
    float alpha_cut = 0;
    float fog_mode = 0;
    Vec4 shading{};
    Vec4 sway{};
    Vec4 swing{};
    Vec4 specular{};
    Vec4 normal{};
};
static_assert(sizeof(MaterialBlock) == 112);
static_assert(offsetof(MaterialBlock, uv_scale) == 16);
static_assert(offsetof(MaterialBlock, alpha_cut) == 24);
static_assert(offsetof(MaterialBlock, shading) == 32);
static_assert(offsetof(MaterialBlock, swing) == 64);
static_assert(offsetof(MaterialBlock, normal) == 96);

namespace shaders {
// "ks-render shader": vs_main, fs_main, vs_shadow, fs_shadow, vs_silhouette, fs_silhouette,
// vs_mask, fs_mask; overridable constants `a2c` and `blend_fade`.
gpu::ShaderModuleDescriptor main_source(float tone_saturation, float shadow_gain);
// "ks-render terrain shader": vs_terrain, fs_terrain.
gpu::ShaderModuleDescriptor terrain_source();
// "ks-render sky shader": vs_sky, fs_sky.
gpu::ShaderModuleDescriptor sky_source();
// The "vs_full" text: one triangle covering the target from the vertex index, uv in `v_uv`.
std::string fullscreen_vertex();
}  // namespace shaders

}  // namespace ks::render
