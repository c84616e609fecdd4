// The GPU layer's inner records over Vulkan: the device state (queue, timeline, pending writes,
// staging ring, graveyard, command pools, descriptor pools) and one record per handle type.
// Internal to ks-render; the public shapes are in gpu.hpp.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ks/render/gpu/gpu.hpp"

namespace ks::render::gpu::detail {

VkFormat vk_format(TextureFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);
VkImageLayout rest_layout(const TextureDescriptor& descriptor);
VkCompareOp vk_compare(CompareFunction compare);

// Reports a failed call through the device's handlers; answers whether `result` is a success.
bool check(const DeviceState& device, VkResult result, const char* what);

// A block of host-visible memory the staging ring hands out.
struct StagingBlock {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    std::uint64_t serial = 0;  // the submission that last used it
    bool dedicated = false;
};

// The command pool of one recording thread. Spent command buffers come back to `recycled` from
// any thread; only the owning thread touches the pool itself.
struct ThreadPool {
    VkCommandPool pool = VK_NULL_HANDLE;
    std::mutex mutex;
    std::vector<VkCommandBuffer> recycled;
};

struct DescriptorPool {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::uint32_t live = 0;
    bool full = false;
};

struct Memory {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t size = 0;
    void* mapped = nullptr;
};

struct DeviceState {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkPhysicalDeviceProperties properties{};
    Features features;
    Limits limits;
    bool anisotropy_supported = false;
    bool hooks = false;

    // The queue, its pending writes and the staging ring, behind one lock.
    mutable std::mutex queue_mutex;
    VkSemaphore timeline = VK_NULL_HANDLE;
    std::atomic<std::uint64_t> last_submitted{0};
    VkCommandPool write_pool = VK_NULL_HANDLE;
    VkCommandBuffer pending = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<const void>> pending_refs;
    std::vector<std::pair<std::uint64_t, VkCommandBuffer>> spent_writes;
    std::vector<StagingBlock> staging_free;
    std::vector<StagingBlock> staging_busy;
    StagingBlock staging_current;

    // Objects waiting for a submission to finish before they are destroyed.
    mutable std::mutex grave_mutex;
    mutable std::vector<std::pair<std::uint64_t, std::function<void()>>> graveyard;

    mutable std::mutex pools_mutex;
    std::map<std::thread::id, std::shared_ptr<ThreadPool>> thread_pools;

    mutable std::mutex descriptor_mutex;
    std::vector<std::shared_ptr<DescriptorPool>> descriptor_pools;  // the last one is current

    mutable std::atomic<std::uint64_t> shader_modules{0}, render_pipelines{0}, submissions{0},
        upload_flushes{0}, textures_alive{0}, allocated_bytes{0}, allocations{0};

    ~DeviceState();

    std::uint64_t completed() const;
    // Destroys what waited for finished submissions (outside the graveyard lock).
    void collect() const;
    void bury(std::function<void()> destroy) const;
    void wait_for(std::uint64_t serial) const;

    Memory allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted, bool map) const;
    void release(const Memory& memory) const;

    // Under queue_mutex: the pending writes command buffer, begun.
    VkCommandBuffer pending_locked();
    // Under queue_mutex: `size` bytes of staging memory aligned to 16.
    std::pair<StagingBlock*, std::uint64_t> stage_locked(std::uint64_t size);
    // Under queue_mutex: submits the pending writes and `buffers`; answers the serial.
    std::uint64_t submit_locked(const std::vector<VkCommandBuffer>& buffers);

    std::shared_ptr<ThreadPool> thread_pool();
    VkDescriptorSet allocate_set(VkDescriptorSetLayout layout, std::shared_ptr<DescriptorPool>& from);
};

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to);
void memory_barrier(VkCommandBuffer cb);

struct BufferObj {
    std::shared_ptr<DeviceState> device;
    BufferDescriptor descriptor;
    VkBuffer buffer = VK_NULL_HANDLE;
    Memory memory;
    ~BufferObj();
};

struct TextureObj {
    std::shared_ptr<DeviceState> device;
    TextureDescriptor descriptor;
    VkImage image = VK_NULL_HANDLE;
    Memory memory;
    VkImageLayout rest = VK_IMAGE_LAYOUT_GENERAL;
    ~TextureObj();
};

struct ViewObj {
    std::shared_ptr<TextureObj> texture;
    VkImageView view = VK_NULL_HANDLE;
    TextureFormat format = TextureFormat::Undefined;
    ViewDimension dimension = ViewDimension::D2;
    std::uint32_t base_mip = 0;
    std::uint32_t base_layer = 0;
    std::uint32_t layers = 1;
    ~ViewObj();
};

struct SamplerObj {
    std::shared_ptr<DeviceState> device;
    SamplerDescriptor descriptor;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerObj();
};

struct LayoutObj {
    std::shared_ptr<DeviceState> device;
    BindGroupLayoutDescriptor descriptor;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    ~LayoutObj();
};

struct GroupObj {
    std::shared_ptr<DeviceState> device;
    std::shared_ptr<LayoutObj> layout;
    std::string label;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<DescriptorPool> pool;
    std::vector<std::shared_ptr<const void>> refs;  // what the set points at
    ~GroupObj();
};

struct PipelineLayoutObj {
    std::shared_ptr<DeviceState> device;
    std::vector<std::shared_ptr<LayoutObj>> groups;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ~PipelineLayoutObj();
};

struct ModuleEntry {
    std::string name;
    ShaderStage stage = ShaderStage::Vertex;
    VkShaderModule module = VK_NULL_HANDLE;
    // Overridable constants: name -> (constant id, type: 'f' float, 'b' bool, 'i' int, 'u' uint).
    std::map<std::string, std::pair<std::uint32_t, char>, std::less<>> constants;
};

struct ModuleObj {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::vector<ModuleEntry> entries;
    const ModuleEntry* find(std::string_view name) const;
    ~ModuleObj();
};

struct PipelineObj {
    std::shared_ptr<DeviceState> device;
    RenderPipelineDescriptor descriptor;
    std::shared_ptr<PipelineLayoutObj> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~PipelineObj();
};

struct QuerySetObj {
    std::shared_ptr<DeviceState> device;
    VkQueryPool pool = VK_NULL_HANDLE;
    std::uint32_t count = 0;
    ~QuerySetObj();
};

struct EncoderObj {
    std::shared_ptr<DeviceState> device;
    std::shared_ptr<ThreadPool> pool;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    std::string label;
    std::vector<std::shared_ptr<const void>> refs;
    std::vector<VkQueryPool> reset_pools;
    bool finished = false;
    bool submitted = false;

    // The open render pass.
    bool in_pass = false;
    std::vector<std::pair<std::shared_ptr<TextureObj>, VkImageLayout>> pass_images;
    std::shared_ptr<PipelineObj> pipeline;
    struct Bound {
        std::shared_ptr<GroupObj> group;
        std::vector<std::uint32_t> offsets;
        bool dirty = false;
    };
    std::array<Bound, 4> groups;

    void keep(std::shared_ptr<const void> ref) { refs.push_back(std::move(ref)); }
    void reset_query_pool(VkQueryPool pool, std::uint32_t count);
    void flush_groups();
    void end_pass();
    ~EncoderObj();
};

}  // namespace ks::render::gpu::detail
