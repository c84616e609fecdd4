// The device state: the queue's timeline (each submission signals the next number), the pending
// writes that run first in the next submission, the staging ring, the graveyard of objects
// waiting for their last submission, the per-thread command pools, and the barriers every copy
// and pass uses. One lock guards the queue, the pending writes and the staging ring.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ks/render/gpu/context.hpp"
#include "vk.hpp"

namespace ks::render::gpu::detail {

namespace {
constexpr std::uint64_t kStagingBlock = 8ull << 20;
}  // namespace

bool check(const DeviceState& device, VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    const std::string text = fmt::format("{}: VkResult {}", what, static_cast<int>(result));
    if (!device.hooks) {
        std::fprintf(stderr, "ks-render: GPU error: %s\n", text.c_str());
        return false;
    }
    if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY)
        on_uncaptured_error(Fault::OutOfMemory, text);
    else if (result == VK_ERROR_DEVICE_LOST)
        on_device_lost("Unknown", text);
    else
        on_uncaptured_error(Fault::Other, text);
    return false;
}

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &dep);
}

void memory_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier2 b{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &dep);
}

DeviceState::~DeviceState() {
    if (device) {
        vkDeviceWaitIdle(device);
        // Whatever the graveyard still holds may bury more: run it until it is empty.
        for (;;) {
            std::vector<std::pair<std::uint64_t, std::function<void()>>> all;
            {
                std::lock_guard lock(grave_mutex);
                all.swap(graveyard);
            }
            if (all.empty()) break;
            for (auto& [serial, destroy] : all) destroy();
        }
        for (auto& block : staging_free) {
            vkDestroyBuffer(device, block.buffer, nullptr);
            vkFreeMemory(device, block.memory, nullptr);
        }
        for (auto& block : staging_busy) {
            vkDestroyBuffer(device, block.buffer, nullptr);
            vkFreeMemory(device, block.memory, nullptr);
        }
        if (staging_current.buffer) {
            vkDestroyBuffer(device, staging_current.buffer, nullptr);
            vkFreeMemory(device, staging_current.memory, nullptr);
        }
        for (auto& [id, pool] : thread_pools) vkDestroyCommandPool(device, pool->pool, nullptr);
        for (auto& pool : descriptor_pools) vkDestroyDescriptorPool(device, pool->pool, nullptr);
        if (write_pool) vkDestroyCommandPool(device, write_pool, nullptr);
        if (timeline) vkDestroySemaphore(device, timeline, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

std::uint64_t DeviceState::completed() const {
    std::uint64_t value = 0;
    if (vkGetSemaphoreCounterValue(device, timeline, &value) != VK_SUCCESS) return 0;
    return value;
}

void DeviceState::collect() const {
    const std::uint64_t done = completed();
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(grave_mutex);
        auto keep = graveyard.begin();
        for (auto it = graveyard.begin(); it != graveyard.end(); ++it) {
            if (it->first <= done)
                ready.push_back(std::move(it->second));
            else
                *keep++ = std::move(*it);
        }
        graveyard.erase(keep, graveyard.end());
    }
    for (auto& destroy : ready) destroy();
}

void DeviceState::bury(std::function<void()> destroy) const {
    std::lock_guard lock(grave_mutex);
    graveyard.emplace_back(last_submitted.load(), std::move(destroy));
}

void DeviceState::wait_for(std::uint64_t serial) const {
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &timeline;
    info.pValues = &serial;
    check(*this, vkWaitSemaphores(device, &info, UINT64_MAX), "wait for the queue");
}

Memory DeviceState::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted, bool map) const {
    Memory m;
    std::uint32_t type = UINT32_MAX;
    for (int pass = 0; pass < 2 && type == UINT32_MAX; ++pass) {
        for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
            if (!(req.memoryTypeBits & (1u << i))) continue;
            const auto flags = memory_properties.memoryTypes[i].propertyFlags;
            // First pass: every wanted flag; second: only the host-visible ones a map needs.
            const VkMemoryPropertyFlags need =
                pass == 0
                    ? wanted
                    : (wanted & (VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
            if ((flags & need) == need) {
                type = i;
                break;
            }
        }
    }
    if (type == UINT32_MAX) {
        check(*this, VK_ERROR_OUT_OF_DEVICE_MEMORY, "no memory type fits");
        return m;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = req.size;
    info.memoryTypeIndex = type;
    if (!check(*this, vkAllocateMemory(device, &info, nullptr, &m.memory), "allocate memory"))
        return Memory{};
    m.size = req.size;
    if (map && !check(*this, vkMapMemory(device, m.memory, 0, VK_WHOLE_SIZE, 0, &m.mapped), "map memory"))
        m.mapped = nullptr;
    allocated_bytes += m.size;
    ++allocations;
    return m;
}

void DeviceState::release(const Memory& m) const {
    if (!m.memory) return;
    vkFreeMemory(device, m.memory, nullptr);
    allocated_bytes -= m.size;
    --allocations;
}

VkCommandBuffer DeviceState::pending_locked() {
    if (pending) return pending;
    const std::uint64_t done = completed();
    for (auto it = spent_writes.begin(); it != spent_writes.end(); ++it) {
        if (it->first <= done) {
            pending = it->second;
            spent_writes.erase(it);
            vkResetCommandBuffer(pending, 0);
            break;
        }
    }
    if (!pending) {
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        info.commandPool = write_pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        check(*this, vkAllocateCommandBuffers(device, &info, &pending), "allocate command buffer");
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(pending, &begin);
    memory_barrier(pending);
    return pending;
}

std::pair<StagingBlock*, std::uint64_t> DeviceState::stage_locked(std::uint64_t size) {
    size = (size + 15) & ~std::uint64_t{15};
    auto make = [&](std::uint64_t bytes, bool dedicated) {
        StagingBlock block;
        block.size = bytes;
        block.dedicated = dedicated;
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        check(*this, vkCreateBuffer(device, &info, nullptr, &block.buffer), "create staging");
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, block.buffer, &req);
        Memory m =
            allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
        block.memory = m.memory;
        block.mapped = static_cast<std::uint8_t*>(m.mapped);
        if (block.memory) vkBindBufferMemory(device, block.buffer, block.memory, 0);
        return block;
    };
    if (size > kStagingBlock / 2) {
        staging_busy.push_back(make(size, true));
        staging_busy.back().used = size;
        return {&staging_busy.back(), 0};
    }
    if (!staging_current.buffer || staging_current.used + size > staging_current.size) {
        if (staging_current.buffer) staging_busy.push_back(staging_current);
        staging_current = StagingBlock{};
        const std::uint64_t done = completed();
        for (auto it = staging_busy.begin(); it != staging_busy.end();) {
            if (it->serial <= done && it->serial != 0 && !it->dedicated) {
                staging_free.push_back(*it);
                it = staging_busy.erase(it);
            } else if (it->serial <= done && it->serial != 0 && it->dedicated) {
                vkDestroyBuffer(device, it->buffer, nullptr);
                release(Memory{it->memory, it->size, nullptr});
                it = staging_busy.erase(it);
            } else {
                ++it;
            }
        }
        if (!staging_free.empty()) {
            staging_current = staging_free.back();
            staging_free.pop_back();
            staging_current.used = 0;
        } else {
            staging_current = make(kStagingBlock, false);
        }
    }
    const std::uint64_t at = staging_current.used;
    staging_current.used += size;
    return {&staging_current, at};
}

std::uint64_t DeviceState::submit_locked(const std::vector<VkCommandBuffer>& buffers) {
    std::vector<VkCommandBufferSubmitInfo> infos;
    VkCommandBuffer writes = VK_NULL_HANDLE;
    if (pending) {
        memory_barrier(pending);
        vkEndCommandBuffer(pending);
        writes = pending;
        pending = VK_NULL_HANDLE;
        infos.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, writes, 0});
    }
    for (auto cb : buffers) infos.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, cb, 0});
    const std::uint64_t serial = last_submitted.load() + 1;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = timeline;
    signal.value = serial;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = static_cast<std::uint32_t>(infos.size());
    submit.pCommandBufferInfos = infos.data();
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    check(*this, vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE), "submit");
    last_submitted.store(serial);
    ++submissions;
    if (writes) spent_writes.emplace_back(serial, writes);
    if (staging_current.buffer && staging_current.used > 0) staging_current.serial = serial;
    for (auto& block : staging_busy)
        if (block.serial == 0) block.serial = serial;
    // The pending writes' references live until the submission is done.
    if (!pending_refs.empty()) {
        auto refs = std::make_shared<std::vector<std::shared_ptr<const void>>>(std::move(pending_refs));
        pending_refs.clear();
        std::lock_guard lock(grave_mutex);
        graveyard.emplace_back(serial, [refs] { refs->clear(); });
    }
    return serial;
}

