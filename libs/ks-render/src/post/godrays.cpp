// The glare set: mask and glare images, the atlas, the mask, glare and composite pipelines.
#include "ks/render/post/godrays.hpp"

#include <variant>

#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "post_common.hpp"

namespace ks::render {

gpu::ShaderModuleDescriptor godray_source() {
    const std::string glare = post::glsl({shaders::frame_block_glsl(), R"(
layout(set = 1, binding = 0) uniform texture2D t_mask;
layout(set = 1, binding = 1) uniform sampler s_glare;
layout(set = 1, binding = 2) uniform texture2D t_atlas;
layout(set = 1, binding = 3, std140) uniform Glare {
    vec4 sun;
    vec4 disc;
    vec4 colour;
    vec4 flare_at[4];
    vec4 flare_tint[4];
} glare;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;

float open_at(vec2 p) {
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return 1.0;
    return 1.0 - textureLod(sampler2D(t_mask, s_glare), p, 0.0).r;
}
vec4 billboard(vec2 p, vec4 at, float tile) {
    if (at.z <= 0.0 || at.w <= 0.0) return vec4(0.0);
    vec2 local = (p - at.xy) / (2.0 * at.zw) + 0.5;
    if (local.x < 0.0 || local.x > 1.0 || local.y < 0.0 || local.y > 1.0) return vec4(0.0);
    vec2 uv = vec2((tile + clamp(local.x, 0.004, 0.996)) * 0.5, clamp(local.y, 0.004, 0.996));
    return textureLod(sampler2D(t_atlas, s_glare), uv, 0.0);
}
void main() {
    if (frame.shafts.w < 0.5 || glare.disc.w < 0.5) { colour = vec4(0.0); return; }
    vec2 c = glare.sun.xy;
    float rays = 0.0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            if (open_at(c + vec2(i, j) * glare.disc.xy) >= 0.5) rays += 1.0;
    float cover = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            vec2 o = (vec2(i, j) + 0.5) * 0.5 - 1.0;
            cover += open_at(c + o * glare.disc.xy);
        }
    float seen = (rays / 9.0) * (cover / 16.0) * glare.disc.z;
    if (seen <= 0.0) { colour = vec4(0.0); return; }
    vec4 halo = billboard(v_uv, glare.sun, 0.0);
    vec3 light = halo.rgb * glare.colour.rgb * halo.a;
    for (int k = 0; k < 4; ++k) {
        vec4 f = billboard(v_uv, glare.flare_at[k], 1.0);
        light += f.rgb * glare.flare_tint[k].rgb * f.a * glare.flare_tint[k].a * glare.colour.a;
    }
    colour = vec4(light * seen, 1.0);
}
)"});
    const std::string composite = post::glsl({R"(
layout(set = 0, binding = 0) uniform texture2D t_glare;
layout(set = 0, binding = 1) uniform sampler s_glare;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() { colour = textureLod(sampler2D(t_glare, s_glare), v_uv, 0.0); }
)"});
    return {"ks-render godray shader",
            {{"vs_full", gpu::ShaderStage::Vertex, shaders::fullscreen_vertex()},
             {"fs_glare", gpu::ShaderStage::Fragment, glare},
             {"fs_composite", gpu::ShaderStage::Fragment, composite}}};
}

namespace {

// The atlas picture's RGBA8 bytes when it is whole (sides not zero, bytes matching).
const std::vector<std::uint8_t>* atlas_bytes(const std::optional<TextureSlot>& slot) {
    if (!slot || slot->width == 0 || slot->height == 0) return nullptr;
    const auto* rgba = std::get_if<RgbaPixels>(&slot->pixels);
    if (!rgba || !*rgba || (*rgba)->size() != std::size_t{slot->width} * slot->height * 4) return nullptr;
    return rgba->get();
}

}  // namespace

GodrayPass::GodrayPass(const gpu::Device& device, const gpu::Queue& queue, const std::optional<TextureSlot>& picture,
                       const gpu::BindGroupLayout& frame_layout, const gpu::BindGroupLayout& material_layout,
                       const gpu::ShaderModule& main_shader, const gpu::ShaderModule& module,
                       gpu::TextureFormat scene_format,
                       std::uint32_t scene_samples, std::uint32_t build_width, std::uint32_t build_height)
    : width(std::max(build_width / 4, 32u)), height(std::max(build_height / 4, 32u)) {
    using gpu::texture_usage::CopyDst;
    using gpu::texture_usage::CopySrc;
    using gpu::texture_usage::RenderAttachment;
    using gpu::texture_usage::TextureBinding;
    const auto f16 = gpu::TextureFormat::Rgba16Float;
    // Copyable both ways, so that the glare can be checked against its formulas.
    mask = device.create_texture({"ks-render godray mask", {width, height, 1}, 1, 1, gpu::TextureDimension::D2, f16,
                                  TextureBinding | RenderAttachment | CopyDst | CopySrc});
    glare_image = device.create_texture({"ks-render godrays", {width, height, 1}, 1, 1, gpu::TextureDimension::D2,
                                         f16, TextureBinding | RenderAttachment | CopySrc});
    mask_view = mask.create_view();
    glare_view = glare_image.create_view();
    const auto* bytes = atlas_bytes(picture);
    const std::uint32_t aw = bytes ? picture->width : 1, ah = bytes ? picture->height : 1;
    atlas = device.create_texture({"ks-render glare atlas", {aw, ah, 1}, 1, 1, gpu::TextureDimension::D2,
                                   gpu::TextureFormat::Rgba8Unorm, TextureBinding | CopyDst});
    const std::vector<std::uint8_t> clear(4, 0);
    queue.write_texture({atlas}, bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>(clear),
                        {0, aw * 4, 0}, {aw, ah, 1});

    const gpu::Sampler sampler = post::linear_clamp_sampler(device, "ks-render godray sampler");
    using gpu::stage::Fragment;
    const gpu::TextureBinding filterable{gpu::SampleType::Float, gpu::ViewDimension::D2, false};
    const auto glare_layout = device.create_bind_group_layout({"ks-render glare layout",
                                                               {{0, Fragment, filterable},
                                                                {1, Fragment, gpu::SamplerBinding::Filtering},
                                                                {2, Fragment, filterable},
                                                                {3, Fragment, gpu::UniformBinding{false, 176}}}});
    const auto texture_layout = device.create_bind_group_layout(
        {"ks-render godray texture layout",
         {{0, Fragment, filterable}, {1, Fragment, gpu::SamplerBinding::Filtering}}});
    glare_buffer_ = device.create_buffer({"ks-render glare", 176, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    inputs_ = device.create_bind_group({"ks-render glare inputs",
                                        glare_layout,
                                        {{0, mask_view},
                                         {1, sampler},
                                         {2, atlas.create_view()},
                                         {3, gpu::BufferBinding{glare_buffer_, 0, 0}}}});
    composite_group_ =
        device.create_bind_group({"ks-render godray composite", texture_layout, {{0, glare_view}, {1, sampler}}});

    {
        gpu::RenderPipelineDescriptor d;
        d.label = "ks-render godray mask pipeline";
        d.layout = device.create_pipeline_layout({"ks-render godray mask layout", {frame_layout, material_layout}});
        d.vertex_module = main_shader;
        d.vertex_entry = "vs_mask";
        d.buffers = {vertex_layout(), instance_layout()};
        d.fragment = gpu::FragmentState{main_shader, "fs_mask", {{f16, gpu::kReplace, 0xF}}};
        mask_pipeline = device.create_render_pipeline(d);
    }
    glare_pipeline_ = post::fullscreen_pipeline(device, "ks-render godray pipeline", {frame_layout, glare_layout},
                                                module, "fs_glare", f16, gpu::kReplace);
    gpu::BlendState over;
    over.colour = {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::One, gpu::BlendOperation::Add};
    over.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    composite_pipeline_ = post::fullscreen_pipeline(
        device, "ks-render godray composite pipeline", {texture_layout}, module, "fs_composite", scene_format, over,
        gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always}, scene_samples);
}

void GodrayPass::write_glare(const gpu::Queue& queue, const Glare& glare) const {
    queue.write_buffer(glare_buffer_, 0, {reinterpret_cast<const std::uint8_t*>(&glare), sizeof glare});
}

void GodrayPass::encode_glare(gpu::CommandEncoder& encoder, const gpu::BindGroup& frame) const {
    gpu::RenderPass pass = post::begin_fullscreen(encoder, "ks-render godrays", glare_view, gpu::Colour{0, 0, 0, 1});
    pass.set_pipeline(glare_pipeline_);
    pass.set_bind_group(0, frame);
    pass.set_bind_group(1, inputs_);
    pass.draw(3);
}

void GodrayPass::draw_composite(gpu::RenderPass& pass) const {
    pass.set_pipeline(composite_pipeline_);
    pass.set_bind_group(0, composite_group_);
    pass.draw(3);
}

}  // namespace ks::render
