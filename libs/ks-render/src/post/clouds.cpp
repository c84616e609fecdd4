// The cloud deck's passes: the march over the slab, the bilinear upsample and the composite.
#include "ks/render/post/clouds.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "ks/render/pipelines/shaders.hpp"
#include "post_common.hpp"
#include "switches/switch_text.hpp"

namespace ks::render {

namespace clouds {

CloudMode mode_from_text(std::optional<std::string_view> text) {
    if (!text) return CloudMode::Full;
    std::string word(switch_text::trim(*text));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "0" || word == "off") return CloudMode::Off;
    if (word == "1" || word == "low") return CloudMode::Low;
    return CloudMode::Full;
}

CloudMode mode_from_env() {
    return mode_from_text(switch_text::text("HALVENDOR_CLOUDS"));
}

std::pair<std::uint32_t, std::uint32_t> march_size(std::uint32_t width, std::uint32_t height, std::uint32_t cap,
                                                   CloudMode mode) {
    const std::uint32_t shift = mode == CloudMode::Low ? 2 : mode == CloudMode::Full ? 1 : 0;
    auto side = [&](std::uint32_t v) {
        const std::uint32_t s = std::min(v, std::max(cap, 1u)) >> shift;
        return s <= 16 ? 16u : s;
    };
    return {side(width), std::min(side(height), 65535u)};
}

}  // namespace clouds

gpu::ShaderModuleDescriptor clouds_source() {
    // STAND-IN: the deck's density, altitude and thickness belong to the common shader module of
    // the terrain and water shaders; until it lands, a smooth field of cells inside the slab
    // whose coverage is the frame's `cloud_deck.x`.
    constexpr const char* kDeck = R"(
const float CLOUD_ALTITUDE = 140.0;
const float CLOUD_THICKNESS = 90.0;
float cloud_density(vec3 p) {
    float h = (p.y - CLOUD_ALTITUDE) / CLOUD_THICKNESS;
    if (h < 0.0 || h > 1.0) return 0.0;
    float cells = 0.5 + 0.5 * sin((p.x + frame.drift.x) * 0.031) * cos((p.z + frame.drift.y) * 0.027);
    return max(cells * 4.0 * h * (1.0 - h) - (1.0 - frame.cloud_deck.x) * 0.5, 0.0);
}
)";
    constexpr const char* kInputs = R"(
