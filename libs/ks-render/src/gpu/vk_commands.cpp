// Command encoders and render passes. An encoder records into a command buffer of the calling
// thread's pool and keeps a reference to everything it records. A pass moves its attachments
// from their resting layouts into attachment layouts, begins dynamic rendering with the
// WebGPU load and store operations (and an averaging resolve), and moves them back when it
// ends. Bind groups wait for the next draw, where they are bound with the current pipeline's
// layout.
#include <algorithm>

#include "vk.hpp"

namespace ks::render::gpu {

namespace detail {

void EncoderObj::reset_query_pool(VkQueryPool qp, std::uint32_t count) {
    if (std::find(reset_pools.begin(), reset_pools.end(), qp) != reset_pools.end()) return;
    reset_pools.push_back(qp);
    vkCmdResetQueryPool(cb, qp, 0, count);
}

void EncoderObj::flush_groups() {
    if (!pipeline) return;
    for (std::uint32_t i = 0; i < groups.size(); ++i) {
        auto& g = groups[i];
        if (!g.dirty || !g.group || !g.group->set) continue;
        if (i >= pipeline->layout->groups.size()) continue;
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout->layout, i, 1,
                                &g.group->set, static_cast<std::uint32_t>(g.offsets.size()),
                                g.offsets.data());
        g.dirty = false;
    }
}

void EncoderObj::end_pass() {
    if (!in_pass) return;
    vkCmdEndRendering(cb);
    for (auto& [texture, layout] : pass_images)
        image_barrier(cb, texture->image, aspect_of(texture->descriptor.format), layout, texture->rest);
    pass_images.clear();
    pipeline.reset();
    for (auto& g : groups) g = Bound{};
    in_pass = false;
}

EncoderObj::~EncoderObj() {
    if (cb && pool) {
        if (!finished) vkEndCommandBuffer(cb);
        std::lock_guard lock(pool->mutex);
        pool->recycled.push_back(cb);
    }
}

}  // namespace detail

using namespace detail;

