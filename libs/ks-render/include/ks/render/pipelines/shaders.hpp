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

// The frame uniform block (group 0, binding 0 of every world pass), std140 with no padding:
// two matrices, 26 rows, four gush rows, 64 effect light positions and colours, nine closing
// rows; 2800 bytes. The shaders declare the same members in the same order (`frame_block_glsl`).
struct FrameBlock {
    Mat4 view_proj{};
    Mat4 light_vp{};
    Vec4 sun_dir{};
    Vec4 ambient{};
    Vec4 directed{};
    Vec4 map_sun{};
    Vec4 map_sky{};
    Vec4 terrain{};
    Vec4 terrain2{};
    Vec4 ground{};
    Vec4 eye{};
    Vec4 fog_colour{};
    Vec4 fog_a{};
    Vec4 fog_b{};
    Vec4 sky_sun{};
    Vec4 sky_moon{};
    Vec4 sun_colour{};
    Vec4 sky_misc{};
    Vec4 cam_right{};
    Vec4 cam_up{};
    Vec4 cam_forward{};
    Vec4 cloud_sun{};
    Vec4 cloud_moon{};
    Vec4 drift{};
    Vec4 cloud_shadow{};
    Vec4 cloud_deck{};
    Vec4 wind{};
    Vec4 wind_gust{};
    Vec4 gushes[4]{};
    Vec4 light_pos[64]{};
    Vec4 light_colour[64]{};
    Vec4 bounce{};
    Vec4 exposure{};
    Vec4 shafts{};
    Vec4 reflection{};
    Vec4 weather{};
    Vec4 classic{};
    Vec4 sky_layer{};
    Vec4 look{};
    Vec4 post{};
};
static_assert(sizeof(FrameBlock) == 2800);
static_assert(offsetof(FrameBlock, light_vp) == 64);
static_assert(offsetof(FrameBlock, sun_dir) == 128);
static_assert(offsetof(FrameBlock, ambient) == 144);
static_assert(offsetof(FrameBlock, directed) == 160);
static_assert(offsetof(FrameBlock, map_sun) == 176);
static_assert(offsetof(FrameBlock, map_sky) == 192);
static_assert(offsetof(FrameBlock, terrain) == 208);
static_assert(offsetof(FrameBlock, terrain2) == 224);
static_assert(offsetof(FrameBlock, ground) == 240);
static_assert(offsetof(FrameBlock, eye) == 256);
static_assert(offsetof(FrameBlock, fog_colour) == 272);
static_assert(offsetof(FrameBlock, fog_a) == 288);
static_assert(offsetof(FrameBlock, fog_b) == 304);
static_assert(offsetof(FrameBlock, sky_sun) == 320);
static_assert(offsetof(FrameBlock, sky_moon) == 336);
static_assert(offsetof(FrameBlock, sun_colour) == 352);
static_assert(offsetof(FrameBlock, sky_misc) == 368);
static_assert(offsetof(FrameBlock, cam_right) == 384);
static_assert(offsetof(FrameBlock, cam_up) == 400);
static_assert(offsetof(FrameBlock, cam_forward) == 416);
static_assert(offsetof(FrameBlock, cloud_sun) == 432);
static_assert(offsetof(FrameBlock, cloud_moon) == 448);
static_assert(offsetof(FrameBlock, drift) == 464);
static_assert(offsetof(FrameBlock, cloud_shadow) == 480);
static_assert(offsetof(FrameBlock, cloud_deck) == 496);
static_assert(offsetof(FrameBlock, wind) == 512);
static_assert(offsetof(FrameBlock, wind_gust) == 528);
static_assert(offsetof(FrameBlock, gushes) == 544);
static_assert(offsetof(FrameBlock, light_pos) == 608);
static_assert(offsetof(FrameBlock, light_colour) == 1632);
static_assert(offsetof(FrameBlock, bounce) == 2656);
static_assert(offsetof(FrameBlock, exposure) == 2672);
static_assert(offsetof(FrameBlock, shafts) == 2688);
static_assert(offsetof(FrameBlock, reflection) == 2704);
static_assert(offsetof(FrameBlock, weather) == 2720);
static_assert(offsetof(FrameBlock, classic) == 2736);
static_assert(offsetof(FrameBlock, sky_layer) == 2752);
static_assert(offsetof(FrameBlock, look) == 2768);
static_assert(offsetof(FrameBlock, post) == 2784);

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
// The GLSL declaration of the frame block (`Frame`, instance `frame`) at group 0, binding 0.
std::string frame_block_glsl();
// The "vs_full" text: one triangle covering the target from the vertex index, uv in `v_uv`.
std::string fullscreen_vertex();
}  // namespace shaders

}  // namespace ks::render
