// The construction steps of the renderer, one function a step, shared by the renderer's source
// files. Internal to ks-render.
#pragma once

#include <initializer_list>
#include <span>

#include "ks/render/renderer/renderer.hpp"

namespace ks::render::detail_renderer {

// A 1 x 1 texture of one texel (bytes in the format's order), with its views.
TextureRecord solid_texture(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                            gpu::TextureFormat format, std::initializer_list<std::uint8_t> texel);
// A texture of the given description with its default and linear views and byte size.
TextureRecord texture_record(const gpu::Device& device, const gpu::TextureDescriptor& descriptor);
// A one-layer table texture of side x side texels filled by one queue write.
TextureRecord table_texture(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                            std::uint32_t side, gpu::TextureFormat format, std::uint32_t texel_bytes,
                            const std::vector<std::uint8_t>& bytes);

SkyResources make_sky(const gpu::Device& device, const gpu::Queue& queue);
void make_timestamps(Timestamps& timestamps, const gpu::Device& device);

void material_tables(Renderer& r, const Scene& scene);
void upload_meshes(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene);
void upload_textures(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                     const std::vector<TextureRecord>& shared, std::uint64_t& upload_counter);
void build_materials(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                     const TextureRecord& white, const TextureRecord& flat_normal);
Result<void> build_terrain(Renderer& r, const gpu::Device& device, const gpu::Queue& queue,
                           const Scene& scene);

// The GPU format and mip count of a texture slot (block formats kept when the device takes
// them and both sides are multiples of 4).
std::pair<gpu::TextureFormat, std::uint32_t> slot_format(const TextureSlot& slot, bool bc_supported);
// One mip level ready for upload: bytes of its own, or borrowed from the slot's block image.
struct PreparedLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t row_bytes = 0;
    std::vector<std::uint8_t> owned;
    const std::vector<std::uint8_t>* borrowed = nullptr;
    std::span<const std::uint8_t> bytes() const { return borrowed ? *borrowed : owned; }
};
// The levels a slot's texture receives (see write_slot_pixels); safe on worker threads.
Result<std::vector<PreparedLevel>> prepare_slot_levels(const TextureSlot& slot, gpu::TextureFormat format,
                                                       std::uint32_t mips, std::uint32_t width,
                                                       std::uint32_t height);
void write_levels(const gpu::Queue& queue, const gpu::Texture& texture, std::uint32_t layer,
                  const std::vector<PreparedLevel>& levels);
// Writes a slot's pixels (all kept block levels, or RGBA8 with a box-filtered mip chain) into
// mip levels of `texture` starting at array layer `layer`; an error text when it cannot.
Result<void> write_slot_pixels(const gpu::Queue& queue, const gpu::Texture& texture, std::uint32_t layer,
                               const TextureSlot& slot);

}  // namespace ks::render::detail_renderer
