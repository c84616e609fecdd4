// Building a pipeline set: the three shader modules, the five bind group layouts, three pipeline
// layouts, the 44 material pipelines (on scoped workers, chunks of ceil(44 / n) keys joined back
// in key order) and the five set pipelines, each with the fixed-function state of its row in
// the catalogue.
#include <algorithm>
#include <exception>
#include <thread>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/gpu/context.hpp"
#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/post/ao.hpp"
#include "ks/render/post/bloom.hpp"
#include "ks/render/post/clouds.hpp"
#include "ks/render/post/precipitation.hpp"
#include "ks/render/post/godrays.hpp"

namespace ks::render {

using gpu::BindGroupLayoutEntry;
using gpu::BlendFactor;
using gpu::SampleType;
using gpu::ViewDimension;
namespace stage = gpu::stage;

std::array<MaterialPipelineKey, kMaterialPipelines> material_pipeline_keys() {
    std::array<MaterialPipelineKey, kMaterialPipelines> keys{};
    std::size_t i = 0;
    for (bool single : {false, true}) {
        for (std::uint8_t kind = 0; kind < 10; ++kind) {
            keys[i++] = {1.0, false, single, kind, false};
            keys[i++] = {1.0, true, single, kind, false};
        }
        keys[i++] = {2.0, true, single, 0, false};
    }
    keys[i++] = {0.0, true, false, 0, true};
    keys[i++] = {0.0, true, true, 0, true};
    return keys;
}

gpu::VertexBufferLayout vertex_layout() {
    return {32,
            gpu::StepMode::Vertex,
            {{gpu::VertexFormat::Float32x3, 0, 0},
             {gpu::VertexFormat::Float32x3, 12, 1},
             {gpu::VertexFormat::Float32x2, 24, 2}}};
}

gpu::VertexBufferLayout instance_layout() {
    gpu::VertexBufferLayout l{80, gpu::StepMode::Instance, {}};
    for (std::uint32_t i = 0; i < 5; ++i)
        l.attributes.push_back({gpu::VertexFormat::Float32x4, 16u * i, 3 + i});
    return l;
}

gpu::BlendState blend_for_kind(std::uint8_t kind) {
    using F = BlendFactor;
    static constexpr std::pair<F, F> kColour[10] = {{F::One, F::Zero},
                                                    {F::SrcAlpha, F::One},
                                                    {F::SrcAlpha, F::OneMinusSrcAlpha},
                                                    {F::Dst, F::One},
                                                    {F::Zero, F::OneMinusSrc},
                                                    {F::Dst, F::OneMinusSrcAlpha},
                                                    {F::One, F::OneMinusSrcAlpha},
                                                    {F::One, F::One},
                                                    {F::Dst, F::Src},
                                                    {F::Dst, F::Zero}};
    const auto [src, dst] = kColour[std::min<std::uint8_t>(kind, 9)];
    gpu::BlendState b;
    b.colour = {src, dst, gpu::BlendOperation::Add};
    b.alpha = {F::One, kind == 0 ? F::Zero : F::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    return b;
}

namespace {

BindGroupLayoutEntry tex(std::uint32_t binding, SampleType type = SampleType::Float,
                         ViewDimension dim = ViewDimension::D2) {
    return {binding, stage::Fragment, gpu::TextureBinding{type, dim, false}};
}
BindGroupLayoutEntry smp(std::uint32_t binding, gpu::SamplerBinding kind = gpu::SamplerBinding::Filtering) {
    return {binding, stage::Fragment, kind};
}
BindGroupLayoutEntry uni(std::uint32_t binding, std::uint64_t min_size,
                         std::uint32_t vis = stage::Vertex | stage::Fragment) {
    return {binding, vis, gpu::UniformBinding{false, min_size}};
}

// What the 44 material pipelines share.
struct MaterialContext {
    gpu::Device device;
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;
    gpu::TextureFormat target;
    std::uint32_t samples;
};

gpu::RenderPipeline build_material_pipeline(const MaterialContext& c, const MaterialPipelineKey& k) {
    gpu::RenderPipelineDescriptor d;
    d.label = "ks-render pipeline";
    d.layout = c.layout;
    d.vertex_module = c.module;
    d.vertex_entry = "vs_main";
    d.buffers = {vertex_layout(), instance_layout()};
    gpu::ColourTarget target{c.target, blend_for_kind(k.blend), 0xF};
    if (k.fade) {
        target.blend = gpu::BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
                                       {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha}};
        d.constants.emplace_back("blend_fade", 1.0);
    } else if (k.blend == 0 && c.samples >= 2) {
        d.multisample.alpha_to_coverage = true;
        d.constants.emplace_back("a2c", k.a2c);
    }
    d.fragment = gpu::FragmentState{c.module, "fs_main", {target}};
    if (k.single_sided) d.primitive = {gpu::FrontFace::Cw, gpu::CullMode::Back};
    d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, k.depth_write,
                                             gpu::CompareFunction::LessEqual};
    d.multisample.count = c.samples;
    return c.device.create_render_pipeline(d);
}

std::vector<gpu::RenderPipeline> build_material_pipelines(const MaterialContext& c) {
    const auto keys = material_pipeline_keys();
    std::vector<gpu::RenderPipeline> out(keys.size());
    const std::uint32_t n = gpu::pipeline_thread_count();
    if (n < 2) {
        for (std::size_t i = 0; i < keys.size(); ++i) out[i] = build_material_pipeline(c, keys[i]);
        return out;
    }
    const std::size_t chunk = (keys.size() + n - 1) / n;
    std::vector<std::exception_ptr> errors(n);
    {
        std::vector<std::jthread> workers;
        for (std::uint32_t w = 0; w < n; ++w) {
            const std::size_t first = w * chunk;
            if (first >= keys.size()) break;
            const std::size_t last = std::min(keys.size(), first + chunk);
            workers.emplace_back([&, w, first, last] {
                try {
                    for (std::size_t i = first; i < last; ++i) out[i] = build_material_pipeline(c, keys[i]);
                } catch (...) {
                    errors[w] = std::current_exception();
                }
            });
        }
    }
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return out;
}

gpu::RenderPipeline set_pipeline(const gpu::Device& device, const std::string& label,
                                 const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                 const std::string& vs, const std::string& fs,
                                 std::optional<gpu::TextureFormat> colour,
                                 std::optional<gpu::BlendState> blend, gpu::DepthStencilState depth,
                                 std::uint32_t samples, gpu::PrimitiveState primitive = {}) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.layout = layout;
    d.vertex_module = module;
    d.vertex_entry = vs;
    d.buffers = {vertex_layout(), instance_layout()};
    d.fragment = gpu::FragmentState{module, fs, {}};
    if (colour) d.fragment->targets.push_back({*colour, blend, 0xF});
    d.primitive = primitive;
    d.depth_stencil = depth;
    d.multisample.count = samples;
    return device.create_render_pipeline(d);
}

}  // namespace

