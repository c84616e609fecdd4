// The GPU layer: one type per WebGPU object the renderer uses (device, queue, buffer, texture,
// texture view, sampler, bind group layout, bind group, pipeline layout, shader module, render
// pipeline, query set, command encoder, render pass, command buffer), drawn over Vulkan 1.3 with
// dynamic rendering. The opened device with its adapter facts and pipeline cache is `Gpu`
// (context.hpp).
//
// How the WebGPU model is kept on Vulkan:
// - Handles are shared: copying a `Texture` copies a reference. When the last reference goes,
//   the Vulkan object is not destroyed at once but handed to the device's graveyard with the
//   number of the last submission made so far; it is destroyed once the queue's timeline has
//   passed that number. Command encoders and command buffers hold references to everything they
//   recorded until they are submitted, so nothing is destroyed while a submitted frame may use it.
// - New buffers and textures read as zeros: the device records a fill or clear for each into
//   its pending writes.
// - Queue writes (`Queue::write_buffer`, `Queue::write_texture`) copy the bytes into a staging
//   ring at once and record the copy into the pending writes; the next submission runs the
//   pending writes first, so writes land in call order before the submitted command buffers.
//   Spent staging blocks return to the ring once their submission is complete.
// - Every texture rests in one layout chosen from its usage (sampled textures in a read-only
//   layout, attachments in their attachment layout); each copy and pass moves it to the layout
//   it needs and back, with a full barrier, so passes and copies never race.
// - Bind groups are descriptor sets from pools; a pool is reset and reused when every set
//   allocated from it has been released and its last submission is complete. Dynamic offsets
//   are dynamic uniform buffers. `set_bind_group` may come before `set_pipeline`: groups are
//   bound at the next draw with the pipeline's layout.
// - Linear views of sRGB textures: images whose format has an sRGB twin are made with the
//   mutable-format flag and both formats listed.
// - One queue behind one lock; command buffers come from a command pool per recording thread.
// - Shaders are GLSL 450 texts, one text per entry point, compiled in the process (one compiler
//   for the process, SPIR-V kept by text hash). WebGPU's overridable constants are
//   specialisation constants declared `layout(constant_id = N) const float name`.
// - Errors that WebGPU reports to the device (out of memory, other failures) and the loss of the
//   device go to the handlers of context.hpp; creation calls never answer errors.
//
// Thread use: every object may be used from any thread; the queue serialises itself. A command
// encoder and the render pass begun on it belong to the thread recording them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::render::gpu {

namespace detail {
struct DeviceState;
struct BufferObj;
struct TextureObj;
struct ViewObj;
struct SamplerObj;
struct LayoutObj;
struct GroupObj;
struct PipelineLayoutObj;
struct ModuleObj;
struct PipelineObj;
struct QuerySetObj;
struct EncoderObj;
}  // namespace detail

enum class TextureFormat : std::uint8_t {
    Undefined,
    R8Unorm,
    R8Uint,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgba8Uint,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    R16Float,
    Rgba16Float,
    Rgba32Float,
    R32Float,
    R32Uint,
    Depth16Unorm,
    Depth32Float,
    Bc1RgbaUnorm,
    Bc1RgbaUnormSrgb,
    Bc2RgbaUnorm,
    Bc2RgbaUnormSrgb,
    Bc3RgbaUnorm,
    Bc3RgbaUnormSrgb,
    Bc4RUnorm,
    Bc5RgUnorm,
    Bc7RgbaUnorm,
    Bc7RgbaUnormSrgb,
};

// The WebGPU name ("rgba8unorm-srgb") and the name as the layer prints it ("Rgba8UnormSrgb").
std::string_view format_name(TextureFormat format);
std::string_view format_debug_name(TextureFormat format);
bool is_depth(TextureFormat format);
bool is_block_compressed(TextureFormat format);
// Bytes of one texel, or of one 4 x 4 block for the block-compressed formats.
std::uint32_t block_bytes(TextureFormat format);
// The same format without sRGB encoding (the format itself when it has none).
TextureFormat linear_twin(TextureFormat format);

