#include "post_common.hpp"

namespace ks::render::post {

gpu::RenderPipeline fullscreen_pipeline(const gpu::Device& device, const std::string& label,
                                        const std::vector<gpu::BindGroupLayout>& groups,
                                        const gpu::ShaderModule& module, const std::string& fragment,
                                        gpu::TextureFormat format, std::optional<gpu::BlendState> blend,
                                        std::optional<gpu::DepthStencilState> depth, std::uint32_t samples) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.layout = device.create_pipeline_layout({label, groups});
    d.vertex_module = module;
    d.vertex_entry = "vs_full";
    d.fragment = gpu::FragmentState{module, fragment, {{format, blend, 0xF}}};
    d.depth_stencil = depth;
    d.multisample.count = samples;
    return device.create_render_pipeline(d);
}

gpu::Sampler linear_clamp_sampler(const gpu::Device& device, const std::string& label) {
    gpu::SamplerDescriptor s;
    s.label = label;
    s.mag = s.min = gpu::FilterMode::Linear;
    s.mip = gpu::FilterMode::Nearest;
    return device.create_sampler(s);
}

gpu::RenderPass begin_fullscreen(gpu::CommandEncoder& encoder, const std::string& label,
                                 const gpu::TextureView& target, std::optional<gpu::Colour> clear) {
    gpu::ColourAttachment a;
    a.view = target;
    a.load = clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    if (clear) a.clear = *clear;
    return encoder.begin_render_pass({label, {a}, std::nullopt});
}

std::string glsl(std::initializer_list<std::string_view> parts) {
    std::string out = "#version 450\n";
    for (auto p : parts) out += p;
    return out;
}

}  // namespace ks::render::post
