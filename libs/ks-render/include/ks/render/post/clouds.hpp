// The cloud deck: a slab of noise above the map, ray-marched at a reduced size, upsampled to the
// cloud image and laid over the sky inside the main pass (premultiplied: light + sky x
// transmittance), right after the sky so that everything else covers it by draw order.
//
// Built once per renderer under a lit sky of kind 1, for a 1280 x 720 build size capped by the
// device's largest 2-D texture side; the image sizes never change. The march size in the march
// record follows the frame (step 0 of each frame). Encoded on the thread that encodes frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {

enum class CloudMode : std::uint8_t { Off = 0, Low = 1, Full = 2 };

// The march record (std140, 32 bytes): march width, height, step count, deck flag; the camera's
// far plane, the debug value.
struct MarchParams {
    Vec4 size{};
    Vec4 far{};
};
static_assert(sizeof(MarchParams) == 32);

namespace clouds {
// HALVENDOR_CLOUDS trimmed and lower-cased: "0" or "off" Off, "1" or "low" Low, anything else
// (unset or empty too) Full. Read at every construction without a predecessor.
CloudMode mode_from_env();
CloudMode mode_from_text(std::optional<std::string_view> text);
// The march size for a frame (each side min(side, cap) >> shift, raised to 16 when 16 or less,
// the height also capped at 65535); Off shifts by 0.
std::pair<std::uint32_t, std::uint32_t> march_size(std::uint32_t width, std::uint32_t height, std::uint32_t cap,
                                                   CloudMode mode);
}  // namespace clouds

// "ks-render clouds shader": vs_full, fs_clouds, fs_clouds_upsample, fs_clouds_composite.
gpu::ShaderModuleDescriptor clouds_source();

class CloudPass {
  public:
    // `max_side`: the device's largest 2-D texture side.
    CloudPass(const gpu::Device& device, const gpu::BindGroupLayout& frame_layout, const gpu::ShaderModule& shader,
              gpu::TextureFormat scene_format, std::uint32_t scene_samples, std::uint32_t width,
              std::uint32_t height, std::uint32_t max_side, CloudMode mode);
    // Step 0 of a frame: the stored march size brought to the frame's.
    void fit_to_frame(std::uint32_t width, std::uint32_t height);
    // The record for the frame: the stored march size, the step count of the mode, the deck
    // flag (the frame's `cloud_deck.w` above 0.5 and the mode not Off), far plane and debug value.
    MarchParams march_params(float deck_w, float far, float debug) const;
    void write_march(const gpu::Queue& queue, const MarchParams& params) const;
    // The march and the upsample (nothing when the mode is Off).
    void encode_march(const gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::BindGroup& frame,
                      const gpu::TextureView& scene_depth) const;
    // The composite draw in the open main pass (its group 0 is the frame's); nothing when Off.
    void encode_composite(const gpu::Device& device, gpu::RenderPass& pass, const gpu::TextureView& scene_depth) const;

    CloudMode mode = CloudMode::Full;
    std::uint32_t max_side = 1;
    std::uint32_t march_word = 0;  // march width << 16 | height
    gpu::Texture march_image, cloud_image, placeholder;

  private:
    gpu::TextureView march_view_, cloud_view_, placeholder_view_;
    gpu::RenderPipeline march_, upsample_, composite_;
    gpu::BindGroupLayout layout_, march_layout_;
    gpu::Buffer uniform_;
    gpu::Sampler depth_sampler_, colour_sampler_;
};

}  // namespace ks::render
