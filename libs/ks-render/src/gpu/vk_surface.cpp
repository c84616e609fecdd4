// The window surface over VK_KHR_surface and VK_KHR_swapchain. Frames are drawn into a texture of
// the renderer's own and copied into the acquired image, so the renderer never sees swap-chain
// images: the copy waits for the image through a fence, runs after every earlier submission on
// the one queue, and the present follows once the copy has finished. That costs the overlap of
// one frame, which the software rasteriser never had anyway, and keeps the layer's one timeline.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ks/render/gpu/surface.hpp"
#include "vk.hpp"

namespace ks::render::gpu {

struct SurfaceState {
    std::shared_ptr<detail::DeviceState> device;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    SurfaceConfiguration config;
    std::optional<AcquireStatus> fake;
    std::uint64_t presents = 0;

    ~SurfaceState() {
        if (!device) return;
        vkDeviceWaitIdle(device->device);
        if (swapchain) vkDestroySwapchainKHR(device->device, swapchain, nullptr);
        if (fence) vkDestroyFence(device->device, fence, nullptr);
        if (pool) vkDestroyCommandPool(device->device, pool, nullptr);
        if (surface) vkDestroySurfaceKHR(device->instance, surface, nullptr);
    }
};

namespace {

struct FormatRow {
    VkFormat vk;
    const char* name;
    TextureFormat format;
};
constexpr FormatRow kSurfaceFormats[] = {
    {VK_FORMAT_B8G8R8A8_SRGB, "bgra8unorm-srgb", TextureFormat::Bgra8UnormSrgb},
    {VK_FORMAT_B8G8R8A8_UNORM, "bgra8unorm", TextureFormat::Bgra8Unorm},
    {VK_FORMAT_R8G8B8A8_SRGB, "rgba8unorm-srgb", TextureFormat::Rgba8UnormSrgb},
    {VK_FORMAT_R8G8B8A8_UNORM, "rgba8unorm", TextureFormat::Rgba8Unorm},
    {VK_FORMAT_R16G16B16A16_SFLOAT, "rgba16float", TextureFormat::Rgba16Float},
    {VK_FORMAT_A2B10G10R10_UNORM_PACK32, "rgb10a2unorm", TextureFormat::Undefined},
};

std::optional<ColourSpace> space_of(VkColorSpaceKHR s) {
    switch (s) {
        case VK_COLOR_SPACE_SRGB_NONLINEAR_KHR: return ColourSpace::Srgb;
        case VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT: return ColourSpace::ExtendedSrgbLinear;
        case VK_COLOR_SPACE_HDR10_ST2084_EXT: return ColourSpace::Bt2100Pq;
        default: return std::nullopt;
    }
}
VkColorSpaceKHR vk_space(ColourSpace s) {
    switch (s) {
        case ColourSpace::ExtendedSrgbLinear: return VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
        case ColourSpace::Bt2100Pq: return VK_COLOR_SPACE_HDR10_ST2084_EXT;
        default: return VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    }
}
VkPresentModeKHR vk_mode(PresentMode m) {
    switch (m) {
        case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
        case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
        default: return VK_PRESENT_MODE_FIFO_KHR;
    }
}
VkCompositeAlphaFlagBitsKHR vk_alpha(AlphaMode a, VkCompositeAlphaFlagsKHR supported) {
    switch (a) {
        case AlphaMode::Opaque: return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        case AlphaMode::PreMultiplied: return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
        case AlphaMode::PostMultiplied: return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
        case AlphaMode::Inherit: return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
        case AlphaMode::Auto: break;
    }
    for (auto bit : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                     VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (supported & bit) return bit;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

}  // namespace

std::string_view present_mode_name(PresentMode mode) {
    switch (mode) {
        case PresentMode::Mailbox: return "mailbox";
        case PresentMode::Immediate: return "immediate";
        default: return "fifo";
    }
}

void* native_instance(const Gpu& gpu) {
    return gpu.device.state_->instance;
}

Surface::Surface() = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;
Surface::~Surface() = default;

Result<Surface> Surface::adopt(const Gpu& gpu, std::uint64_t raw_surface) {
    Surface s;
    s.state_ = std::make_unique<SurfaceState>();
    auto& st = *s.state_;
    st.device = gpu.device.state_;
    st.surface = reinterpret_cast<VkSurfaceKHR>(raw_surface);
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(st.device->physical, st.device->family, st.surface, &supported);
    if (!supported)
        return Unexpected(KsError(ErrorKind::Unsupported, "the adapter's queue cannot present to this window"));
    VkCommandPoolCreateInfo pinfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pinfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pinfo.queueFamilyIndex = st.device->family;
    vkCreateCommandPool(st.device->device, &pinfo, nullptr, &st.pool);
    VkFenceCreateInfo finfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(st.device->device, &finfo, nullptr, &st.fence);
    return s;
}

SurfaceCapabilities Surface::capabilities() const {
    SurfaceCapabilities caps;
    const auto& st = *state_;
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(st.device->physical, st.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(st.device->physical, st.surface, &n, formats.data());
    for (const auto& f : formats) {
        const auto row = std::find_if(std::begin(kSurfaceFormats), std::end(kSurfaceFormats),
                                      [&](const FormatRow& r) { return r.vk == f.format; });
        const auto space = space_of(f.colorSpace);
        if (row == std::end(kSurfaceFormats) || !space) continue;
        auto it = std::find_if(caps.formats.begin(), caps.formats.end(),
                               [&](const SurfaceFormat& e) { return e.name == row->name; });
        if (it == caps.formats.end()) {
            caps.formats.push_back({row->name, row->format, {}});
            it = caps.formats.end() - 1;
        }
        if (std::find(it->spaces.begin(), it->spaces.end(), *space) == it->spaces.end())
            it->spaces.push_back(*space);
    }
    vkGetPhysicalDeviceSurfacePresentModesKHR(st.device->physical, st.surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(st.device->physical, st.surface, &n, modes.data());
    for (auto m : modes) {
        if (m == VK_PRESENT_MODE_FIFO_KHR) caps.present_modes.push_back(PresentMode::Fifo);
        if (m == VK_PRESENT_MODE_MAILBOX_KHR) caps.present_modes.push_back(PresentMode::Mailbox);
        if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) caps.present_modes.push_back(PresentMode::Immediate);
    }
    VkSurfaceCapabilitiesKHR sc{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(st.device->physical, st.surface, &sc);
    caps.copy_src = (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) caps.alpha_modes.push_back(AlphaMode::Opaque);
    if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR)
        caps.alpha_modes.push_back(AlphaMode::PreMultiplied);
    if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR)
        caps.alpha_modes.push_back(AlphaMode::PostMultiplied);
    if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) caps.alpha_modes.push_back(AlphaMode::Inherit);
    return caps;
}

const SurfaceConfiguration& Surface::configuration() const {
    return state_->config;
}

Result<void> Surface::configure(const SurfaceConfiguration& config) {
    auto& st = *state_;
    auto& d = *st.device;
    VkSurfaceCapabilitiesKHR sc{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.physical, st.surface, &sc);
    std::uint32_t count = std::max<std::uint32_t>(sc.minImageCount, config.max_frame_latency + 1);
    if (sc.maxImageCount > 0) count = std::min(count, sc.maxImageCount);
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = st.surface;
    info.minImageCount = count;
    info.imageFormat = detail::vk_format(config.format);
    info.imageColorSpace = vk_space(config.space);
    // The extent the window reports wins where it fixes one; otherwise the configured size.
    info.imageExtent = {config.width, config.height};
    if (sc.currentExtent.width != 0xFFFFFFFFu) info.imageExtent = sc.currentExtent;
    info.imageExtent.width = std::max(info.imageExtent.width, 1u);
    info.imageExtent.height = std::max(info.imageExtent.height, 1u);
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (config.copy_src && (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = sc.currentTransform;
    info.compositeAlpha = vk_alpha(config.alpha, sc.supportedCompositeAlpha);
    info.presentMode = vk_mode(config.present_mode);
    info.clipped = VK_TRUE;
    info.oldSwapchain = st.swapchain;
    vkDeviceWaitIdle(d.device);
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(d.device, &info, nullptr, &created);
    if (st.swapchain) vkDestroySwapchainKHR(d.device, st.swapchain, nullptr);
    st.swapchain = VK_NULL_HANDLE;
    st.images.clear();
    if (r != VK_SUCCESS)
        return Unexpected(KsError(ErrorKind::Io, fmt::format("configure the surface: VkResult {}", static_cast<int>(r))));
    st.swapchain = created;
    std::uint32_t n = 0;
    vkGetSwapchainImagesKHR(d.device, st.swapchain, &n, nullptr);
    st.images.resize(n);
    vkGetSwapchainImagesKHR(d.device, st.swapchain, &n, st.images.data());
    st.config = config;
    return {};
}

void Surface::fake_acquire_status(std::optional<AcquireStatus> status) {
    state_->fake = status;
}

std::uint64_t Surface::presents() const {
    return state_->presents;
}

AcquireStatus Surface::present(const Texture& frame) {
    auto& st = *state_;
    auto& d = *st.device;
    if (st.fake && !acquired(*st.fake)) return *st.fake;
    if (!st.swapchain) return AcquireStatus::Outdated;
    std::uint32_t index = 0;
    vkResetFences(d.device, 1, &st.fence);
    const VkResult ar = vkAcquireNextImageKHR(d.device, st.swapchain, 1'000'000'000ull, VK_NULL_HANDLE, st.fence, &index);
    AcquireStatus status = AcquireStatus::Ok;
    switch (ar) {
        case VK_SUCCESS: break;
        case VK_SUBOPTIMAL_KHR: status = AcquireStatus::Suboptimal; break;
        case VK_TIMEOUT:
        case VK_NOT_READY: return AcquireStatus::Timeout;
        case VK_ERROR_OUT_OF_DATE_KHR: return AcquireStatus::Outdated;
        case VK_ERROR_SURFACE_LOST_KHR: return AcquireStatus::Lost;
        default: return AcquireStatus::Other;
    }
    vkWaitForFences(d.device, 1, &st.fence, VK_TRUE, UINT64_MAX);
    if (st.fake) status = *st.fake;

    VkCommandBufferAllocateInfo ainfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ainfo.commandPool = st.pool;
    ainfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ainfo.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(d.device, &ainfo, &cb);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    auto& src = *frame.obj_;
    const VkImage image = st.images[index];
    detail::image_barrier(cb, src.image, VK_IMAGE_ASPECT_COLOR_BIT, src.rest, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    detail::image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {std::min(src.descriptor.size.width, st.config.width),
                     std::min(src.descriptor.size.height, st.config.height), 1};
    vkCmdCopyImage(cb, src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &region);
    detail::image_barrier(cb, src.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src.rest);
    detail::image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkEndCommandBuffer(cb);
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(d.queue_mutex);
        serial = d.submit_locked({cb});
    }
    d.wait_for(serial);
    vkFreeCommandBuffers(d.device, st.pool, 1, &cb);
    VkPresentInfoKHR pinfo{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pinfo.swapchainCount = 1;
    pinfo.pSwapchains = &st.swapchain;
    pinfo.pImageIndices = &index;
    {
        std::lock_guard lock(d.queue_mutex);
        vkQueuePresentKHR(d.queue, &pinfo);
    }
    ++st.presents;
    return status;
}

}  // namespace ks::render::gpu