std::shared_ptr<ThreadPool> DeviceState::thread_pool() {
    std::lock_guard lock(pools_mutex);
    auto& slot = thread_pools[std::this_thread::get_id()];
    if (!slot) {
        slot = std::make_shared<ThreadPool>();
        VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        info.queueFamilyIndex = family;
        check(*this, vkCreateCommandPool(device, &info, nullptr, &slot->pool), "create command pool");
    }
    return slot;
}

VkDescriptorSet DeviceState::allocate_set(VkDescriptorSetLayout layout,
                                          std::shared_ptr<DescriptorPool>& from) {
    std::lock_guard lock(descriptor_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (descriptor_pools.empty() || descriptor_pools.back()->full) {
            // A released, finished pool is reset and reused before a new one is made.
            std::shared_ptr<DescriptorPool> reuse;
            for (auto it = descriptor_pools.begin(); it != descriptor_pools.end(); ++it) {
                if ((*it)->full && (*it)->live == 0) {
                    reuse = *it;
                    descriptor_pools.erase(it);
                    break;
                }
            }
            if (reuse) {
                vkResetDescriptorPool(device, reuse->pool, 0);
                reuse->full = false;
            } else {
                reuse = std::make_shared<DescriptorPool>();
                const VkDescriptorPoolSize sizes[] = {
                    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 512},
                    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 128},
                    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 128},
                    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 64},
                    {VK_DESCRIPTOR_TYPE_SAMPLER, 512},
                    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1024},
                };
                VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
                info.maxSets = 256;
                info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
                info.pPoolSizes = sizes;
                check(*this, vkCreateDescriptorPool(device, &info, nullptr, &reuse->pool),
                      "create descriptor pool");
            }
            descriptor_pools.push_back(reuse);
        }
        auto& pool = descriptor_pools.back();
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = pool->pool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult r = vkAllocateDescriptorSets(device, &info, &set);
        if (r == VK_SUCCESS) {
            ++pool->live;
            from = pool;
            return set;
        }
        if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) {
            check(*this, r, "allocate descriptor set");
            return VK_NULL_HANDLE;
        }
        pool->full = true;
    }
    check(*this, VK_ERROR_OUT_OF_POOL_MEMORY, "allocate descriptor set");
    return VK_NULL_HANDLE;
}

}  // namespace ks::render::gpu::detail

