// Buffers, textures, views, samplers, bind group layouts, bind groups, pipeline layouts and query
// sets. Each record's destructor hands its Vulkan objects to the graveyard; new buffers and
// textures are zero-filled through the pending writes.
#include <algorithm>
#include <cstring>

#include "vk.hpp"

namespace ks::render::gpu {

namespace {

struct FormatRow {
    TextureFormat format;
    std::string_view name;
    std::string_view debug;
    VkFormat vk;
    std::uint32_t bytes;  // a texel, or a 4 x 4 block
    TextureFormat linear;
};

constexpr FormatRow kFormats[] = {
    {TextureFormat::Undefined, "undefined", "Undefined", VK_FORMAT_UNDEFINED, 0, TextureFormat::Undefined},
    {TextureFormat::R8Unorm, "r8unorm", "R8Unorm", VK_FORMAT_R8_UNORM, 1, TextureFormat::R8Unorm},
    {TextureFormat::R8Uint, "r8uint", "R8Uint", VK_FORMAT_R8_UINT, 1, TextureFormat::R8Uint},
    {TextureFormat::Rg8Unorm, "rg8unorm", "Rg8Unorm", VK_FORMAT_R8G8_UNORM, 2, TextureFormat::Rg8Unorm},
    {TextureFormat::Rgba8Unorm, "rgba8unorm", "Rgba8Unorm", VK_FORMAT_R8G8B8A8_UNORM, 4,
     TextureFormat::Rgba8Unorm},
    {TextureFormat::Rgba8UnormSrgb, "rgba8unorm-srgb", "Rgba8UnormSrgb", VK_FORMAT_R8G8B8A8_SRGB, 4,
     TextureFormat::Rgba8Unorm},
    {TextureFormat::Rgba8Uint, "rgba8uint", "Rgba8Uint", VK_FORMAT_R8G8B8A8_UINT, 4,
     TextureFormat::Rgba8Uint},
    {TextureFormat::Bgra8Unorm, "bgra8unorm", "Bgra8Unorm", VK_FORMAT_B8G8R8A8_UNORM, 4,
     TextureFormat::Bgra8Unorm},
    {TextureFormat::Bgra8UnormSrgb, "bgra8unorm-srgb", "Bgra8UnormSrgb", VK_FORMAT_B8G8R8A8_SRGB, 4,
     TextureFormat::Bgra8Unorm},
    {TextureFormat::R16Float, "r16float", "R16Float", VK_FORMAT_R16_SFLOAT, 2, TextureFormat::R16Float},
    {TextureFormat::Rgba16Float, "rgba16float", "Rgba16Float", VK_FORMAT_R16G16B16A16_SFLOAT, 8,
     TextureFormat::Rgba16Float},
    {TextureFormat::Rgba32Float, "rgba32float", "Rgba32Float", VK_FORMAT_R32G32B32A32_SFLOAT, 16,
     TextureFormat::Rgba32Float},
    {TextureFormat::R32Float, "r32float", "R32Float", VK_FORMAT_R32_SFLOAT, 4, TextureFormat::R32Float},
    {TextureFormat::R32Uint, "r32uint", "R32Uint", VK_FORMAT_R32_UINT, 4, TextureFormat::R32Uint},
    {TextureFormat::Depth16Unorm, "depth16unorm", "Depth16Unorm", VK_FORMAT_D16_UNORM, 2,
     TextureFormat::Depth16Unorm},
    {TextureFormat::Depth32Float, "depth32float", "Depth32Float", VK_FORMAT_D32_SFLOAT, 4,
     TextureFormat::Depth32Float},
    {TextureFormat::Bc1RgbaUnorm, "bc1-rgba-unorm", "Bc1RgbaUnorm", VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8,
     TextureFormat::Bc1RgbaUnorm},
    {TextureFormat::Bc1RgbaUnormSrgb, "bc1-rgba-unorm-srgb", "Bc1RgbaUnormSrgb",
     VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 8, TextureFormat::Bc1RgbaUnorm},
    {TextureFormat::Bc2RgbaUnorm, "bc2-rgba-unorm", "Bc2RgbaUnorm", VK_FORMAT_BC2_UNORM_BLOCK, 16,
     TextureFormat::Bc2RgbaUnorm},
    {TextureFormat::Bc2RgbaUnormSrgb, "bc2-rgba-unorm-srgb", "Bc2RgbaUnormSrgb", VK_FORMAT_BC2_SRGB_BLOCK, 16,
     TextureFormat::Bc2RgbaUnorm},
    {TextureFormat::Bc3RgbaUnorm, "bc3-rgba-unorm", "Bc3RgbaUnorm", VK_FORMAT_BC3_UNORM_BLOCK, 16,
     TextureFormat::Bc3RgbaUnorm},
    {TextureFormat::Bc3RgbaUnormSrgb, "bc3-rgba-unorm-srgb", "Bc3RgbaUnormSrgb", VK_FORMAT_BC3_SRGB_BLOCK, 16,
     TextureFormat::Bc3RgbaUnorm},
    {TextureFormat::Bc4RUnorm, "bc4-r-unorm", "Bc4RUnorm", VK_FORMAT_BC4_UNORM_BLOCK, 8,
     TextureFormat::Bc4RUnorm},
    {TextureFormat::Bc5RgUnorm, "bc5-rg-unorm", "Bc5RgUnorm", VK_FORMAT_BC5_UNORM_BLOCK, 16,
     TextureFormat::Bc5RgUnorm},
    {TextureFormat::Bc7RgbaUnorm, "bc7-rgba-unorm", "Bc7RgbaUnorm", VK_FORMAT_BC7_UNORM_BLOCK, 16,
     TextureFormat::Bc7RgbaUnorm},
    {TextureFormat::Bc7RgbaUnormSrgb, "bc7-rgba-unorm-srgb", "Bc7RgbaUnormSrgb", VK_FORMAT_BC7_SRGB_BLOCK, 16,
     TextureFormat::Bc7RgbaUnorm},
};

const FormatRow& row_of(TextureFormat f) {
    return kFormats[static_cast<std::size_t>(f)];
}

VkSamplerAddressMode vk_address(AddressMode m) {
    switch (m) {
        case AddressMode::Repeat:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case AddressMode::MirrorRepeat:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        default:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

VkShaderStageFlags vk_stages(std::uint32_t bits) {
    VkShaderStageFlags f = 0;
    if (bits & stage::Vertex) f |= VK_SHADER_STAGE_VERTEX_BIT;
    if (bits & stage::Fragment) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (bits & stage::Compute) f |= VK_SHADER_STAGE_COMPUTE_BIT;
    return f;
}

VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
    if (auto* u = std::get_if<UniformBinding>(&e.kind))
        return u->dynamic ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    if (auto* s = std::get_if<StorageBinding>(&e.kind))
        return s->dynamic ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    if (std::holds_alternative<SamplerBinding>(e.kind)) return VK_DESCRIPTOR_TYPE_SAMPLER;
    return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

}  // namespace

std::string_view format_name(TextureFormat f) {
    return row_of(f).name;
}
std::string_view format_debug_name(TextureFormat f) {
    return row_of(f).debug;
}
bool is_depth(TextureFormat f) {
    return f == TextureFormat::Depth16Unorm || f == TextureFormat::Depth32Float;
}
bool is_block_compressed(TextureFormat f) {
    return f >= TextureFormat::Bc1RgbaUnorm && f <= TextureFormat::Bc7RgbaUnormSrgb;
}
std::uint32_t block_bytes(TextureFormat f) {
    return row_of(f).bytes;
}
TextureFormat linear_twin(TextureFormat f) {
    return row_of(f).linear;
}

namespace detail {

VkFormat vk_format(TextureFormat f) {
    return row_of(f).vk;
}
VkImageAspectFlags aspect_of(TextureFormat f) {
    return is_depth(f) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}
VkImageLayout rest_layout(const TextureDescriptor& d) {
    const bool depth = is_depth(d.format);
    // A depth texture that is never an attachment may not rest in a depth layout.
    if (d.usage & texture_usage::TextureBinding)
        return depth && (d.usage & texture_usage::RenderAttachment) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                                    : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (d.usage & texture_usage::RenderAttachment)
        return depth ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return VK_IMAGE_LAYOUT_GENERAL;
}
VkCompareOp vk_compare(CompareFunction c) {
    return static_cast<VkCompareOp>(static_cast<int>(c));  // same order as VkCompareOp
}

BufferObj::~BufferObj() {
    auto* d = device.get();
    d->bury([d, b = buffer, m = memory] {
        vkDestroyBuffer(d->device, b, nullptr);
        d->release(m);
    });
}

TextureObj::~TextureObj() {
    auto* d = device.get();
    d->bury([d, i = image, m = memory] {
        vkDestroyImage(d->device, i, nullptr);
        d->release(m);
        --d->textures_alive;
    });
}

ViewObj::~ViewObj() {
    auto* d = texture->device.get();
    d->bury([d, v = view] { vkDestroyImageView(d->device, v, nullptr); });
}

SamplerObj::~SamplerObj() {
    auto* d = device.get();
    d->bury([d, s = sampler] { vkDestroySampler(d->device, s, nullptr); });
}

LayoutObj::~LayoutObj() {
    auto* d = device.get();
    d->bury([d, l = layout] { vkDestroyDescriptorSetLayout(d->device, l, nullptr); });
}

GroupObj::~GroupObj() {
    auto* d = device.get();
    // The set goes back with its pool: a pool whose sets are all released is reset for reuse.
    d->bury([d, p = pool, s = set] {
        std::lock_guard lock(d->descriptor_mutex);
        (void)s;
        if (p && p->live > 0) --p->live;
    });
}

PipelineLayoutObj::~PipelineLayoutObj() {
    auto* d = device.get();
    d->bury([d, l = layout] { vkDestroyPipelineLayout(d->device, l, nullptr); });
}

QuerySetObj::~QuerySetObj() {
    auto* d = device.get();
    d->bury([d, p = pool] { vkDestroyQueryPool(d->device, p, nullptr); });
}

}  // namespace detail

using namespace detail;

std::uint64_t Buffer::size() const {
    return obj_->descriptor.size;
}
std::uint32_t Buffer::usage() const {
    return obj_->descriptor.usage;
}
const std::string& Buffer::label() const {
    return obj_->descriptor.label;
}

Result<std::vector<std::uint8_t>> Buffer::read_mapped(std::uint64_t offset, std::uint64_t size) const {
    if (!obj_->memory.mapped) return Unexpected(KsError(ErrorKind::Internal, "the buffer is not mappable"));
    if (offset + size > obj_->descriptor.size)
        return Unexpected(KsError(ErrorKind::Limit, "the mapped range passes the buffer's end"));
    Device device;
    device.state_ = obj_->device;
    device.wait_idle();
    const auto* p = static_cast<const std::uint8_t*>(obj_->memory.mapped) + offset;
    return std::vector<std::uint8_t>(p, p + size);
}

Texture TextureView::texture() const {
    return Texture{obj_->texture};
}
TextureFormat TextureView::format() const {
    return obj_->format;
}
ViewDimension TextureView::dimension() const {
    return obj_->dimension;
}
const TextureDescriptor& Texture::descriptor() const {
    return obj_->descriptor;
}
const SamplerDescriptor& Sampler::descriptor() const {
    return obj_->descriptor;
}
const BindGroupLayoutDescriptor& BindGroupLayout::descriptor() const {
    return obj_->descriptor;
}
const std::string& BindGroup::label() const {
    return obj_->label;
}
std::uint32_t QuerySet::count() const {
    return obj_->count;
}

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<BufferObj>();
    obj->device = state_;
    obj->descriptor = desc;
    const std::uint64_t size = std::max<std::uint64_t>((desc.size + 3) & ~std::uint64_t{3}, 4);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (desc.usage & buffer_usage::Index) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (desc.usage & buffer_usage::Vertex) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (desc.usage & buffer_usage::Uniform) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (desc.usage & buffer_usage::Storage) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (desc.usage & buffer_usage::Indirect) info.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    check(s, vkCreateBuffer(s.device, &info, nullptr, &obj->buffer), "create buffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s.device, obj->buffer, &req);
    const bool mappable = desc.usage & (buffer_usage::MapRead | buffer_usage::MapWrite);
    obj->memory =
        s.allocate(req,
                   mappable ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                  VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                            : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                   mappable);
    if (obj->memory.memory) vkBindBufferMemory(s.device, obj->buffer, obj->memory.memory, 0);
    // A new buffer reads as zeros.
    std::lock_guard lock(s.queue_mutex);
    VkCommandBuffer cb = s.pending_locked();
    vkCmdFillBuffer(cb, obj->buffer, 0, VK_WHOLE_SIZE, 0);
    memory_barrier(cb);
    s.pending_refs.push_back(obj);
    return Buffer{obj};
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<TextureObj>();
    obj->device = state_;
    obj->descriptor = desc;
    obj->rest = rest_layout(desc);
    const VkFormat format = vk_format(desc.format);
    const TextureFormat twin = linear_twin(desc.format);
    const bool mutable_format = twin != desc.format;
    VkFormat formats[2] = {format, vk_format(twin)};
    VkImageFormatListCreateInfo list{VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO};
    list.viewFormatCount = 2;
    list.pViewFormats = formats;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    if (mutable_format) {
        info.pNext = &list;
        info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    }
    const bool is3d = desc.dimension == TextureDimension::D3;
    if (!is3d && desc.size.depth_or_layers >= 6 && desc.size.width == desc.size.height &&
        desc.sample_count == 1)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    info.imageType = is3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {desc.size.width, desc.size.height, is3d ? desc.size.depth_or_layers : 1};
    info.mipLevels = std::max(desc.mip_level_count, 1u);
    info.arrayLayers = is3d ? 1 : desc.size.depth_or_layers;
    info.samples = static_cast<VkSampleCountFlagBits>(desc.sample_count);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (desc.usage & texture_usage::TextureBinding) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.usage & texture_usage::StorageBinding) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (desc.usage & texture_usage::RenderAttachment)
        info.usage |= is_depth(desc.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                            : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(s, vkCreateImage(s.device, &info, nullptr, &obj->image), "create texture");
    ++s.textures_alive;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(s.device, obj->image, &req);
    obj->memory = s.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    if (obj->memory.memory) vkBindImageMemory(s.device, obj->image, obj->memory.memory, 0);

    // A new texture reads as zeros: cleared, or for block formats copied from zeroed staging.
    std::lock_guard lock(s.queue_mutex);
    VkCommandBuffer cb = s.pending_locked();
    const VkImageAspectFlags aspect = aspect_of(desc.format);
    image_barrier(cb, obj->image, aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceRange all{aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    if (is_block_compressed(desc.format)) {
        for (std::uint32_t mip = 0; mip < info.mipLevels; ++mip) {
            const std::uint32_t w = std::max(desc.size.width >> mip, 1u);
            const std::uint32_t h = std::max(desc.size.height >> mip, 1u);
            const std::uint64_t bytes =
                std::uint64_t{(w + 3) / 4} * ((h + 3) / 4) * block_bytes(desc.format) * info.arrayLayers;
            auto [stage, at] = s.stage_locked(bytes);
            if (!stage->mapped) break;
            std::memset(stage->mapped + at, 0, bytes);
            VkBufferImageCopy region{};
            region.bufferOffset = at;
            region.imageSubresource = {aspect, mip, 0, info.arrayLayers};
            region.imageExtent = {w, h, 1};
            vkCmdCopyBufferToImage(cb, stage->buffer, obj->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &region);
        }
    } else if (is_depth(desc.format)) {
        VkClearDepthStencilValue zero{0.0f, 0};
        vkCmdClearDepthStencilImage(cb, obj->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    } else {
        VkClearColorValue zero{};
        vkCmdClearColorImage(cb, obj->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    }
    image_barrier(cb, obj->image, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, obj->rest);
    s.pending_refs.push_back(obj);
    return Texture{obj};
}

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
    auto& t = *obj_;
    auto& s = *t.device;
    auto v = std::make_shared<ViewObj>();
    v->texture = obj_;
    v->format = desc.format == TextureFormat::Undefined ? t.descriptor.format : desc.format;
    const bool is3d = t.descriptor.dimension == TextureDimension::D3;
    const std::uint32_t layers_total = is3d ? 1 : t.descriptor.size.depth_or_layers;
    v->base_mip = desc.base_mip_level;
    v->base_layer = desc.base_array_layer;
    v->layers = desc.array_layer_count ? desc.array_layer_count : layers_total - v->base_layer;
    v->dimension = desc.dimension  ? *desc.dimension
                   : is3d          ? ViewDimension::D3
                   : v->layers > 1 ? ViewDimension::D2Array
                                   : ViewDimension::D2;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = t.image;
    switch (v->dimension) {
        case ViewDimension::D2:
            info.viewType = VK_IMAGE_VIEW_TYPE_2D;
            break;
        case ViewDimension::D2Array:
            info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            break;
        case ViewDimension::Cube:
            info.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
            break;
        case ViewDimension::D3:
            info.viewType = VK_IMAGE_VIEW_TYPE_3D;
            break;
    }
    info.format = vk_format(v->format);
    const std::uint32_t mips = desc.mip_level_count
                                   ? desc.mip_level_count
                                   : std::max(t.descriptor.mip_level_count, 1u) - v->base_mip;
    info.subresourceRange = {aspect_of(t.descriptor.format), v->base_mip, mips, v->base_layer, v->layers};
    check(s, vkCreateImageView(s.device, &info, nullptr, &v->view), "create texture view");
    return TextureView{v};
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<SamplerObj>();
    obj->device = state_;
    obj->descriptor = desc;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = desc.mag == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = desc.min == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode =
        desc.mip == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vk_address(desc.address[0]);
    info.addressModeV = vk_address(desc.address[1]);
    info.addressModeW = vk_address(desc.address[2]);
    info.minLod = desc.lod_min;
    info.maxLod = desc.lod_max;
    if (desc.anisotropy > 1 && s.anisotropy_supported) {
        info.anisotropyEnable = VK_TRUE;
        info.maxAnisotropy = std::min<float>(desc.anisotropy, s.properties.limits.maxSamplerAnisotropy);
    }
    if (desc.compare) {
        info.compareEnable = VK_TRUE;
        info.compareOp = vk_compare(*desc.compare);
    }
    check(s, vkCreateSampler(s.device, &info, nullptr, &obj->sampler), "create sampler");
    return Sampler{obj};
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<LayoutObj>();
    obj->device = state_;
    obj->descriptor = desc;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : desc.entries)
        bindings.push_back({e.binding, descriptor_type(e), 1, vk_stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    check(s, vkCreateDescriptorSetLayout(s.device, &info, nullptr, &obj->layout), "create bind group layout");
    return BindGroupLayout{obj};
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<GroupObj>();
    obj->device = state_;
    obj->layout = desc.layout.obj_;
    obj->label = desc.label;
    obj->refs.push_back(desc.layout.obj_);
    obj->set = s.allocate_set(desc.layout.obj_->layout, obj->pool);
    if (!obj->set) return BindGroup{obj};
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> buffers(desc.entries.size());
    std::vector<VkDescriptorImageInfo> images(desc.entries.size());
    const auto& layout_entries = desc.layout.obj_->descriptor.entries;
    for (std::size_t i = 0; i < desc.entries.size(); ++i) {
        const auto& e = desc.entries[i];
        auto le = std::find_if(layout_entries.begin(), layout_entries.end(),
                               [&](const auto& l) { return l.binding == e.binding; });
        if (le == layout_entries.end()) continue;
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = obj->set;
        w.dstBinding = e.binding;
        w.descriptorCount = 1;
        w.descriptorType = descriptor_type(*le);
        if (auto* b = std::get_if<BufferBinding>(&e.resource)) {
            const bool dynamic = w.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC ||
                                 w.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
            std::uint64_t range = b->size ? b->size : b->buffer.size() - b->offset;
            if (dynamic && !b->size) {
                const auto* u = std::get_if<UniformBinding>(&le->kind);
                if (u && u->min_size) range = u->min_size;
            }
            buffers[i] = {b->buffer.obj_->buffer, b->offset, range};
            w.pBufferInfo = &buffers[i];
            obj->refs.push_back(b->buffer.obj_);
        } else if (auto* smp = std::get_if<Sampler>(&e.resource)) {
            images[i].sampler = smp->obj_->sampler;
            w.pImageInfo = &images[i];
            obj->refs.push_back(smp->obj_);
        } else if (auto* view = std::get_if<TextureView>(&e.resource)) {
            images[i].imageView = view->obj_->view;
            images[i].imageLayout = view->obj_->texture->rest;
            w.pImageInfo = &images[i];
            obj->refs.push_back(view->obj_);
        }
        writes.push_back(w);
    }
    vkUpdateDescriptorSets(s.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return BindGroup{obj};
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
    auto& s = *state_;
    auto obj = std::make_shared<PipelineLayoutObj>();
    obj->device = state_;
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& g : desc.groups) {
        obj->groups.push_back(g.obj_);
        sets.push_back(g.obj_->layout);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    check(s, vkCreatePipelineLayout(s.device, &info, nullptr, &obj->layout), "create pipeline layout");
    return PipelineLayout{obj};
}

QuerySet Device::create_timestamp_query_set(const std::string&, std::uint32_t count) const {
    auto& s = *state_;
    auto obj = std::make_shared<QuerySetObj>();
    obj->device = state_;
    obj->count = count;
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = count;
    check(s, vkCreateQueryPool(s.device, &info, nullptr, &obj->pool), "create query set");
    return QuerySet{obj};
}

}  // namespace ks::render::gpu
