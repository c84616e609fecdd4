// The pipeline set: everything of a renderer that depends only on the target format and the
// sample count: the shader modules, the bind group layouts, the 44 material pipelines and the
// terrain, shadow, silhouette and two reflection pipelines; the cache key and the catalogue of
// fixed-function states; the full-screen pipeline builder and the per-renderer sky pipelines.
//
// A `PipelineSet` is immutable once built and shared by reference count: the `Gpu`'s pipeline
// cache (context.hpp) and every renderer built for the same (format, sample count) hold it.
// Building may run on any thread; the material pipelines are built on up to
// `gpu::pipeline_thread_count` scoped workers. The shader texts are in shaders.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ks/render/gpu/gpu.hpp"

namespace ks::render {

// One material pipeline variant, in the fixed order by which frames index them.
struct MaterialPipelineKey {
    double a2c = 1.0;  // 1 alpha-tested cut-outs, 2 the black sheet, 0 the fade pipelines
    bool depth_write = false;
    bool single_sided = false;
    std::uint8_t blend = 0;  // the retail blend kind 0..9
    bool fade = false;
    friend bool operator==(const MaterialPipelineKey&, const MaterialPipelineKey&) = default;
};

inline constexpr std::size_t kMaterialPipelines = 44;
// The 44 keys: per sidedness (two-sided first) blend kinds 0..9 without then with depth write,
// then the black sheet; then the two fade pipelines. Index = 21 x single-sided + 2 x kind +
// depth write; black sheet 20 and 41; fade 42 and 43.
std::array<MaterialPipelineKey, kMaterialPipelines> material_pipeline_keys();

struct PipelineSet {
    std::vector<gpu::RenderPipeline> material_pipelines;  // in key order
    gpu::ShaderModule main_shader;
    gpu::ShaderModule sky_shader;
    // The post passes' modules (ambient-occlusion depth and openness, bloom, glare, clouds), shared by
    // every renderer of the set so that a rebuilt renderer compiles and makes none.
    gpu::ShaderModule ao_depth_shader, ao_shader, bloom_shader, godray_shader, clouds_shader, precipitation_shader;
    gpu::BindGroupLayout frame_layout;
    gpu::BindGroupLayout material_layout;
    gpu::BindGroupLayout water_material_layout;
    gpu::BindGroupLayout shadow_layout;
    gpu::BindGroupLayout terrain_layout;
    gpu::RenderPipeline terrain_pipeline;
    gpu::RenderPipeline shadow_pipeline;
    gpu::RenderPipeline silhouette_pipeline;
    gpu::RenderPipeline reflection_object_pipeline;
    gpu::RenderPipeline reflection_terrain_pipeline;
};

// Vertex slot 0 (32-byte vertices: position, normal, uv) and slot 1 (80-byte instances: the
// model matrix's columns and `params`).
gpu::VertexBufferLayout vertex_layout();
gpu::VertexBufferLayout instance_layout();

// The colour blend of a retail blend kind (0..9) and whether the alpha uses one minus source alpha.
gpu::BlendState blend_for_kind(std::uint8_t kind);

// Builds a whole set for the target (reads the tuning values tone_saturation and shadow_gain).
std::shared_ptr<const PipelineSet> build_pipeline_set(const gpu::Device& device, gpu::TextureFormat target,
                                                      std::uint32_t samples);

// The sky and reflection sky pipelines of one renderer: the set's sky shader over
// (frame layout, the sky's own layout).
struct SkyPipelines {
    gpu::RenderPipeline sky;
    gpu::RenderPipeline reflection_sky;
};
SkyPipelines build_sky_pipelines(const gpu::Device& device, const PipelineSet& set,
                                 const gpu::BindGroupLayout& sky_layout, gpu::TextureFormat target,
                                 std::uint32_t samples);

namespace pipelines {
// A full-screen pass pipeline: layout from the two bind group layouts (labelled as the
// pipeline), vertex entry "vs_full" of the module without vertex buffers, the fragment entry
// into one replace-blended target of `format`, one sample.
gpu::RenderPipeline fullscreen(const gpu::Device& device, const std::array<gpu::BindGroupLayout, 2>& layouts,
                               const std::string& label, const gpu::ShaderModule& module,
                               const std::string& fragment_entry, gpu::TextureFormat format);
}  // namespace pipelines

}  // namespace ks::render