namespace ks::render::gpu {

using namespace detail;

const Features& Device::features() const {
    return state_->features;
}
const Limits& Device::limits() const {
    return state_->limits;
}
float Device::timestamp_period() const {
    return state_->properties.limits.timestampPeriod;
}

void Device::wait_idle() const {
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(state_->queue_mutex);
        if (state_->pending) state_->submit_locked({});
        serial = state_->last_submitted.load();
    }
    state_->wait_for(serial);
    // Destroying an object may bury others (an encoder's references): collect until none is left.
    for (;;) {
        state_->collect();
        std::lock_guard lock(state_->grave_mutex);
        if (std::none_of(state_->graveyard.begin(), state_->graveyard.end(),
                         [&](const auto& e) { return e.first <= serial; }))
            break;
    }
}

DeviceCounters Device::counters() const {
    DeviceCounters c;
    c.shader_modules = state_->shader_modules;
    c.render_pipelines = state_->render_pipelines;
    c.submissions = state_->submissions;
    c.upload_flushes = state_->upload_flushes;
    c.textures_alive = state_->textures_alive;
    c.allocated_bytes = state_->allocated_bytes;
    c.allocations = state_->allocations;
    return c;
}

void Device::count_upload_flush() const {
    ++state_->upload_flushes;
}

