// Opening the GPU: instance (no layers asked for), the adapter (a discrete GPU before an
// integrated one before a virtual one before a CPU device; Vulkan 1.3 with a graphics queue),
// the device "ks-render" with block compression when offered and timestamps only under
// HALVENDOR_GPU_PROFILE; the error hooks, the probe thread and the device helpers.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "ks/assets/install/switches.hpp"
#include "ks/render/gpu/context.hpp"
#include "switches/switch_text.hpp"
#include "vk.hpp"

namespace ks::render::gpu {

using namespace detail;

namespace {

struct Hooks {
    std::mutex mutex;
    FatalHook hook;
    std::atomic<bool> device_hooks{false};
};
Hooks& hooks() {
    static Hooks h;
    return h;
}

std::atomic<std::uint64_t> g_validation_errors{0}, g_validation_warnings{0};

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        ++g_validation_errors;
        std::fprintf(stderr, "ks-render: validation: %s\n", data && data->pMessage ? data->pMessage : "");
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        ++g_validation_warnings;
        std::fprintf(stderr, "ks-render: validation warning: %s\n",
                     data && data->pMessage ? data->pMessage : "");
    }
    return VK_FALSE;
}

// Ends the process with `code` unless the hook takes the failure over.
void fatal(const std::string& line, int code) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    FatalHook hook;
    {
        std::lock_guard lock(hooks().mutex);
        hook = hooks().hook;
    }
    if (hook && hook(line, code)) return;
    std::_Exit(code);
}

bool profile_switch() {
    static const bool on = switch_text::exact_word("HALVENDOR_GPU_PROFILE", "1");
    return on;
}

std::string device_type_name(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return "DiscreteGpu";
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return "IntegratedGpu";
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return "VirtualGpu";
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return "Cpu";
        default:
            return "Other";
    }
}

bool offers_swapchain(VkPhysicalDevice p) {
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(p, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    vkEnumerateDeviceExtensionProperties(p, nullptr, &n, exts.data());
    return std::any_of(exts.begin(), exts.end(), [](const auto& e) {
        return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
    });
}

int type_rank(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 3;
        default:
            return 4;
    }
}

std::atomic<std::uint16_t> g_anisotropy_setting{0};

}  // namespace

void set_fatal_hook(FatalHook hook) {
    std::lock_guard lock(hooks().mutex);
    if (!hooks().hook) hooks().hook = std::move(hook);
}

void enable_device_hooks() {
    hooks().device_hooks = true;
}

void on_uncaptured_error(Fault kind, std::string_view text) {
    if (kind == Fault::OutOfMemory)
        fatal(fmt::format("environment: GPU out of memory (Vulkan reported out of memory: {})", text), 87);
    else if (kind == Fault::Lost)
        on_device_lost("Unknown", text);
    else
        fatal(fmt::format("Vulkan error: {}", text), 101);
}

void on_device_lost(std::string_view reason, std::string_view message) {
    fatal(fmt::format("environment: GPU device lost ({}): {}", reason, message), 88);
}

ValidationCounts validation_messages() {
    return {g_validation_errors.load(), g_validation_warnings.load()};
}

std::optional<std::uint64_t> probe_interval(std::string_view value) {
    auto n = switch_text::parse_unsigned(switch_text::trim(value), UINT64_MAX);
    if (!n || *n == 0) return std::nullopt;
    return n;
}

std::optional<AllocatorReport> allocator_report(const Device& device) {
    if (!device) return std::nullopt;
    const auto c = device.counters();
    return AllocatorReport{c.allocated_bytes, c.allocated_bytes, c.allocations};
}

// The probe: a thread "gpu-probe" that writes the allocator report every interval until the Gpu
// that started it is dropped, which stops and joins it.
class ProbeThread {
  public:
    ProbeThread(std::uint64_t seconds, Device device) {
        thread_ = std::thread([this, seconds, device] { run(seconds, device); });
    }
    ~ProbeThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void run(std::uint64_t seconds, Device device) {
        pthread_setname_np(pthread_self(), "gpu-probe");
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        for (;;) {
            if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; })) return;
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto report = allocator_report(device);
            if (!report)
                std::fprintf(stderr, "[gpu-probe] t=%.1fs no allocator report\n", t);
            else
                std::fprintf(stderr, "[gpu-probe] t=%.1fs allocated=%.1fMB reserved=%.1fMB blocks=%llu\n", t,
                             report->allocated / 1048576.0, report->reserved / 1048576.0,
                             static_cast<unsigned long long>(report->blocks));
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

