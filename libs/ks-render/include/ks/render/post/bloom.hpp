// Bloom: a soft glow around the brightest parts of an HDR (`rgba16float`) frame. The light above
// a threshold is extracted into a half-size image, blurred with a separable 9-tap Gaussian,
// reduced to a quarter-size image blurred the same way, and both are added back over the frame.
//
// A renderer builds one `BloomPass` when the bloom switch is on at its construction; the frame
// encoding calls `encode` after the fog veil while the switch is on and the target is
// `rgba16float`. The size-dependent targets sit behind the pass's lock and are made again on
// every change of the frame size (the old ones go once the frames that used them have finished).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "ks/render/gpu/gpu.hpp"

namespace ks::render {

// The bloom parameters (std140, 32 bytes): threshold, knee, intensity; and a texel step.
struct BloomParams {
    std::array<float, 4> level{1.2f, 0.3f, 0.14f, 0.0f};
    std::array<float, 4> texel{};
};
static_assert(sizeof(BloomParams) == 32);

// "ks-render bloom shader": vs_full, fs_bright, fs_blur, fs_down, fs_combine.
gpu::ShaderModuleDescriptor bloom_source();

class BloomPass {
  public:
    // `shader`: the module of `bloom_source`.
    BloomPass(const gpu::Device& device, const gpu::ShaderModule& shader);
    // Records the seven bloom passes onto `colour` (an `rgba16float` view of width x height,
    // read and then added to); a poisoned lock skips the frame.
    void encode(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                const gpu::TextureView& colour, std::uint32_t width, std::uint32_t height);
    // The half and quarter image sizes of the current targets, and how often they were made.
    struct Sizes {
        std::uint32_t half_width = 0, half_height = 0, quarter_width = 0, quarter_height = 0;
        std::uint64_t made = 0;
    };
    Sizes sizes() const;

  private:
    struct Targets {
        std::array<gpu::Texture, 4> textures;  // half a, half b, quarter a, quarter b
        std::array<gpu::TextureView, 4> views;
        std::array<gpu::Buffer, 5> params;
        std::uint32_t width = 0, height = 0;
    };
    mutable std::mutex mutex_;
    std::optional<Targets> targets_;
    std::uint64_t made_ = 0;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline bright_, blur_, down_, combine_;
    gpu::Sampler sampler_;
    gpu::Texture none_;
    gpu::TextureView none_view_;
};

}  // namespace ks::render