void Device::inject_fault(Fault fault) const {
    const VkResult r = fault == Fault::OutOfMemory ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                       : fault == Fault::Lost      ? VK_ERROR_DEVICE_LOST
                                                   : VK_ERROR_UNKNOWN;
    check(*state_, r, "injected fault");
}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data) const {
    if (data.empty() || !buffer) return;
    auto& s = *state_;
    std::lock_guard lock(s.queue_mutex);
    VkCommandBuffer cb = s.pending_locked();
    auto [block, at] = s.stage_locked(data.size());
    if (!block->mapped) return;
    std::memcpy(block->mapped + at, data.data(), data.size());
    VkBufferCopy region{at, offset, data.size()};
    vkCmdCopyBuffer(cb, block->buffer, buffer.obj_->buffer, 1, &region);
    memory_barrier(cb);  // later writes of the same range come in call order
    s.pending_refs.push_back(buffer.obj_);
}

void Queue::write_texture(const TexelCopyTexture& dst, std::span<const std::uint8_t> data,
                          const TexelCopyBufferLayout& layout, Extent3D extent) const {
    if (!dst.texture || data.empty()) return;
    auto& s = *state_;
    const auto& t = *dst.texture.obj_;
    const TextureFormat format = t.descriptor.format;
    const std::uint32_t block = is_block_compressed(format) ? 4 : 1;
    const std::uint32_t bpb = block_bytes(format);
    const std::uint32_t row_blocks = (extent.width + block - 1) / block;
    const std::uint32_t rows = (extent.height + block - 1) / block;
    const std::uint32_t rows_per_image =
        layout.rows_per_image ? (layout.rows_per_image + block - 1) / block : rows;
    const std::uint64_t tight_row = std::uint64_t{row_blocks} * bpb;
    const std::uint64_t src_row = layout.bytes_per_row ? layout.bytes_per_row : tight_row;
    const std::uint64_t images = extent.depth_or_layers;
    const std::uint64_t need = tight_row * rows * images;
    // Rows are repacked tightly into the staging memory.
    std::lock_guard lock(s.queue_mutex);
    VkCommandBuffer cb = s.pending_locked();
    auto [stage, at] = s.stage_locked(need);
    if (!stage->mapped) return;
    for (std::uint64_t img = 0; img < images; ++img)
        for (std::uint64_t r = 0; r < rows; ++r) {
            const std::uint64_t from = layout.offset + (img * rows_per_image + r) * src_row;
            const std::uint64_t to = at + (img * rows + r) * tight_row;
            if (from >= data.size()) continue;
            const std::uint64_t n = std::min<std::uint64_t>(tight_row, data.size() - from);
            std::memcpy(stage->mapped + to, data.data() + from, n);
        }
    const VkImageAspectFlags aspect = aspect_of(format);
    image_barrier(cb, t.image, aspect, t.rest, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferOffset = at;
    region.bufferRowLength = row_blocks * block;
    region.bufferImageHeight = rows * block;
    const bool is3d = t.descriptor.dimension == TextureDimension::D3;
    region.imageSubresource = {aspect, dst.mip_level, is3d ? 0 : dst.origin[2],
                               is3d ? 1 : extent.depth_or_layers};
    region.imageOffset = {static_cast<std::int32_t>(dst.origin[0]), static_cast<std::int32_t>(dst.origin[1]),
                          is3d ? static_cast<std::int32_t>(dst.origin[2]) : 0};
    region.imageExtent = {extent.width, extent.height, is3d ? extent.depth_or_layers : 1};
    vkCmdCopyBufferToImage(cb, stage->buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(cb, t.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, t.rest);
    s.pending_refs.push_back(dst.texture.obj_);
}

std::uint64_t Queue::submit(std::vector<CommandBuffer> buffers) const {
    auto& s = *state_;
    std::vector<VkCommandBuffer> cbs;
    for (auto& b : buffers)
        if (b.obj_ && b.obj_->finished && !b.obj_->submitted) cbs.push_back(b.obj_->cb);
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(s.queue_mutex);
        serial = s.submit_locked(cbs);
    }
    // Each command buffer and what it recorded live until the submission is done.
    for (auto& b : buffers) {
        if (!b.obj_ || b.obj_->submitted) continue;
        b.obj_->submitted = true;
        std::lock_guard lock(s.grave_mutex);
        s.graveyard.emplace_back(serial, [obj = std::move(b.obj_)]() mutable { obj.reset(); });
    }
    s.collect();
    return serial;
}

}  // namespace ks::render::gpu
