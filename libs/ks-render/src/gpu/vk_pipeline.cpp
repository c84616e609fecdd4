// Shader modules and render pipelines. GLSL 450 texts are compiled in the process by one shaderc
// compiler kept for the process; the SPIR-V of each text is kept by a hash of (stage, text), so
// a text is compiled once however many devices or modules use it. Overridable constants are the
// texts' `layout(constant_id = N) const TYPE name` declarations, filled as specialisation
// constants when a pipeline names them.
#include <shaderc/shaderc.h>

#include <cstring>
#include <regex>
#include <unordered_map>

#include <fmt/format.h>

#include "ks/render/gpu/context.hpp"
#include "vk.hpp"

namespace ks::render::gpu {

namespace {

struct Compiler {
    std::mutex mutex;
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cache;
    std::uint64_t compiles = 0;
    ~Compiler() { shaderc_compiler_release(compiler); }
};

Compiler& compiler() {
    static Compiler c;
    return c;
}

std::uint64_t text_hash(ShaderStage stage, std::string_view text) {
    std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(stage);
    for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
    return h;
}

VkFormat vertex_format(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32:
            return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float32x2:
            return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float32x3:
            return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::Float32x4:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::Uint32:
            return VK_FORMAT_R32_UINT;
        case VertexFormat::Unorm8x4:
            return VK_FORMAT_R8G8B8A8_UNORM;
    }
    return VK_FORMAT_UNDEFINED;
}

VkBlendFactor blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One:
            return VK_BLEND_FACTOR_ONE;
        case BlendFactor::Src:
            return VK_BLEND_FACTOR_SRC_COLOR;
        case BlendFactor::OneMinusSrc:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst:
            return VK_BLEND_FACTOR_DST_COLOR;
        case BlendFactor::OneMinusDst:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha:
            return VK_BLEND_FACTOR_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp blend_op(BlendOperation op) {
    switch (op) {
        case BlendOperation::Add:
            return VK_BLEND_OP_ADD;
        case BlendOperation::Subtract:
            return VK_BLEND_OP_SUBTRACT;
        case BlendOperation::ReverseSubtract:
            return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOperation::Min:
            return VK_BLEND_OP_MIN;
        case BlendOperation::Max:
            return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

// Specialisation data of one stage: every constant the pipeline names that the entry declares.
struct Specialisation {
    std::vector<VkSpecializationMapEntry> map;
    std::vector<std::uint32_t> data;
    VkSpecializationInfo info{};
    const VkSpecializationInfo* fill(const detail::ModuleEntry& entry,
                                     const std::vector<std::pair<std::string, double>>& values) {
        for (const auto& [name, value] : values) {
            auto it = entry.constants.find(name);
            if (it == entry.constants.end()) continue;
            const auto [id, type] = it->second;
            std::uint32_t word = 0;
            if (type == 'f') {
                const float f = static_cast<float>(value);
                std::memcpy(&word, &f, 4);
            } else if (type == 'b') {
                word = value != 0 ? 1 : 0;
            } else if (type == 'i') {
                const auto i = static_cast<std::int32_t>(value);
                std::memcpy(&word, &i, 4);
            } else {
                word = static_cast<std::uint32_t>(value);
            }
            map.push_back({id, static_cast<std::uint32_t>(data.size() * 4), 4});
            data.push_back(word);
        }
        if (map.empty()) return nullptr;
        info.mapEntryCount = static_cast<std::uint32_t>(map.size());
        info.pMapEntries = map.data();
        info.dataSize = data.size() * 4;
        info.pData = data.data();
        return &info;
    }
};

}  // namespace

Result<std::vector<std::uint32_t>> compile_glsl(const ShaderEntry& entry, const std::string& label) {
    auto& c = compiler();
    const std::uint64_t key = text_hash(entry.stage, entry.glsl);
    std::lock_guard lock(c.mutex);
    if (auto it = c.cache.find(key); it != c.cache.end()) return it->second;
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_3);
    const shaderc_shader_kind kind = entry.stage == ShaderStage::Vertex     ? shaderc_vertex_shader
                                     : entry.stage == ShaderStage::Fragment ? shaderc_fragment_shader
                                                                            : shaderc_compute_shader;
    const std::string name = label + ":" + entry.name;
    shaderc_compilation_result_t result = shaderc_compile_into_spv(
        c.compiler, entry.glsl.data(), entry.glsl.size(), kind, name.c_str(), "main", options);
    shaderc_compile_options_release(options);
    ++c.compiles;
    if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        KsError error(ErrorKind::Internal, fmt::format("compile shader {}", name));
        error = std::move(error).with(shaderc_result_get_error_message(result));
        shaderc_result_release(result);
        return Unexpected(std::move(error));
    }
    std::vector<std::uint32_t> words(shaderc_result_get_length(result) / 4);
    std::memcpy(words.data(), shaderc_result_get_bytes(result), words.size() * 4);
    shaderc_result_release(result);
    c.cache.emplace(key, words);
    return words;
}

