// The sun's glare ("godrays" in the GPU labels): the frame's opaque casters are drawn white on
// black into a small mask; the glare pass reads the mask around the sun's screen point and draws
// the halo and four lens flares from a two-tile atlas, dimmed by how much of the sun the mask
// leaves open, into the glare image; the main pass adds that image over the scene.
//
// Built once per renderer (only under a lit sky of kind 1 and unless HALVENDOR_GODRAYS is
// "0"), for a 1280 x 720 build size: mask and glare image are a quarter of it on each side
// (at least 32), whatever the frames' size. Encoded on the thread that encodes frames.
#pragma once

#include <cstdint>
#include <optional>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/scene/scene.hpp"
#include "ks/render/sky/glare.hpp"

namespace ks::render {

// Whether a frame draws the mask, the glare and its composite: it has the pass and the frame
// block's `shafts.w` is above 0.5 (strictly).
inline bool glare_due(const Vec4& shafts, bool has_pass) {
    return has_pass && shafts[3] > 0.5f;
}

// "ks-render godray shader": vs_full, fs_glare, fs_composite.
gpu::ShaderModuleDescriptor godray_source();

class GodrayPass {
  public:
    // `atlas`: the two-tile RGBA8 glare picture (halo left, flare right); a missing or malformed
    // picture gives a transparent 1 x 1 atlas (no glare shows). The mask pipeline takes `vs_mask`
    // and `fs_mask` of `main_shader` with the material pipelines' vertex layouts.
    GodrayPass(const gpu::Device& device, const gpu::Queue& queue, const std::optional<TextureSlot>& atlas,
               const gpu::BindGroupLayout& frame_layout, const gpu::BindGroupLayout& material_layout,
               const gpu::ShaderModule& main_shader, const gpu::ShaderModule& godray_shader,
               gpu::TextureFormat scene_format, std::uint32_t scene_samples, std::uint32_t width,
               std::uint32_t height);
    // Writes the glare record (176 bytes) for the frame.
    void write_glare(const gpu::Queue& queue, const Glare& glare) const;
    // Records "ks-render godrays": the glare image from the mask, the atlas and the record.
    void encode_glare(gpu::CommandEncoder& encoder, const gpu::BindGroup& frame) const;
    // Draws the glare image over the scene in an open pass (group 0 is set here).
    void draw_composite(gpu::RenderPass& pass) const;

    std::uint32_t width = 0, height = 0;  // of the mask and the glare image
    gpu::Texture mask, glare_image, atlas;
    gpu::TextureView mask_view, glare_view;
    gpu::RenderPipeline mask_pipeline;

  private:
    gpu::RenderPipeline glare_pipeline_, composite_pipeline_;
    gpu::Buffer glare_buffer_;
    gpu::BindGroup inputs_, composite_group_;
};

}  // namespace ks::render