namespace buffer_usage {
inline constexpr std::uint32_t MapRead = 1, MapWrite = 2, CopySrc = 4, CopyDst = 8, Index = 16, Vertex = 32,
                               Uniform = 64, Storage = 128, Indirect = 256, QueryResolve = 512;
}
namespace texture_usage {
inline constexpr std::uint32_t CopySrc = 1, CopyDst = 2, TextureBinding = 4, StorageBinding = 8,
                               RenderAttachment = 16;
}
namespace stage {
inline constexpr std::uint32_t Vertex = 1, Fragment = 2, Compute = 4;
}

struct Extent3D {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_layers = 1;
    friend bool operator==(const Extent3D&, const Extent3D&) = default;
};

enum class TextureDimension : std::uint8_t { D2, D3 };
enum class ViewDimension : std::uint8_t { D2, D2Array, Cube, D3 };

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
};

struct TextureDescriptor {
    std::string label;
    Extent3D size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t usage = 0;
};

struct TextureViewDescriptor {
    std::string label;
    TextureFormat format = TextureFormat::Undefined;  // the texture's
    std::optional<ViewDimension> dimension;           // 2D, or a 2D array for several layers
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 0;  // 0: the rest
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 0;  // 0: the rest
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct SamplerDescriptor {
    std::string label;
    std::array<AddressMode, 3> address{AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                       AddressMode::ClampToEdge};
    FilterMode mag = FilterMode::Nearest;
    FilterMode min = FilterMode::Nearest;
    FilterMode mip = FilterMode::Nearest;
    float lod_min = 0;
    float lod_max = 32;
    std::optional<CompareFunction> compare;
    std::uint16_t anisotropy = 1;
};

class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(std::shared_ptr<detail::BufferObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    std::uint64_t size() const;
    std::uint32_t usage() const;
    const std::string& label() const;
    // Maps a buffer made with `MapRead` after the device has finished every submission made so
    // far, and copies `size` bytes from `offset` out.
    Result<std::vector<std::uint8_t>> read_mapped(std::uint64_t offset, std::uint64_t size) const;

    std::shared_ptr<detail::BufferObj> obj_;
};

class Texture;

class TextureView {
  public:
    TextureView() = default;
    explicit TextureView(std::shared_ptr<detail::ViewObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    Texture texture() const;
    TextureFormat format() const;
    ViewDimension dimension() const;

    std::shared_ptr<detail::ViewObj> obj_;
};

class Texture {
  public:
    Texture() = default;
    explicit Texture(std::shared_ptr<detail::TextureObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const TextureDescriptor& descriptor() const;
    Extent3D size() const { return descriptor().size; }
    TextureFormat format() const { return descriptor().format; }
    std::uint32_t mip_level_count() const { return descriptor().mip_level_count; }
    std::uint32_t sample_count() const { return descriptor().sample_count; }
    const std::string& label() const { return descriptor().label; }
    TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;

    std::shared_ptr<detail::TextureObj> obj_;
};

class Sampler {
  public:
    Sampler() = default;
    explicit Sampler(std::shared_ptr<detail::SamplerObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const SamplerDescriptor& descriptor() const;
    std::shared_ptr<detail::SamplerObj> obj_;
};

// Bind group layouts.
enum class SamplerBinding : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class SampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
struct UniformBinding {
    bool dynamic = false;
    std::uint64_t min_size = 0;
};
struct StorageBinding {
    bool read_only = true;
    bool dynamic = false;
};
struct TextureBinding {
    SampleType sample_type = SampleType::Float;
    ViewDimension dimension = ViewDimension::D2;
    bool multisampled = false;
};
struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = 0;  // stage bits
    std::variant<UniformBinding, StorageBinding, SamplerBinding, TextureBinding> kind;
};
struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
  public:
    BindGroupLayout() = default;
    explicit BindGroupLayout(std::shared_ptr<detail::LayoutObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const BindGroupLayoutDescriptor& descriptor() const;
    std::shared_ptr<detail::LayoutObj> obj_;
};

struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // 0: to the end
};
struct BindGroupEntry {
    std::uint32_t binding = 0;
    std::variant<BufferBinding, Sampler, TextureView> resource;
};
struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

class BindGroup {
  public:
    BindGroup() = default;
    explicit BindGroup(std::shared_ptr<detail::GroupObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const std::string& label() const;
    std::shared_ptr<detail::GroupObj> obj_;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> groups;
};
class PipelineLayout {
  public:
    PipelineLayout() = default;
    explicit PipelineLayout(std::shared_ptr<detail::PipelineLayoutObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    std::shared_ptr<detail::PipelineLayoutObj> obj_;
};

// A shader module: one GLSL 450 text per entry point.
enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };
struct ShaderEntry {
    std::string name;
    ShaderStage stage = ShaderStage::Vertex;
    std::string glsl;
};
struct ShaderModuleDescriptor {
    std::string label;
    std::vector<ShaderEntry> entries;
};
// The SPIR-V words of one entry's text (compiled once a process; later calls answer the cached
// words), or the compiler's message; `label` names the text in that message.
Result<std::vector<std::uint32_t>> compile_glsl(const ShaderEntry& entry, const std::string& label);
class ShaderModule {
  public:
    ShaderModule() = default;
    explicit ShaderModule(std::shared_ptr<detail::ModuleObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const std::string& label() const;
    bool has_entry(std::string_view name) const;
    std::shared_ptr<detail::ModuleObj> obj_;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Unorm8x4 };
enum class StepMode : std::uint8_t { Vertex, Instance };
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x3;
    std::uint64_t offset = 0;
    std::uint32_t location = 0;
};
struct VertexBufferLayout {
    std::uint64_t stride = 0;
    StepMode step = StepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
    BlendOperation op = BlendOperation::Add;
    friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};
struct BlendState {
    BlendComponent colour;
    BlendComponent alpha;
    friend bool operator==(const BlendState&, const BlendState&) = default;
};
inline constexpr BlendState kReplace{};
struct ColourTarget {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;  // none: replace
    std::uint32_t write_mask = 0xF;
};
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
struct PrimitiveState {
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull = CullMode::None;
};
struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write = false;
    CompareFunction compare = CompareFunction::Always;
    std::int32_t bias_constant = 0;
    float bias_slope = 0;
    float bias_clamp = 0;
};
struct MultisampleState {
    std::uint32_t count = 1;
    std::uint32_t mask = 0xFFFFFFFFu;
    bool alpha_to_coverage = false;
};
struct FragmentState {
    ShaderModule module;
    std::string entry;
    std::vector<ColourTarget> targets;
};
struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule vertex_module;
    std::string vertex_entry;
    std::vector<VertexBufferLayout> buffers;
    std::optional<FragmentState> fragment;
    // Overridable constants by name (both stages); a name the shaders do not declare is ignored.
    std::vector<std::pair<std::string, double>> constants;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
};
class RenderPipeline {
  public:
    RenderPipeline() = default;
    explicit RenderPipeline(std::shared_ptr<detail::PipelineObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    const RenderPipelineDescriptor& descriptor() const;
    // The value of an overridable constant the pipeline was built with, if it set one.
    std::optional<double> constant(std::string_view name) const;
    std::shared_ptr<detail::PipelineObj> obj_;
};

class QuerySet {
  public:
    QuerySet() = default;
    explicit QuerySet(std::shared_ptr<detail::QuerySetObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    std::uint32_t count() const;
    std::shared_ptr<detail::QuerySetObj> obj_;
};

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};
enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };
struct ColourAttachment {
    TextureView view;
    std::optional<TextureView> resolve_target;  // averaged into at the end of the pass
    LoadOp load = LoadOp::Clear;
    Colour clear;
    StoreOp store = StoreOp::Store;
};
struct DepthAttachment {
    TextureView view;
    LoadOp load = LoadOp::Clear;
    float clear = 1.0f;
    StoreOp store = StoreOp::Store;
};
struct RenderPassDescriptor {
    std::string label;
    std::vector<ColourAttachment> colour;
    std::optional<DepthAttachment> depth;
};

enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

class CommandBuffer {
  public:
    CommandBuffer() = default;
    explicit CommandBuffer(std::shared_ptr<detail::EncoderObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    std::shared_ptr<detail::EncoderObj> obj_;
};

// A render pass being recorded. `end` closes it (the destructor does too); the encoder is not
// used for anything else meanwhile.
class RenderPass {
  public:
    RenderPass() = default;
    RenderPass(RenderPass&& other) noexcept;
    RenderPass& operator=(RenderPass&& other) noexcept;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
    void draw(std::uint32_t vertices, std::uint32_t instances = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t indices, std::uint32_t instances = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    void write_timestamp(const QuerySet& set, std::uint32_t index);
    void end();

  private:
    friend class CommandEncoder;
    std::shared_ptr<detail::EncoderObj> enc_;
};

struct TexelCopyTexture {
    Texture texture;
    std::uint32_t mip_level = 0;
    std::array<std::uint32_t, 3> origin{};  // x, y, and the array layer (or z)
};
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;   // of whole blocks
    std::uint32_t rows_per_image = 0;  // 0: the copy's height
};

class CommandEncoder {
  public:
    CommandEncoder() = default;
    explicit CommandEncoder(std::shared_ptr<detail::EncoderObj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                               std::uint64_t dst_offset, std::uint64_t size);
    // `bytes_per_row` must be a multiple of 256 as in WebGPU.
    void copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst,
                                const TexelCopyBufferLayout& layout, Extent3D extent);
    void copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent3D extent);
    void write_timestamp(const QuerySet& set, std::uint32_t index);
    void resolve_query_set(const QuerySet& set, std::uint32_t first, std::uint32_t count, const Buffer& dst,
                           std::uint64_t dst_offset);
    CommandBuffer finish();