std::shared_ptr<const PipelineSet> build_pipeline_set(const gpu::Device& device, gpu::TextureFormat target,
                                                      std::uint32_t samples) {
    auto set = std::make_shared<PipelineSet>();
    // 1. Shader modules.
    const float tone = game::tuning::value(game::tuning::render::tone_saturation);
    const float gain = game::tuning::value(game::tuning::render::shadow_gain);
    set->main_shader = device.create_shader_module(shaders::main_source(tone, gain));
    const gpu::ShaderModule terrain_shader = device.create_shader_module(shaders::terrain_source());
    set->sky_shader = device.create_shader_module(shaders::sky_source());
    set->ao_depth_shader = device.create_shader_module(ao_depth_source());
    set->ao_shader = device.create_shader_module(ao_source());
    set->bloom_shader = device.create_shader_module(bloom_source());
    set->godray_shader = device.create_shader_module(godray_source());
    set->clouds_shader = device.create_shader_module(clouds_source());
    set->precipitation_shader = device.create_shader_module(precipitation::shader_source());
    // 2. Layouts.
    set->frame_layout = device.create_bind_group_layout({"ks-render frame layout", {uni(0, 2800)}});
    set->material_layout = device.create_bind_group_layout(
        {"ks-render material layout", {tex(0), smp(1), uni(2, 112), tex(3), tex(4), tex(5), smp(6)}});
    set->water_material_layout =
        device.create_bind_group_layout({"ks-render water material layout", {tex(0), smp(1), uni(2, 112)}});
    set->shadow_layout = device.create_bind_group_layout(
        {"ks-render shadow layout",
         {tex(0, SampleType::Depth), smp(1, gpu::SamplerBinding::Comparison),
          tex(2, SampleType::Float, ViewDimension::Cube), smp(3), tex(4), smp(5), uni(6, 0)}});
    set->terrain_layout = device.create_bind_group_layout(
        {"ks-render terrain layout",
         {tex(0, SampleType::Float, ViewDimension::D2Array), smp(1), tex(2, SampleType::Uint),
          tex(3, SampleType::UnfilterableFloat), tex(4), smp(5),
          tex(6, SampleType::Float, ViewDimension::D2Array), tex(7), tex(8, SampleType::Uint),
          tex(9, SampleType::Uint), tex(10, SampleType::Uint),
          tex(11, SampleType::Float, ViewDimension::D2Array)}});
    // 3. Pipeline layouts.
    const auto layout = device.create_pipeline_layout(
        {"ks-render pipeline layout", {set->frame_layout, set->material_layout, set->shadow_layout}});
    const auto terrain_layout = device.create_pipeline_layout(
        {"ks-render terrain pipeline layout", {set->frame_layout, set->terrain_layout, set->shadow_layout}});
    const auto shadow_layout = device.create_pipeline_layout(
        {"ks-render shadow pipeline layout", {set->frame_layout, set->material_layout}});
    // 4. Pipelines.
    set->material_pipelines = build_material_pipelines({device, layout, set->main_shader, target, samples});
    using gpu::CompareFunction;
    using gpu::TextureFormat;
    set->terrain_pipeline = set_pipeline(
        device, "ks-render terrain pipeline", terrain_layout, terrain_shader, "vs_terrain", "fs_terrain",
        target, gpu::kReplace, {TextureFormat::Depth32Float, true, CompareFunction::Less, 1, 0, 0}, samples);
    set->shadow_pipeline =
        set_pipeline(device, "ks-render shadow pipeline", shadow_layout, set->main_shader, "vs_shadow",
                     "fs_shadow", std::nullopt, std::nullopt,
                     {TextureFormat::Depth16Unorm, true, CompareFunction::Less, 0, 2.0f, 0}, 1);
    set->silhouette_pipeline =
        set_pipeline(device, "ks-render silhouette pipeline", shadow_layout, set->main_shader,
                     "vs_silhouette", "fs_silhouette", target,
                     gpu::BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
                                     {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}},
                     {TextureFormat::Depth32Float, false, CompareFunction::Greater}, samples,
                     {gpu::FrontFace::Cw, gpu::CullMode::Back});
    set->reflection_object_pipeline = set_pipeline(
        device, "ks-render reflection object pipeline", layout, set->main_shader, "vs_main", "fs_main",
        target, gpu::kReplace, {TextureFormat::Depth32Float, true, CompareFunction::LessEqual}, 1);
    set->reflection_terrain_pipeline =
        set_pipeline(device, "ks-render reflection terrain pipeline", terrain_layout, terrain_shader,
                     "vs_terrain", "fs_terrain", target, gpu::kReplace,
                     {TextureFormat::Depth32Float, true, CompareFunction::LessEqual}, 1);
    // 5. The terrain module and the pipeline layouts go when this returns.
    return set;
}