// How many GLSL texts the process has compiled (cache misses).
std::uint64_t shader_compiles() {
    auto& c = compiler();
    std::lock_guard lock(c.mutex);
    return c.compiles;
}

namespace detail {

const ModuleEntry* ModuleObj::find(std::string_view name) const {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

ModuleObj::~ModuleObj() {
    auto* d = device.get();
    std::vector<VkShaderModule> modules;
    for (auto& e : entries) modules.push_back(e.module);
    d->bury([d, modules] {
        for (auto m : modules) vkDestroyShaderModule(d->device, m, nullptr);
    });
}

PipelineObj::~PipelineObj() {
    auto* d = device.get();
    d->bury([d, p = pipeline] { vkDestroyPipeline(d->device, p, nullptr); });
}

}  // namespace detail

using namespace detail;

const std::string& ShaderModule::label() const {
    return obj_->label;
}
bool ShaderModule::has_entry(std::string_view name) const {
    return obj_->find(name) != nullptr;
}
const RenderPipelineDescriptor& RenderPipeline::descriptor() const {
    return obj_->descriptor;
}
std::optional<double> RenderPipeline::constant(std::string_view name) const {
    for (const auto& [n, v] : obj_->descriptor.constants)
        if (n == name) return v;
    return std::nullopt;
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<ModuleObj>();
    obj->device = state_;
    obj->label = desc.label;
    static const std::regex constant_re(
        R"(layout\s*\(\s*constant_id\s*=\s*(\d+)\s*\)\s*const\s+(float|bool|int|uint)\s+(\w+))");
    for (const auto& entry : desc.entries) {
        ModuleEntry out;
        out.name = entry.name;
        out.stage = entry.stage;
        for (std::sregex_iterator it(entry.glsl.begin(), entry.glsl.end(), constant_re), end; it != end; ++it)
            out.constants[(*it)[3].str()] = {static_cast<std::uint32_t>(std::stoul((*it)[1].str())),
                                             (*it)[2].str()[0]};
        auto words = compile_glsl(entry, desc.label);
        if (!words) {
            // A shader that does not compile is a GPU validation error of the module.
            if (s.hooks)
                on_uncaptured_error(Fault::Other, words.error().to_string());
            else
                std::fprintf(stderr, "ks-render: GPU error: %s\n", words.error().to_string().c_str());
            obj->entries.push_back(std::move(out));
            continue;
        }
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = words->size() * 4;
        info.pCode = words->data();
        check(s, vkCreateShaderModule(s.device, &info, nullptr, &out.module), "create shader module");
        obj->entries.push_back(std::move(out));
    }
    ++s.shader_modules;
    return ShaderModule{obj};
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<PipelineObj>();
    obj->device = state_;
    obj->descriptor = desc;
    obj->layout = desc.layout.obj_;
    ++s.render_pipelines;

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    Specialisation vs_spec, fs_spec;
    const ModuleEntry* vs = desc.vertex_module ? desc.vertex_module.obj_->find(desc.vertex_entry) : nullptr;
    const ModuleEntry* fs = desc.fragment && desc.fragment->module
                                ? desc.fragment->module.obj_->find(desc.fragment->entry)
                                : nullptr;
    if (!vs || !vs->module || (desc.fragment && (!fs || !fs->module))) {
        check(s, VK_ERROR_UNKNOWN,
              fmt::format("pipeline {}: a shader entry point is missing", desc.label).c_str());
        return RenderPipeline{obj};
    }
    stages.push_back({VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                      VK_SHADER_STAGE_VERTEX_BIT, vs->module, "main", vs_spec.fill(*vs, desc.constants)});
    if (fs)
        stages.push_back({VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                          VK_SHADER_STAGE_FRAGMENT_BIT, fs->module, "main",
                          fs_spec.fill(*fs, desc.constants)});

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (std::uint32_t slot = 0; slot < desc.buffers.size(); ++slot) {
        const auto& b = desc.buffers[slot];
        bindings.push_back(
            {slot, static_cast<std::uint32_t>(b.stride),
             b.step == StepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
        for (const auto& a : b.attributes)
            attributes.push_back(
                {a.location, slot, vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertex.pVertexBindingDescriptions = bindings.data();
    vertex.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    // Passes set a viewport of negative height, so clip space has y up as in WebGPU.
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.primitive.cull == CullMode::Back    ? VK_CULL_MODE_BACK_BIT
                      : desc.primitive.cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                               : VK_CULL_MODE_NONE;
    raster.frontFace = desc.primitive.front_face == FrontFace::Cw ? VK_FRONT_FACE_CLOCKWISE
                                                                  : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    if (desc.depth_stencil &&
        (desc.depth_stencil->bias_constant != 0 || desc.depth_stencil->bias_slope != 0)) {
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = static_cast<float>(desc.depth_stencil->bias_constant);
        raster.depthBiasSlopeFactor = desc.depth_stencil->bias_slope;
        raster.depthBiasClamp = desc.depth_stencil->bias_clamp;
    }
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples =
        static_cast<VkSampleCountFlagBits>(std::max(desc.multisample.count, 1u));
    const VkSampleMask mask = desc.multisample.mask;
    multisample.pSampleMask = &mask;
    multisample.alphaToCoverageEnable = desc.multisample.alpha_to_coverage ? VK_TRUE : VK_FALSE;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    if (desc.depth_stencil) {
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = desc.depth_stencil->depth_write ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = vk_compare(desc.depth_stencil->compare);
        depth.front.compareOp = depth.back.compareOp = VK_COMPARE_OP_ALWAYS;
        depth.front.failOp = depth.front.passOp = depth.front.depthFailOp = VK_STENCIL_OP_KEEP;
        depth.back = depth.front;
    }
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> colour_formats;
    if (desc.fragment)
        for (const auto& t : desc.fragment->targets) {
            VkPipelineColorBlendAttachmentState b{};
            b.colorWriteMask = t.write_mask & 0xF;
            if (t.blend && *t.blend != kReplace) {
                b.blendEnable = VK_TRUE;
                b.srcColorBlendFactor = blend_factor(t.blend->colour.src);
                b.dstColorBlendFactor = blend_factor(t.blend->colour.dst);
                b.colorBlendOp = blend_op(t.blend->colour.op);
                b.srcAlphaBlendFactor = blend_factor(t.blend->alpha.src);
                b.dstAlphaBlendFactor = blend_factor(t.blend->alpha.dst);
                b.alphaBlendOp = blend_op(t.blend->alpha.op);
            }
            blends.push_back(b);
            colour_formats.push_back(vk_format(t.format));
        }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blend.pAttachments = blends.data();
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(colour_formats.size());
    rendering.pColorAttachmentFormats = colour_formats.data();
    if (desc.depth_stencil) rendering.depthAttachmentFormat = vk_format(desc.depth_stencil->format);

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = desc.layout.obj_->layout;
    check(s, vkCreateGraphicsPipelines(s.device, VK_NULL_HANDLE, 1, &info, nullptr, &obj->pipeline),
          "create render pipeline");
    return RenderPipeline{obj};
}

}  // namespace ks::render::gpu
