// The bloom passes: bright extraction at half size, a 9-tap blur along x then y, a 2 x 2 box
// reduction to quarter size blurred the same way, and the additive combine onto the frame.
#include "ks/render/post/bloom.hpp"

#include <cstring>

#include "ks/render/pipelines/shaders.hpp"
#include "post_common.hpp"

namespace ks::render {

namespace {

constexpr const char* kBloomInputs = R"(
layout(set = 0, binding = 0) uniform texture2D t_source;
layout(set = 0, binding = 1) uniform sampler s_bloom;
layout(set = 0, binding = 2, std140) uniform BloomParams { vec4 level; vec4 texel; } params;
layout(set = 0, binding = 3) uniform texture2D t_second;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
vec3 source_at(vec2 uv) { return textureLod(sampler2D(t_source, s_bloom), uv, 0.0).rgb; }
)";

}  // namespace

gpu::ShaderModuleDescriptor bloom_source() {
    const std::string bright = post::glsl({kBloomInputs, R"(
void main() {
    vec3 c = source_at(v_uv);
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    float knee = max(params.level.y, 1e-4);
    float soft = clamp(luma - params.level.x + knee, 0.0, 2.0 * knee);
    float curve = soft * soft / (4.0 * knee + 1e-5);
    float contribution = max(curve, luma - params.level.x) / max(luma, 1e-5);
    colour = vec4(max(c * contribution, vec3(0.0)), 1.0);
}
)"});
    const std::string blur = post::glsl({kBloomInputs, R"(
void main() {
    vec2 step = params.texel.xy;
    vec3 sum = 0.227027 * source_at(v_uv)
             + 0.1945946 * (source_at(v_uv + step) + source_at(v_uv - step))
             + 0.1216216 * (source_at(v_uv + 2.0 * step) + source_at(v_uv - 2.0 * step))
             + 0.054054 * (source_at(v_uv + 3.0 * step) + source_at(v_uv - 3.0 * step))
             + 0.016216 * (source_at(v_uv + 4.0 * step) + source_at(v_uv - 4.0 * step));
    colour = vec4(max(sum, vec3(0.0)), 1.0);
}
)"});
    const std::string down = post::glsl({kBloomInputs, R"(
void main() {
    vec2 step = params.texel.xy * 0.5;
    vec3 sum = source_at(v_uv + vec2(step.x, step.y)) + source_at(v_uv + vec2(-step.x, step.y))
             + source_at(v_uv + vec2(step.x, -step.y)) + source_at(v_uv + vec2(-step.x, -step.y));
    colour = vec4(sum * 0.25, 1.0);
}
)"});
    const std::string combine = post::glsl({kBloomInputs, R"(
void main() {
    vec3 quarter = textureLod(sampler2D(t_second, s_bloom), v_uv, 0.0).rgb;
    colour = vec4((source_at(v_uv) + 0.9 * quarter) * params.level.z, 1.0);
}
)"});
    return {"ks-render bloom shader",
            {{"vs_full", gpu::ShaderStage::Vertex, shaders::fullscreen_vertex()},
             {"fs_bright", gpu::ShaderStage::Fragment, bright},
             {"fs_blur", gpu::ShaderStage::Fragment, blur},
             {"fs_down", gpu::ShaderStage::Fragment, down},
             {"fs_combine", gpu::ShaderStage::Fragment, combine}}};
}

BloomPass::BloomPass(const gpu::Device& device, const gpu::ShaderModule& module) {
    using gpu::stage::Fragment;
    const gpu::TextureBinding filterable{gpu::SampleType::Float, gpu::ViewDimension::D2, false};
    layout_ = device.create_bind_group_layout({"ks-render bloom layout",
                                               {{0, Fragment, filterable},
                                                {1, Fragment, gpu::SamplerBinding::Filtering},
                                                {2, Fragment, gpu::UniformBinding{false, 32}},
                                                {3, Fragment, filterable}}});
    const auto f16 = gpu::TextureFormat::Rgba16Float;
    bright_ = post::fullscreen_pipeline(device, "ks-render bloom bright", {layout_}, module, "fs_bright", f16);
    blur_ = post::fullscreen_pipeline(device, "ks-render bloom blur", {layout_}, module, "fs_blur", f16);
    down_ = post::fullscreen_pipeline(device, "ks-render bloom down", {layout_}, module, "fs_down", f16);
    gpu::BlendState add;
    add.colour = {gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add};
    add.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add};
    combine_ = post::fullscreen_pipeline(device, "ks-render bloom combine", {layout_}, module, "fs_combine", f16, add);
    sampler_ = post::linear_clamp_sampler(device, "ks-render bloom sampler");
    none_ = device.create_texture(
        {"ks-render bloom none", {1, 1, 1}, 1, 1, gpu::TextureDimension::D2, f16, gpu::texture_usage::TextureBinding});
    none_view_ = none_.create_view();
}

BloomPass::Sizes BloomPass::sizes() const {
    std::lock_guard lock(mutex_);
    Sizes s;
    s.made = made_;
    if (targets_) {
        s.half_width = targets_->textures[0].size().width;
        s.half_height = targets_->textures[0].size().height;
        s.quarter_width = targets_->textures[2].size().width;
        s.quarter_height = targets_->textures[2].size().height;
    }
    return s;
}

void BloomPass::encode(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                       const gpu::TextureView& colour, std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(mutex_);
    if (!targets_ || targets_->width != width || targets_->height != height) {
        Targets t;
        t.width = width;
        t.height = height;
        const std::uint32_t hw = std::max(width / 2, 1u), hh = std::max(height / 2, 1u);
        const std::uint32_t qw = std::max(width / 4, 1u), qh = std::max(height / 4, 1u);
        const char* labels[4] = {"ks-render bloom half a", "ks-render bloom half b", "ks-render bloom quarter a",
                                 "ks-render bloom quarter b"};
        for (int i = 0; i < 4; ++i) {
            const bool half = i < 2;
            t.textures[i] = device.create_texture(
                {labels[i],
                 {half ? hw : qw, half ? hh : qh, 1},
                 1,
                 1,
                 gpu::TextureDimension::D2,
                 gpu::TextureFormat::Rgba16Float,
                 gpu::texture_usage::TextureBinding | gpu::texture_usage::RenderAttachment});
            t.views[i] = t.textures[i].create_view();
        }
        const std::array<std::array<float, 2>, 5> texels{{{1.0f / hw, 1.0f / hh},
                                                          {1.0f / hw, 0},
                                                          {0, 1.0f / hh},
                                                          {1.0f / qw, 0},
                                                          {0, 1.0f / qh}}};
        for (std::size_t i = 0; i < 5; ++i) {
            t.params[i] = device.create_buffer(
                {"ks-render bloom params", 32, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
            BloomParams p;
            p.texel = {texels[i][0], texels[i][1], 0, 0};
            queue.write_buffer(t.params[i], 0, {reinterpret_cast<const std::uint8_t*>(&p), sizeof p});
        }
        targets_ = std::move(t);  // the old targets go once the frames that used them finished
        ++made_;
    }
    const Targets& t = *targets_;
    struct Step {
        const char* label;
        const gpu::RenderPipeline* pipeline;
        const gpu::TextureView* source;
        std::size_t params;
        const gpu::TextureView* second;
        const gpu::TextureView* target;
    };
    const Step steps[] = {
        {"ks-render bloom bright pass", &bright_, &colour, 0, &none_view_, &t.views[0]},
        {"ks-render bloom blur x", &blur_, &t.views[0], 1, &none_view_, &t.views[1]},
        {"ks-render bloom blur y", &blur_, &t.views[1], 2, &none_view_, &t.views[0]},
        {"ks-render bloom down", &down_, &t.views[0], 0, &none_view_, &t.views[2]},
        {"ks-render bloom quarter blur x", &blur_, &t.views[2], 3, &none_view_, &t.views[3]},
        {"ks-render bloom quarter blur y", &blur_, &t.views[3], 4, &none_view_, &t.views[2]},
        {"ks-render bloom combine", &combine_, &t.views[0], 0, &t.views[2], &colour},
    };
    for (const Step& step : steps) {
        const gpu::BindGroup group = device.create_bind_group({"ks-render bloom bind",
                                                               layout_,
                                                               {{0, *step.source},
                                                                {1, sampler_},
                                                                {2, gpu::BufferBinding{t.params[step.params], 0, 0}},
                                                                {3, *step.second}}});
        const bool combine = step.pipeline == &combine_;
        gpu::RenderPass pass = post::begin_fullscreen(
            encoder, step.label, *step.target, combine ? std::nullopt : std::optional<gpu::Colour>(gpu::Colour{0, 0, 0, 0}));
        pass.set_pipeline(*step.pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
}

}  // namespace ks::render
