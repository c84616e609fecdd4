// The presentation surface of a window: a Vulkan surface made by the window shell on the Gpu's
// instance, its capabilities (formats with the colour spaces each can present, present modes,
// alpha modes, whether images can be copied from), its configuration and the swap chain behind it.
//
// A frame is drawn into a texture of the surface's size and format; `present` copies that texture
// into the next image of the swap chain and presents it. Owned by whoever draws (one thread at a
// time); the Gpu must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/context.hpp"

namespace ks::render::gpu {

enum class PresentMode : std::uint8_t { Fifo, Mailbox, Immediate };
enum class ColourSpace : std::uint8_t { Srgb, ExtendedSrgbLinear, Bt2100Pq };
enum class AlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

std::string_view present_mode_name(PresentMode mode);  // "fifo", "mailbox", "immediate"

// One format the surface can present, with the colour spaces it offers for it. `format` is
// Undefined for formats the renderer cannot draw (such as rgb10a2unorm); `name` is the WebGPU name.
struct SurfaceFormat {
    std::string name;
    TextureFormat format = TextureFormat::Undefined;
    std::vector<ColourSpace> spaces;
};

struct SurfaceCapabilities {
    std::vector<SurfaceFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<AlphaMode> alpha_modes;
    bool copy_src = false;  // images may be copied from (read back)
};

struct SurfaceConfiguration {
    bool copy_src = false;  // read-back wanted (only when the surface allows it)
    TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    ColourSpace space = ColourSpace::Srgb;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t max_frame_latency = 2;
    AlphaMode alpha = AlphaMode::Auto;
};

// The outcome of asking for the next image.
enum class AcquireStatus : std::uint8_t { Ok, Suboptimal, Timeout, Outdated, Lost, Other };
inline bool acquired(AcquireStatus s) { return s == AcquireStatus::Ok || s == AcquireStatus::Suboptimal; }

struct SurfaceState;

class Surface {
  public:
    // Takes over a VkSurfaceKHR (given as its integer handle) made on the Gpu's instance.
    static Result<Surface> adopt(const Gpu& gpu, std::uint64_t raw_surface);
    Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    ~Surface();

    SurfaceCapabilities capabilities() const;
    // (Re)creates the swap chain; the previous one is dropped once the device is idle.
    Result<void> configure(const SurfaceConfiguration& config);
    const SurfaceConfiguration& configuration() const;
    // Copies `frame` (the configured size and format) into the next image and presents it.
    // Answers the acquisition's status; nothing is drawn unless `acquired(status)`.
    AcquireStatus present(const Texture& frame);
    // Tests: the next acquisitions answer this status without touching the swap chain.
    void fake_acquire_status(std::optional<AcquireStatus> status);
    std::uint64_t presents() const;

  private:
    std::unique_ptr<SurfaceState> state_;
};

// The instance handle of the Gpu (a VkInstance), for the window shell's surface call.
void* native_instance(const Gpu& gpu);

}  // namespace ks::render::gpu