    std::shared_ptr<detail::EncoderObj> obj_;
};

struct Features {
    bool texture_compression_bc = false;
    bool timestamp_query = false;
    bool timestamp_inside_encoders = false;
    bool timestamp_inside_passes = false;
};

struct Limits {
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_storage_buffers_per_stage = 8;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint64_t max_buffer_size = 268435456;
};

// Faults a test can inject to exercise the device's error handlers.
enum class Fault : std::uint8_t { OutOfMemory, Other, Lost };

// Counters of one device, for diagnostics and tests.
struct DeviceCounters {
    std::uint64_t shader_modules = 0;    // shader modules made
    std::uint64_t render_pipelines = 0;  // render pipelines made
    std::uint64_t submissions = 0;       // queue submissions
    std::uint64_t upload_flushes = 0;    // waits of the 256 MiB upload pacing
    std::uint64_t textures_alive = 0;    // textures not yet destroyed
    std::uint64_t allocated_bytes = 0;   // device memory held
    std::uint64_t allocations = 0;       // device memory blocks held
};

class Device {
  public:
    Device() = default;
    explicit operator bool() const { return state_ != nullptr; }

    Buffer create_buffer(const BufferDescriptor& descriptor) const;
    Texture create_texture(const TextureDescriptor& descriptor) const;
    Sampler create_sampler(const SamplerDescriptor& descriptor) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
    ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
    QuerySet create_timestamp_query_set(const std::string& label, std::uint32_t count) const;
    CommandEncoder create_command_encoder(const std::string& label) const;

    const Features& features() const;
    const Limits& limits() const;
    // Nanoseconds per timestamp tick.
    float timestamp_period() const;
    // Blocks until every submission made so far has finished, then destroys what waited for it.
    void wait_idle() const;
    DeviceCounters counters() const;
    void count_upload_flush() const;
    // Reports a fault as the GPU would: out of memory and other errors reach the uncaptured-error
    // handler, a loss the device-lost handler (context.hpp).
    void inject_fault(Fault fault) const;

    std::shared_ptr<detail::DeviceState> state_;
};

class Queue {
  public:
    Queue() = default;
    explicit operator bool() const { return state_ != nullptr; }
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const;
    // Writes `data` (rows of `layout.bytes_per_row` bytes; any row size) into the texture region.
    void write_texture(const TexelCopyTexture& destination, std::span<const std::uint8_t> data,
                       const TexelCopyBufferLayout& layout, Extent3D extent) const;
    // Runs the pending writes, then the command buffers in order; answers the submission's number.
    std::uint64_t submit(std::vector<CommandBuffer> buffers) const;

    std::shared_ptr<detail::DeviceState> state_;
};

}  // namespace ks::render::gpu