layout(set = 1, binding = 0, std140) uniform March { vec4 size; vec4 far; } march;
layout(set = 1, binding = 1) uniform texture2D scene_depth;
layout(set = 1, binding = 2) uniform sampler depth_sampler;
layout(set = 1, binding = 3) uniform texture2D march_tex;
layout(set = 1, binding = 4) uniform sampler march_sampler;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
vec3 view_ray(vec2 uv) {
    return normalize(frame.cam_forward.xyz + frame.cam_right.xyz * (2.0 * uv.x - 1.0) * frame.sky_misc.z +
                     frame.cam_up.xyz * (1.0 - 2.0 * uv.y) * frame.sky_misc.w);
}
vec2 slab_range(vec3 eye, vec3 dir, float limit) {
    float top = CLOUD_ALTITUDE + CLOUD_THICKNESS;
    if (abs(dir.y) < 1e-4) {
        if (eye.y >= CLOUD_ALTITUDE && eye.y <= top) return vec2(0.0, limit);
        return vec2(0.0, -1.0);
    }
    float ta = (CLOUD_ALTITUDE - eye.y) / dir.y;
    float tb = (top - eye.y) / dir.y;
    float enter = min(ta, tb), leave = max(ta, tb);
    if (leave <= 0.0) return vec2(0.0, -1.0);
    return vec2(max(enter, 0.0), min(leave, limit));
}
)";
    const std::string march = post::glsl({shaders::frame_block_glsl(), kDeck, kInputs, R"(
void main() {
    if (march.size.w < 0.5 || frame.cloud_moon.w < 0.5) { colour = vec4(0.0, 0.0, 0.0, 1.0); return; }
    vec3 dir = view_ray(v_uv);
    vec3 eye = frame.eye.xyz;
    vec3 sun = normalize(frame.sun_dir.xyz);
    vec2 slab = slab_range(eye, dir, 1e9);
    float fade = 1.0 - smoothstep(900.0, 2600.0, slab.x);
    vec2 range = vec2(slab.x, min(slab.y, slab.x + 120.0));
    if (range.y <= range.x || fade <= 0.0) { colour = vec4(0.0, 0.0, 0.0, 1.0); return; }
    float steps = max(trunc(march.size.z), 1.0);
    float dt = (range.y - range.x) / steps;
    float cosine = dot(dir, sun);
    float phase = 0.16 + 0.62 * pow(max(cosine, 0.0), 8.0) + 0.30 * (0.5 - 0.5 * cosine);
    float toward = clamp(0.5 * cosine + 0.5, 0.0, 1.0);
    vec3 base = mix(frame.cloud_moon.rgb, frame.cloud_sun.rgb, toward);
    float sun_up = smoothstep(-0.05, 0.25, sun.y);
    vec2 px = floor(v_uv * march.size.xy);
    float jitter = fract(sin(dot(px, vec2(12.9898, 78.233))) * 43758.5453);
    float trans = 1.0;
    vec3 light = vec3(0.0);
    for (int i = 0; i < int(steps); ++i) {
        if (trans < 0.02) break;
        float t = range.x + (float(i) + jitter) * dt;
        vec3 p = eye + dir * t;
        float d = cloud_density(p);
        if (d <= 0.001) continue;
        float reach = CLOUD_THICKNESS * 0.9 / max(sun.y, 0.25);
        float step = reach / 3.0;
        float depth = 0.0;
        for (int k = 0; k < 3; ++k) depth += cloud_density(p + sun * (float(k) + 0.5) * step) * step;
        float lit = exp(-depth * 0.09 * 1.6);
        vec3 shade = base * (0.28 + 0.90 * lit) + base * (phase - 0.16) * lit * 0.5 * sun_up;
        float a = 1.0 - exp(-d * 0.09 * dt);
        light += trans * a * shade;
        trans *= 1.0 - a;
    }
    colour = vec4(light * fade, 1.0 - (1.0 - trans) * fade);
}
)"});
    const std::string upsample = post::glsl({shaders::frame_block_glsl(), kDeck, kInputs, R"(
void main() {
    if (march.size.w < 0.5) { colour = vec4(0.0, 0.0, 0.0, 1.0); return; }
    colour = textureLod(sampler2D(march_tex, march_sampler), v_uv, 0.0);
}
)"});
    const std::string composite = post::glsl({shaders::frame_block_glsl(), kDeck, kInputs, R"(
void main() {
    if (march.size.w < 0.5) { colour = vec4(0.0); return; }
    vec4 deck = textureLod(sampler2D(march_tex, march_sampler), v_uv, 0.0);
    float opacity = 1.0 - deck.a;
    if (march.far.y > 0.5) {
        float here = textureLod(sampler2D(scene_depth, depth_sampler), v_uv, 0.0).r;
        if (here <= 0.0 || here >= 0.999 * march.far.x) here = 1e9;
        vec2 r = slab_range(frame.eye.xyz, view_ray(v_uv), max(here, CLOUD_ALTITUDE + CLOUD_THICKNESS + 1.0));
        colour = vec4(opacity, clamp(here / 3000.0, 0.0, 1.0), clamp(r.x / 3000.0, 0.0, 1.0), 1.0);
        return;
    }
    colour = vec4(deck.rgb, opacity);
}
)"});
    return {"ks-render clouds shader",
            {{"vs_full", gpu::ShaderStage::Vertex, shaders::fullscreen_vertex()},
             {"fs_clouds", gpu::ShaderStage::Fragment, march},
             {"fs_clouds_upsample", gpu::ShaderStage::Fragment, upsample},
             {"fs_clouds_composite", gpu::ShaderStage::Fragment, composite}}};
}

CloudPass::CloudPass(const gpu::Device& device, const gpu::BindGroupLayout& frame_layout,
                     const gpu::ShaderModule& module, gpu::TextureFormat scene_format, std::uint32_t scene_samples,
                     std::uint32_t width, std::uint32_t height, std::uint32_t max_texture_side, CloudMode cloud_mode)
    : mode(cloud_mode), max_side(std::max(max_texture_side, 1u)) {
    using gpu::texture_usage::CopySrc;
    using gpu::texture_usage::RenderAttachment;
    using gpu::texture_usage::TextureBinding;
    auto raise = [](std::uint32_t v) { return v <= 16 ? 16u : v; };
    const std::uint32_t cw = raise(std::min(width, max_side)), ch = raise(std::min(height, max_side));
    const std::uint32_t shift = mode == CloudMode::Low ? 2 : mode == CloudMode::Full ? 1 : 0;
    const std::uint32_t mw = raise(cw >> shift), mh = raise(ch >> shift);
    const auto f16 = gpu::TextureFormat::Rgba16Float;
    // Copyable, so that the march can be checked against its formulas.
    march_image = device.create_texture({"ks-render clouds march", {mw, mh, 1}, 1, 1, gpu::TextureDimension::D2, f16,
                                         TextureBinding | RenderAttachment | CopySrc});
    cloud_image = device.create_texture({"ks-render clouds", {cw, ch, 1}, 1, 1, gpu::TextureDimension::D2, f16,
                                         TextureBinding | RenderAttachment | CopySrc});
    placeholder = device.create_texture({"ks-render clouds placeholder", {1, 1, 1}, 1, 1, gpu::TextureDimension::D2,
                                         f16, TextureBinding | RenderAttachment});
    march_view_ = march_image.create_view();
    cloud_view_ = cloud_image.create_view();
    placeholder_view_ = placeholder.create_view();
    const auto [fw, fh] = clouds::march_size(width, height, max_side, mode);
    march_word = fw << 16 | (fh & 0xFFFF);

    using gpu::stage::Fragment;
    const gpu::BindGroupLayoutDescriptor entries{
        "ks-render clouds layout",
        {{0, Fragment, gpu::UniformBinding{false, 32}},
         {1, Fragment, gpu::TextureBinding{gpu::SampleType::UnfilterableFloat, gpu::ViewDimension::D2, false}},
         {2, Fragment, gpu::SamplerBinding::NonFiltering},
         {3, Fragment, gpu::TextureBinding{gpu::SampleType::Float, gpu::ViewDimension::D2, false}},
         {4, Fragment, gpu::SamplerBinding::Filtering}}};
    layout_ = device.create_bind_group_layout(entries);
    march_layout_ = device.create_bind_group_layout(entries);
    uniform_ = device.create_buffer(
        {"ks-render clouds march uniform", 32, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    colour_sampler_ = post::linear_clamp_sampler(device, "ks-render clouds sampler");
    gpu::SamplerDescriptor depth;
    depth.label = "ks-render clouds depth sampler";
    depth_sampler_ = device.create_sampler(depth);
    march_ = post::fullscreen_pipeline(device, "ks-render clouds march pipeline", {frame_layout, march_layout_}, module,
                                       "fs_clouds", f16, gpu::kReplace);
    upsample_ = post::fullscreen_pipeline(device, "ks-render clouds upsample pipeline", {frame_layout, layout_},
                                          module, "fs_clouds_upsample", f16, gpu::kReplace);
    gpu::BlendState over;
    over.colour = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    over.alpha = over.colour;
    composite_ = post::fullscreen_pipeline(
        device, "ks-render clouds composite pipeline", {frame_layout, layout_}, module, "fs_clouds_composite",
        scene_format, over, gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always},
        scene_samples);
}

void CloudPass::fit_to_frame(std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = clouds::march_size(width, height, max_side, mode);
    march_word = w << 16 | (h & 0xFFFF);
}

MarchParams CloudPass::march_params(float deck_w, float far, float debug) const {
    MarchParams p;
    const float steps = mode == CloudMode::Off ? 0.0f : mode == CloudMode::Low ? 16.0f : 24.0f;
    p.size = {static_cast<float>(march_word >> 16), static_cast<float>(march_word & 0xFFFF), steps,
              mode != CloudMode::Off && deck_w > 0.5f ? 1.0f : 0.0f};
    p.far = {far, debug, 0, 0};
    return p;
}

void CloudPass::write_march(const gpu::Queue& queue, const MarchParams& params) const {
    queue.write_buffer(uniform_, 0, {reinterpret_cast<const std::uint8_t*>(&params), sizeof params});
}

void CloudPass::encode_march(const gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::BindGroup& frame,
                             const gpu::TextureView& scene_depth) const {
    if (mode == CloudMode::Off) return;
    auto group = [&](const char* label, const gpu::BindGroupLayout& layout, const gpu::TextureView& source) {
        return device.create_bind_group({label,
                                         layout,
                                         {{0, gpu::BufferBinding{uniform_, 0, 0}},
                                          {1, scene_depth},
                                          {2, depth_sampler_},
                                          {3, source},
                                          {4, colour_sampler_}}});
    };
    {
        gpu::RenderPass pass = post::begin_fullscreen(encoder, "ks-render clouds march", march_view_, gpu::Colour{0, 0, 0, 0});
        pass.set_pipeline(march_);
        pass.set_bind_group(0, frame);
        pass.set_bind_group(1, group("ks-render clouds march", march_layout_, placeholder_view_));
        pass.draw(3);
    }
    gpu::RenderPass pass = post::begin_fullscreen(encoder, "ks-render clouds upsample", cloud_view_, gpu::Colour{0, 0, 0, 0});
    pass.set_pipeline(upsample_);
    pass.set_bind_group(0, frame);
    pass.set_bind_group(1, group("ks-render clouds upsample", layout_, march_view_));
    pass.draw(3);
}

void CloudPass::encode_composite(const gpu::Device& device, gpu::RenderPass& pass,
                                 const gpu::TextureView& scene_depth) const {
    if (mode == CloudMode::Off) return;
    const gpu::BindGroup group = device.create_bind_group({"ks-render clouds composite",
                                                           layout_,
                                                           {{0, gpu::BufferBinding{uniform_, 0, 0}},
                                                            {1, scene_depth},
                                                            {2, depth_sampler_},
                                                            {3, cloud_view_},
                                                            {4, colour_sampler_}}});
    pass.set_pipeline(composite_);
    pass.set_bind_group(1, group);
    pass.draw(3);
}

}  // namespace ks::render