CommandEncoder Device::create_command_encoder(const std::string& label) const {
    auto& s = *state_;
    s.collect();
    auto obj = std::make_shared<EncoderObj>();
    obj->device = state_;
    obj->pool = s.thread_pool();
    obj->label = label;
    {
        std::lock_guard lock(obj->pool->mutex);
        if (!obj->pool->recycled.empty()) {
            obj->cb = obj->pool->recycled.back();
            obj->pool->recycled.pop_back();
        }
    }
    if (obj->cb) {
        vkResetCommandBuffer(obj->cb, 0);
    } else {
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        info.commandPool = obj->pool->pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        check(s, vkAllocateCommandBuffers(s.device, &info, &obj->cb), "allocate command buffer");
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(obj->cb, &begin);
    memory_barrier(obj->cb);
    return CommandEncoder{obj};
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    auto& e = *obj_;
    e.end_pass();
    memory_barrier(e.cb);
    std::vector<VkRenderingAttachmentInfo> colours;
    std::uint32_t width = 1, height = 1;
    auto size_of = [&](const TextureView& v) {
        const auto& d = v.obj_->texture->descriptor;
        width = std::max(d.size.width >> v.obj_->base_mip, 1u);
        height = std::max(d.size.height >> v.obj_->base_mip, 1u);
    };
    auto enter = [&](const TextureView& v, VkImageLayout layout) {
        auto& t = v.obj_->texture;
        image_barrier(e.cb, t->image, aspect_of(t->descriptor.format), t->rest, layout);
        e.pass_images.emplace_back(t, layout);
        e.keep(v.obj_);
    };
    for (const auto& a : desc.colour) {
        if (!a.view) continue;
        size_of(a.view);
        enter(a.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        info.imageView = a.view.obj_->view;
        info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        info.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        info.storeOp =
            a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        const TextureFormat f = a.view.obj_->format;
        if (f == TextureFormat::R8Uint || f == TextureFormat::Rgba8Uint || f == TextureFormat::R32Uint) {
            info.clearValue.color.uint32[0] = static_cast<std::uint32_t>(a.clear.r);
            info.clearValue.color.uint32[1] = static_cast<std::uint32_t>(a.clear.g);
            info.clearValue.color.uint32[2] = static_cast<std::uint32_t>(a.clear.b);
            info.clearValue.color.uint32[3] = static_cast<std::uint32_t>(a.clear.a);
        } else {
            info.clearValue.color.float32[0] = static_cast<float>(a.clear.r);
            info.clearValue.color.float32[1] = static_cast<float>(a.clear.g);
            info.clearValue.color.float32[2] = static_cast<float>(a.clear.b);
            info.clearValue.color.float32[3] = static_cast<float>(a.clear.a);
        }
        if (a.resolve_target && *a.resolve_target) {
            enter(*a.resolve_target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = a.resolve_target->obj_->view;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        colours.push_back(info);
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (desc.depth && desc.depth->view) {
        if (colours.empty()) size_of(desc.depth->view);
        enter(desc.depth->view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
        depth.imageView = desc.depth->view.obj_->view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth.loadOp =
            desc.depth->load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = desc.depth->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                            : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depth.clearValue.depthStencil = {desc.depth->clear, 0};
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(colours.size());
    info.pColorAttachments = colours.data();
    if (desc.depth && desc.depth->view) info.pDepthAttachment = &depth;
    vkCmdBeginRendering(e.cb, &info);
    e.in_pass = true;
    // A viewport of negative height gives clip space y up, as in WebGPU.
    VkViewport viewport{
        0, static_cast<float>(height), static_cast<float>(width), -static_cast<float>(height), 0.0f, 1.0f};
    vkCmdSetViewport(e.cb, 0, 1, &viewport);
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetScissor(e.cb, 0, 1, &scissor);
    RenderPass pass;
    pass.enc_ = obj_;
    return pass;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                                           std::uint64_t dst_offset, std::uint64_t size) {
    auto& e = *obj_;
    e.end_pass();
    VkBufferCopy region{src_offset, dst_offset, size};
    vkCmdCopyBuffer(e.cb, src.obj_->buffer, dst.obj_->buffer, 1, &region);
    memory_barrier(e.cb);
    e.keep(src.obj_);
    e.keep(dst.obj_);
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst,
                                            const TexelCopyBufferLayout& layout, Extent3D extent) {
    auto& e = *obj_;
    e.end_pass();
    auto& t = *src.texture.obj_;
    const TextureFormat f = t.descriptor.format;
    const std::uint32_t block = is_block_compressed(f) ? 4 : 1;
    const VkImageAspectFlags aspect = aspect_of(f);
    image_barrier(e.cb, t.image, aspect, t.rest, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferOffset = layout.offset;
    region.bufferRowLength = layout.bytes_per_row / block_bytes(f) * block;
    region.bufferImageHeight = layout.rows_per_image;
    region.imageSubresource = {aspect, src.mip_level, src.origin[2], extent.depth_or_layers};
    region.imageOffset = {static_cast<std::int32_t>(src.origin[0]), static_cast<std::int32_t>(src.origin[1]),
                          0};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(e.cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.obj_->buffer, 1, &region);
    image_barrier(e.cb, t.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.rest);
    memory_barrier(e.cb);
    e.keep(src.texture.obj_);
    e.keep(dst.obj_);
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst,
                                             Extent3D extent) {
    auto& e = *obj_;
    e.end_pass();
    auto& a = *src.texture.obj_;
    auto& b = *dst.texture.obj_;
    const VkImageAspectFlags aspect = aspect_of(a.descriptor.format);
    image_barrier(e.cb, a.image, aspect, a.rest, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    image_barrier(e.cb, b.image, aspect, b.rest, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = {aspect, src.mip_level, src.origin[2], extent.depth_or_layers};
    region.srcOffset = {static_cast<std::int32_t>(src.origin[0]), static_cast<std::int32_t>(src.origin[1]),
                        0};
    region.dstSubresource = {aspect, dst.mip_level, dst.origin[2], extent.depth_or_layers};
    region.dstOffset = {static_cast<std::int32_t>(dst.origin[0]), static_cast<std::int32_t>(dst.origin[1]),
                        0};
    region.extent = {extent.width, extent.height, 1};
    vkCmdCopyImage(e.cb, a.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(e.cb, a.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, a.rest);
    image_barrier(e.cb, b.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, b.rest);
    e.keep(src.texture.obj_);
    e.keep(dst.texture.obj_);
}

void CommandEncoder::write_timestamp(const QuerySet& set, std::uint32_t index) {
    auto& e = *obj_;
    e.end_pass();
    e.reset_query_pool(set.obj_->pool, set.obj_->count);
    vkCmdWriteTimestamp2(e.cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, set.obj_->pool, index);
    e.keep(set.obj_);
}

void CommandEncoder::resolve_query_set(const QuerySet& set, std::uint32_t first, std::uint32_t count,
                                       const Buffer& dst, std::uint64_t dst_offset) {
    auto& e = *obj_;
    e.end_pass();
    vkCmdCopyQueryPoolResults(e.cb, set.obj_->pool, first, count, dst.obj_->buffer, dst_offset, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    memory_barrier(e.cb);
    e.keep(set.obj_);
    e.keep(dst.obj_);
}

CommandBuffer CommandEncoder::finish() {
    auto& e = *obj_;
    e.end_pass();
    vkEndCommandBuffer(e.cb);
    e.finished = true;
    CommandBuffer out{obj_};
    obj_.reset();
    return out;
}

RenderPass::RenderPass(RenderPass&& other) noexcept : enc_(std::move(other.enc_)) {}
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        end();
        enc_ = std::move(other.enc_);
    }
    return *this;
}
RenderPass::~RenderPass() {
    end();
}

void RenderPass::end() {
    if (enc_) enc_->end_pass();
    enc_.reset();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    auto& e = *enc_;
    if (!pipeline.obj_->pipeline) return;
    if (!e.pipeline || e.pipeline->layout != pipeline.obj_->layout)
        for (auto& g : e.groups) g.dirty = g.group != nullptr;
    e.pipeline = pipeline.obj_;
    vkCmdBindPipeline(e.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.obj_->pipeline);
    e.keep(pipeline.obj_);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> offsets) {
    auto& e = *enc_;
    if (index >= e.groups.size()) return;
    e.groups[index].group = group.obj_;
    e.groups[index].offsets.assign(offsets.begin(), offsets.end());
    e.groups[index].dirty = true;
    e.keep(group.obj_);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    auto& e = *enc_;
    VkDeviceSize o = offset;
    vkCmdBindVertexBuffers(e.cb, slot, 1, &buffer.obj_->buffer, &o);
    e.keep(buffer.obj_);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    auto& e = *enc_;
    vkCmdBindIndexBuffer(e.cb, buffer.obj_->buffer, offset,
                         format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    e.keep(buffer.obj_);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    VkRect2D rect{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {w, h}};
    vkCmdSetScissor(enc_->cb, 0, 1, &rect);
}

void RenderPass::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    auto& e = *enc_;
    if (!e.pipeline) return;
    e.flush_groups();
    vkCmdDraw(e.cb, vertices, instances, first_vertex, first_instance);
}

void RenderPass::draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    auto& e = *enc_;
    if (!e.pipeline) return;
    e.flush_groups();
    vkCmdDrawIndexed(e.cb, indices, instances, first_index, base_vertex, first_instance);
}

void RenderPass::write_timestamp(const QuerySet& set, std::uint32_t index) {
    auto& e = *enc_;
    vkCmdWriteTimestamp2(e.cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, set.obj_->pool, index);
    e.keep(set.obj_);
}

}  // namespace ks::render::gpu
