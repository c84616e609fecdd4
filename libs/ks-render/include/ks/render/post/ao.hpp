// Ambient occlusion: a screen-space openness image (1 open, 0 enclosed) that the object
// materials multiply their ambient light by. Each frame with the switch on draws the depth of
// the plain opaque geometry at half the frame size (the renderer's prepass, with this pass's
// pipeline and depth target) and then `encode` turns that depth into the openness image, a fixed
// 1920 x 1080 `r8unorm` picture stretched over the frame.
//
// Built once per renderer; encoded on the thread that encodes frames. The depth target sits
// behind the pass's lock and is made again whenever the half size changes.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {

// The openness pass's parameters (std140, 128 bytes).
struct AoParams {
    Mat4 inv_view = kIdentity;  // camera to world
    Vec4 eye{};                 // xyz, 1
    Vec4 lens{};                // near, far, 1 / tan(half the vertical field of view), aspect
    Vec4 sizes{};               // depth width, height; 1920, 1080
    Vec4 shape{0.0075f, 0.8f, 0.02f, 0.0f};  // contact radius share, strength, angle bias
};
static_assert(sizeof(AoParams) == 128);

// The parameters for a camera (eye, target, up), its lens and the depth target's size.
AoParams ao_params(Vec4 lens, Vec3 eye, Vec3 target, Vec3 up, std::uint32_t depth_width,
                   std::uint32_t depth_height);

inline constexpr std::uint32_t kAoWidth = 1920, kAoHeight = 1080;

// The draws of the last depth prepass (kept by frames without ambient occlusion); any thread.
void publish_ao_draws(std::uint32_t draws);
std::uint32_t ao_draws();

// "ks-render ao depth shader" (vs_depth) and "ks-render ao shader" (vs_full, fs_ao).
gpu::ShaderModuleDescriptor ao_depth_source();
gpu::ShaderModuleDescriptor ao_source();

class AoPass {
  public:
    // `frame_layout`: group 0 of the depth prepass (the frame uniform); the two modules of
    // `ao_depth_source` and `ao_source`.
    AoPass(const gpu::Device& device, const gpu::Queue& queue, const gpu::BindGroupLayout& frame_layout,
           const gpu::ShaderModule& depth_shader, const gpu::ShaderModule& ao_shader);
    // The half-size depth target of a frame of width x height (each halved, at least 1), made
    // anew when the size differs; none when the lock is poisoned.
    std::optional<std::pair<gpu::Texture, gpu::TextureView>> depth_target(const gpu::Device& device,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height);
    // Writes the parameters and records "ks-render ao compute" over the openness image.
    void encode(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                const gpu::TextureView& depth, Vec4 lens, Vec3 eye, Vec3 target, Vec3 up,
                std::uint32_t depth_width, std::uint32_t depth_height);

    gpu::RenderPipeline prepass;  // "ks-render ao depth prepass"
    gpu::Texture result;          // "ks-render ao result"
    gpu::TextureView result_view;
    gpu::Sampler sampler;

  private:
    gpu::Buffer params_;
    std::mutex mutex_;
    std::optional<std::pair<gpu::Texture, gpu::TextureView>> depth_;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline compute_;
};

}  // namespace ks::render