Gpu::Gpu(Gpu&&) noexcept = default;
Gpu& Gpu::operator=(Gpu&& other) noexcept {
    if (this != &other) {
        probe_.reset();
        if (device) device.wait_idle();
        info = std::move(other.info);
        device = std::move(other.device);
        queue = std::move(other.queue);
        pipeline_cache = std::move(other.pipeline_cache);
        probe_ = std::move(other.probe_);
    }
    return *this;
}
// Dropping the Gpu stops the probe, then drains the device: pending writes are submitted and
// everything waiting in the graveyard is destroyed, which also ends the references that pending
// work held on the device. Objects dropped later are destroyed by the device when it goes.
Gpu::~Gpu() {
    probe_.reset();
    if (device) device.wait_idle();
}
bool Gpu::probe_running() const {
    return probe_ != nullptr;
}

Result<std::optional<Gpu>> Gpu::open() {
    return open(std::vector<std::string>{});
}

Result<std::optional<Gpu>> Gpu::open(const std::vector<std::string>& instance_extensions) {
    auto state = std::make_shared<DeviceState>();
    state->hooks = hooks().device_hooks.load();

    // 1. The instance: no layers; the debug-utils extension when the loader offers it, so that a
    //    validation layer switched on through the environment can report to us.
    std::uint32_t ext_count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &ext_count, nullptr);
    std::vector<VkExtensionProperties> exts(ext_count);
    vkEnumerateInstanceExtensionProperties(nullptr, &ext_count, exts.data());
    const bool debug_utils = std::any_of(exts.begin(), exts.end(), [](const auto& e) {
        return std::strcmp(e.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0;
    });
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "halvendor";
    app.pEngineName = "ks-render";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    std::vector<const char*> ext_names;
    if (debug_utils) ext_names.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    for (const auto& wanted : instance_extensions) {
        const bool offered = std::any_of(exts.begin(), exts.end(), [&](const auto& e) {
            return wanted == e.extensionName;
        });
        // A loader without the window's surface extensions has no adapter that can present.
        if (!offered) return std::optional<Gpu>{};
        ext_names.push_back(wanted.c_str());
    }
    info.enabledExtensionCount = static_cast<std::uint32_t>(ext_names.size());
    info.ppEnabledExtensionNames = ext_names.data();
    const VkResult ir = vkCreateInstance(&info, nullptr, &state->instance);
    if (ir == VK_ERROR_INCOMPATIBLE_DRIVER || ir == VK_ERROR_INITIALIZATION_FAILED)
        return std::optional<Gpu>{};  // no driver at all: no adapter
    if (ir != VK_SUCCESS)
        return Unexpected(KsError(ErrorKind::Internal,
                                  fmt::format("create the GPU instance: VkResult {}", static_cast<int>(ir))));
    if (debug_utils) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        m.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        m.messageType =
            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        m.pfnUserCallback = on_debug_message;
        if (create) create(state->instance, &m, nullptr, &state->messenger);
    }

    // 2. The adapter.
    const bool presenting = !instance_extensions.empty();
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(state->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(state->instance, &count, physicals.data());
    int best_rank = 99;
    for (auto p : physicals) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(p, &props);
        if (props.apiVersion < VK_API_VERSION_1_3) continue;
        if (presenting && !offers_swapchain(p)) continue;
        std::uint32_t fams = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(p, &fams, nullptr);
        std::vector<VkQueueFamilyProperties> families(fams);
        vkGetPhysicalDeviceQueueFamilyProperties(p, &fams, families.data());
        for (std::uint32_t f = 0; f < fams; ++f) {
            if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            if (type_rank(props.deviceType) < best_rank) {
                best_rank = type_rank(props.deviceType);
                state->physical = p;
                state->family = f;
            }
            break;
        }
    }
    if (!state->physical) return std::optional<Gpu>{};

    // 3. Features and limits.
    vkGetPhysicalDeviceProperties(state->physical, &state->properties);
    vkGetPhysicalDeviceMemoryProperties(state->physical, &state->memory_properties);
    VkPhysicalDeviceFeatures offered{};
    vkGetPhysicalDeviceFeatures(state->physical, &offered);
    std::uint32_t fams = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(state->physical, &fams, nullptr);
    std::vector<VkQueueFamilyProperties> families(fams);
    vkGetPhysicalDeviceQueueFamilyProperties(state->physical, &fams, families.data());
    const auto& lim = state->properties.limits;
    state->features.texture_compression_bc = offered.textureCompressionBC;
    if (profile_switch() && lim.timestampComputeAndGraphics &&
        families[state->family].timestampValidBits > 0) {
        state->features.timestamp_query = true;
        state->features.timestamp_inside_encoders = true;
        state->features.timestamp_inside_passes = true;
    }
    state->anisotropy_supported = offered.samplerAnisotropy;
    state->limits.max_texture_dimension_2d = lim.maxImageDimension2D;
    state->limits.max_texture_array_layers = std::min(lim.maxImageArrayLayers, 256u);
    state->limits.max_storage_buffers_per_stage = std::min(lim.maxPerStageDescriptorStorageBuffers, 8u);
    state->limits.max_bind_groups = 4;
    state->limits.min_uniform_buffer_offset_alignment = 256;
    state->limits.max_buffer_size = 268435456;

    // 4. The device.
    VkPhysicalDeviceFeatures enabled{};
    enabled.textureCompressionBC = offered.textureCompressionBC;
    enabled.samplerAnisotropy = offered.samplerAnisotropy;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.pNext = &v13;
    v12.timelineSemaphore = VK_TRUE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = state->family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo dinfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dinfo.pNext = &v12;
    dinfo.queueCreateInfoCount = 1;
    dinfo.pQueueCreateInfos = &queue;
    dinfo.pEnabledFeatures = &enabled;
    const char* swapchain_ext[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    if (presenting) {
        dinfo.enabledExtensionCount = 1;
        dinfo.ppEnabledExtensionNames = swapchain_ext;
    }
    const VkResult dr = vkCreateDevice(state->physical, &dinfo, nullptr, &state->device);
    if (dr != VK_SUCCESS)
        return Unexpected(
            KsError(ErrorKind::Internal,
                    fmt::format("request the GPU device \"ks-render\": VkResult {}", static_cast<int>(dr))));
    vkGetDeviceQueue(state->device, state->family, 0, &state->queue);
    VkSemaphoreTypeCreateInfo timeline{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo sinfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    sinfo.pNext = &timeline;
    vkCreateSemaphore(state->device, &sinfo, nullptr, &state->timeline);
    VkCommandPoolCreateInfo pinfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pinfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pinfo.queueFamilyIndex = state->family;
    vkCreateCommandPool(state->device, &pinfo, nullptr, &state->write_pool);

    // 5-7. The Gpu, the probe, the adapter record, the empty pipeline cache.
    Gpu gpu;
    gpu.device.state_ = state;
    gpu.queue.state_ = state;
    gpu.info.name = state->properties.deviceName;
    gpu.info.vendor = state->properties.vendorID;
    gpu.info.device = state->properties.deviceID;
    gpu.info.device_type = device_type_name(state->properties.deviceType);
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(state->physical, &props2);
    gpu.info.driver = driver.driverName;
    gpu.info.driver_info = driver.driverInfo;
    gpu.pipeline_cache = std::make_shared<PipelineCache>();
    if (auto value = switch_text::raw("HALVENDOR_GPU_PROBE"))
        if (auto seconds = probe_interval(*value)) {
            try {
                gpu.probe_ = std::make_unique<ProbeThread>(*seconds, gpu.device);
            } catch (const std::system_error&) {
                // A thread that cannot be started is skipped.
            }
        }
    return std::optional<Gpu>(std::move(gpu));
}

Result<std::vector<std::uint8_t>> read_back(const Device& device, const Queue& queue, const Texture& texture,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t texel_size) {
    if (width == 0 || height == 0 || texel_size == 0)
        return Unexpected(KsError(ErrorKind::Limit, "readback size and texel size must be non-zero"));
    const std::uint64_t row = std::uint64_t{width} * texel_size;
    const std::uint64_t padded = (row + 255) / 256 * 256;
    Buffer buffer = device.create_buffer(
        {"ks-render readback", padded * height, buffer_usage::MapRead | buffer_usage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder("ks-render readback encoder");
    encoder.copy_texture_to_buffer({texture, 0, {0, 0, 0}}, buffer,
                                   {0, static_cast<std::uint32_t>(padded), height}, {width, height, 1});
    queue.submit({encoder.finish()});
    auto mapped = buffer.read_mapped(0, padded * height);
    if (!mapped)
        return Unexpected(
            KsError(ErrorKind::Internal, fmt::format("map readback: {}", mapped.error().to_string())));
    std::vector<std::uint8_t> out(row * height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + y * row, mapped->data() + y * padded, row);
    return out;
}

void submit_queued(const Queue& queue) {
    queue.submit({});
}

bool pace_uploads(std::uint64_t& counter, const Device& device, const Queue& queue, std::uint64_t bytes) {
    counter = counter > UINT64_MAX - bytes ? UINT64_MAX : counter + bytes;
    if (counter < kUploadFlushBytes) return false;
    submit_queued(queue);
    device.wait_idle();
    device.count_upload_flush();
    counter = 0;
    return true;
}

std::uint64_t texture_byte_size(const TextureDescriptor& d) {
    const std::uint32_t block = is_block_compressed(d.format) ? 4 : 1;
    const std::uint64_t bytes = block_bytes(d.format) ? block_bytes(d.format) : 4;
    std::uint64_t total = 0;
    for (std::uint32_t mip = 0; mip < std::max(d.mip_level_count, 1u); ++mip) {
        const std::uint64_t w = std::max(d.size.width >> mip, 1u);
        const std::uint64_t h = std::max(d.size.height >> mip, 1u);
        total += (w + block - 1) / block * ((h + block - 1) / block) * bytes;
    }
    return total * std::max(d.size.depth_or_layers, 1u) * std::max(d.sample_count, 1u);
}

std::uint32_t msaa_sample_count(const Device& device, TextureFormat target) {
    if (switch_text::exact_word("HALVENDOR_MSAA", "off")) return 1;
    auto counts = [&](TextureFormat f, VkImageUsageFlags usage) -> VkSampleCountFlags {
        if (auto fake = switch_text::text("HALVENDOR_FAKE_MSAA_COUNTS")) {
            VkSampleCountFlags out = 0;
            for (char c : *fake)
                if (c >= '1' && c <= '8') out |= 1u << (c - '0' == 8 ? 3 : (c - '0') / 2);
            return out;
        }
        VkImageFormatProperties props{};
        if (vkGetPhysicalDeviceImageFormatProperties(device.state_->physical, vk_format(f), VK_IMAGE_TYPE_2D,
                                                     VK_IMAGE_TILING_OPTIMAL, usage, 0, &props) != VK_SUCCESS)
            return VK_SAMPLE_COUNT_1_BIT;
        return props.sampleCounts;
    };
    const VkSampleCountFlags colour =
        counts(target, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    const VkSampleCountFlags depth =
        counts(TextureFormat::Depth32Float,
               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    if ((colour & depth & VK_SAMPLE_COUNT_4_BIT)) return 4;
    if ((colour & depth & VK_SAMPLE_COUNT_2_BIT)) return 2;
    return 1;
}

std::uint32_t pipeline_thread_count() {
    if (auto v = switch_text::text("HALVENDOR_PIPELINE_THREADS"))
        if (auto n = switch_text::parse_unsigned(*v, UINT32_MAX))
            return std::max<std::uint32_t>(static_cast<std::uint32_t>(*n), 1);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : std::min(hw, 4u);
}

void set_anisotropy_setting(std::uint16_t value) {
    g_anisotropy_setting = value;
}

std::uint16_t anisotropy() {
    if (auto v = switch_text::text("HALVENDOR_ANISO"))
        if (auto n = switch_text::parse_unsigned(*v, UINT64_MAX))
            return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(*n, 1, 16));
    if (const auto s = g_anisotropy_setting.load(); s != 0) return std::min<std::uint16_t>(s, 16);
    return 8;
}

}  // namespace ks::render::gpu