SkyPipelines build_sky_pipelines(const gpu::Device& device, const PipelineSet& set,
                                 const gpu::BindGroupLayout& sky_layout, gpu::TextureFormat target,
                                 std::uint32_t samples) {
    const auto layout =
        device.create_pipeline_layout({"ks-render sky pipeline layout", {set.frame_layout, sky_layout}});
    auto make = [&](const char* label, std::uint32_t n) {
        gpu::RenderPipelineDescriptor d;
        d.label = label;
        d.layout = layout;
        d.vertex_module = set.sky_shader;
        d.vertex_entry = "vs_sky";
        d.fragment = gpu::FragmentState{set.sky_shader, "fs_sky", {{target, gpu::kReplace, 0xF}}};
        d.depth_stencil =
            gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always};
        d.multisample.count = n;
        return device.create_render_pipeline(d);
    };
    return {make("ks-render sky pipeline", samples), make("ks-render reflection sky pipeline", 1)};
}

namespace pipelines {

gpu::RenderPipeline fullscreen(const gpu::Device& device, const std::array<gpu::BindGroupLayout, 2>& layouts,
                               const std::string& label, const gpu::ShaderModule& module,
                               const std::string& fragment_entry, gpu::TextureFormat format) {
    const auto layout = device.create_pipeline_layout({label, {layouts[0], layouts[1]}});
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.layout = layout;
    d.vertex_module = module;
    d.vertex_entry = "vs_full";
    d.fragment = gpu::FragmentState{module, fragment_entry, {{format, gpu::kReplace, 0xF}}};
    return device.create_render_pipeline(d);
}

}  // namespace pipelines

}  // namespace ks::render
