// What the post passes share: the full-screen pipelines they draw with, their sampler and the
// pieces of their shader texts. Internal to ks-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ks/render/gpu/gpu.hpp"

namespace ks::render::post {

// A pipeline of one full-screen triangle (vertex entry "vs_full", no vertex buffers) with its
// own pipeline layout of `groups`, one colour target, an optional depth state and a sample count.
gpu::RenderPipeline fullscreen_pipeline(const gpu::Device& device, const std::string& label,
                                        const std::vector<gpu::BindGroupLayout>& groups,
                                        const gpu::ShaderModule& module, const std::string& fragment,
                                        gpu::TextureFormat format, std::optional<gpu::BlendState> blend = {},
                                        std::optional<gpu::DepthStencilState> depth = {},
                                        std::uint32_t samples = 1);
// Clamp-to-edge, linear magnification and minification, nearest mip filter.
gpu::Sampler linear_clamp_sampler(const gpu::Device& device, const std::string& label);
// A full-screen colour pass: one attachment, cleared to `clear` (or loaded), stored.
gpu::RenderPass begin_fullscreen(gpu::CommandEncoder& encoder, const std::string& label,
                                 const gpu::TextureView& target, std::optional<gpu::Colour> clear);
// "#version 450" and the given pieces joined.
std::string glsl(std::initializer_list<std::string_view> parts);

}  // namespace ks::render::post
