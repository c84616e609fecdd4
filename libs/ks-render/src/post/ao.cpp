// The ambient-occlusion pass: its depth prepass pipeline, the half-size depth target, and the
// openness pass (12 taps around each pixel's surface point, weighted by their falloff).
#include "ks/render/post/ao.hpp"

#include <atomic>
#include <vector>

#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "post_common.hpp"

namespace ks::render {

namespace {

std::atomic<std::uint32_t> g_ao_draws{0};

}  // namespace

gpu::ShaderModuleDescriptor ao_depth_source() {
    const std::string vs = post::glsl({shaders::frame_block_glsl(), R"(
layout(location = 0) in vec3 position;
layout(location = 3) in vec4 m0;
layout(location = 4) in vec4 m1;
layout(location = 5) in vec4 m2;
layout(location = 6) in vec4 m3;
void main() { gl_Position = frame.view_proj * mat4(m0, m1, m2, m3) * vec4(position, 1.0); }
)"});
    return {"ks-render ao depth shader", {{"vs_depth", gpu::ShaderStage::Vertex, vs}}};
}

gpu::ShaderModuleDescriptor ao_source() {
    const std::string fs = post::glsl({R"(
#extension GL_EXT_samplerless_texture_functions : require
layout(set = 0, binding = 0) uniform texture2D t_depth;
layout(set = 0, binding = 1, std140) uniform AoParams {
    mat4 inv_view;
    vec4 eye;
    vec4 lens;
    vec4 sizes;
    vec4 shape;
} ao;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;

float load_depth(ivec2 p) {
    return texelFetch(t_depth, clamp(p, ivec2(0), ivec2(ao.sizes.xy) - 1), 0).r;
}
float view_distance(float d) {
    return ao.lens.x * ao.lens.y / max(ao.lens.y - d * (ao.lens.y - ao.lens.x), 1e-6);
}
vec3 world_at(vec2 uv) {
    float z = view_distance(load_depth(ivec2(uv * ao.sizes.xy)));
    vec2 ndc = vec2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
    float focal = max(ao.lens.z, 1e-6);
    vec3 view = vec3(ndc.x * z * ao.lens.w / focal, ndc.y * z / focal, z);
    return (ao.inv_view * vec4(view, 1.0)).xyz;
}
void main() {
    vec2 clip = gl_FragCoord.xy;
    vec2 image = ao.sizes.zw;
    vec2 uv = clip / image;
    vec3 p = world_at(uv);
    vec2 s = 1.0 / ao.sizes.xy;
    vec3 pr = world_at(uv + vec2(s.x, 0.0));
    vec3 pl = world_at(uv - vec2(s.x, 0.0));
    vec3 pu = world_at(uv - vec2(0.0, s.y));
    vec3 pd = world_at(uv + vec2(0.0, s.y));
    vec3 dx = length(p - pr) > length(p - pl) ? p - pl : pr - p;
    vec3 dy = length(p - pu) > length(p - pd) ? p - pd : pu - p;
    vec3 n = cross(dx, dy);
    if (length(n) < 1e-9) { colour = vec4(1.0); return; }
    n = normalize(n);
    if (dot(n, ao.eye.xyz - p) < 0.0) n = -n;
    float distance = view_distance(load_depth(ivec2(clip * ao.sizes.xy / image)));
    float noise = fract(52.9829189 * fract(dot(clip, vec2(0.06711056, 0.00583715))));
    float radius_px = ao.shape.x * 1080.0;
    float radius = radius_px * 2.0 * distance / max(ao.lens.z * 1080.0, 1e-4);
    float occ = 0.0;
    for (int i = 0; i < 12; ++i) {
        float t = (float(i) + 0.5) / 12.0;
        float angle = noise * 6.2831853 + float(i) * 2.3999632;
        vec2 offset = vec2(cos(angle), sin(angle)) * t * radius_px / image;
        vec3 v = world_at(uv + offset) - p;
        float d2 = dot(v, v);
        float falloff = clamp(1.0 - d2 / (radius * radius), 0.0, 1.0);
        if (falloff <= 0.0) continue;
        vec3 dir = v / sqrt(max(d2, 1e-8));
        occ += max(0.0, dot(n, dir) - ao.shape.z) * falloff * falloff;
    }
    float open = clamp(1.0 - occ * ao.shape.y / 6.0, 0.0, 1.0);
    colour = vec4(open);
}
)"});
    return {"ks-render ao shader",
            {{"vs_full", gpu::ShaderStage::Vertex, shaders::fullscreen_vertex()},
             {"fs_ao", gpu::ShaderStage::Fragment, fs}}};
}

void publish_ao_draws(std::uint32_t draws) {
    g_ao_draws.store(draws, std::memory_order_relaxed);
}

std::uint32_t ao_draws() {
    return g_ao_draws.load(std::memory_order_relaxed);
}

AoParams ao_params(Vec4 lens, Vec3 eye, Vec3 target, Vec3 up, std::uint32_t depth_width,
                   std::uint32_t depth_height) {
    const Vec3 f = normalise_or(target - eye, {0, 0, 1});
    const Vec3 s = normalise_or(cross(up, f), {1, 0, 0});
    const Vec3 u = cross(f, s);
    AoParams p;
    p.inv_view = {s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, f[0], f[1], f[2], 0, eye[0], eye[1], eye[2], 1};
    p.eye = {eye[0], eye[1], eye[2], 1};
    p.lens = lens;
    p.sizes = {static_cast<float>(depth_width), static_cast<float>(depth_height), float(kAoWidth),
               float(kAoHeight)};
    return p;
}

AoPass::AoPass(const gpu::Device& device, const gpu::Queue& queue, const gpu::BindGroupLayout& frame_layout,
               const gpu::ShaderModule& depth_module, const gpu::ShaderModule& module) {
    params_ = device.create_buffer({"ks-render ao params", 128, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    gpu::SamplerDescriptor s;
    s.label = "ks-render ao sampler";
    s.mag = s.min = gpu::FilterMode::Linear;
    sampler = device.create_sampler(s);
    {
        gpu::RenderPipelineDescriptor d;
        d.label = "ks-render ao depth prepass";
        d.layout = device.create_pipeline_layout({"ks-render ao depth layout", {frame_layout}});
        d.vertex_module = depth_module;
        d.vertex_entry = "vs_depth";
        gpu::VertexBufferLayout positions{32, gpu::StepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}};
        gpu::VertexBufferLayout instances{80, gpu::StepMode::Instance, {}};
        for (std::uint32_t i = 0; i < 4; ++i) instances.attributes.push_back({gpu::VertexFormat::Float32x4, 16u * i, 3 + i});
        d.buffers = {positions, instances};
        d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Less};
        prepass = device.create_render_pipeline(d);
    }
    layout_ = device.create_bind_group_layout(
        {"ks-render ao layout",
         {{0, gpu::stage::Fragment, gpu::TextureBinding{gpu::SampleType::Depth, gpu::ViewDimension::D2, false}},
          {1, gpu::stage::Fragment, gpu::UniformBinding{false, 128}}}});
    compute_ = post::fullscreen_pipeline(device, "ks-render ao compute", {layout_}, module, "fs_ao",
                                         gpu::TextureFormat::R8Unorm);
    // Copyable so that the openness can be read back; white until the first occlusion pass.
    result = device.create_texture({"ks-render ao result",
                                    {kAoWidth, kAoHeight, 1},
                                    1,
                                    1,
                                    gpu::TextureDimension::D2,
                                    gpu::TextureFormat::R8Unorm,
                                    gpu::texture_usage::TextureBinding | gpu::texture_usage::RenderAttachment |
                                        gpu::texture_usage::CopySrc | gpu::texture_usage::CopyDst});
    const std::vector<std::uint8_t> white(std::size_t{kAoWidth} * kAoHeight, 255);
    queue.write_texture({result}, white, {0, kAoWidth, 0}, {kAoWidth, kAoHeight, 1});
    result_view = result.create_view();
}

std::optional<std::pair<gpu::Texture, gpu::TextureView>> AoPass::depth_target(const gpu::Device& device,
                                                                               std::uint32_t width,
                                                                               std::uint32_t height) {
    std::lock_guard lock(mutex_);
    const std::uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
    if (!depth_ || depth_->first.size().width != w || depth_->first.size().height != h) {
        gpu::Texture t = device.create_texture({"ks-render ao depth",
                                                {w, h, 1},
                                                1,
                                                1,
                                                gpu::TextureDimension::D2,
                                                gpu::TextureFormat::Depth32Float,
                                                gpu::texture_usage::TextureBinding |
                                                    gpu::texture_usage::RenderAttachment});
        depth_ = std::make_pair(t, t.create_view());  // the old target goes after its last frame
    }
    return depth_;
}

void AoPass::encode(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                    const gpu::TextureView& depth, Vec4 lens, Vec3 eye, Vec3 target, Vec3 up,
                    std::uint32_t depth_width, std::uint32_t depth_height) {
    const AoParams p = ao_params(lens, eye, target, up, depth_width, depth_height);
    queue.write_buffer(params_, 0, {reinterpret_cast<const std::uint8_t*>(&p), sizeof p});
    const gpu::BindGroup group = device.create_bind_group(
        {"ks-render ao bind", layout_, {{0, depth}, {1, gpu::BufferBinding{params_, 0, 0}}}});
    gpu::RenderPass pass = post::begin_fullscreen(encoder, "ks-render ao compute", result_view, gpu::Colour{1, 1, 1, 1});
    pass.set_pipeline(compute_);
    pass.set_bind_group(0, group);
    pass.draw(3);
}

}  // namespace ks::render
