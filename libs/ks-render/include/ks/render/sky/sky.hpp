// Sky and water textures: the eight textures the sky dome, the cloud layer, the sun glare, the
// stars and the water surfaces sample. Four come straight from the install; four are assembled
// on the CPU from several install textures (the packed cloud layers, the classic sky atlas, the
// glare atlas and the lake frame atlas), so a shader binds one texture where the install has
// three, two or sixty-four. Every texture is optional: a missing install texture leaves a gap or
// a neutral fill, never an error. The sun glare geometry is in glare.hpp.
//
// Built once per scene while its sky and water are prepared, off the frame path; pure CPU work
// with nearest sampling. Built textures are RGBA8, top row first, alpha facts not yet measured.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ks/render/scene/scene.hpp"
#include "ks/render/scene/textures.hpp"

namespace ks::render::sky {

using Rgba = std::array<std::uint8_t, 4>;

// Loads every install texture through the loader (none when the install lacks it) and builds the
// four atlases.
SkyTextures load_textures(const art::SlotLoader& loader);
// Cirrus, layer 3 and layer 2 packed into red, green, blue (alpha = cirrus), each from its alpha
// when it has any translucent texel, else its red; none when no layer takes part.
std::optional<TextureSlot> pack_layers(const std::optional<TextureSlot>& cirrus,
                                       const std::optional<TextureSlot>& layer3,
                                       const std::optional<TextureSlot>& layer2);
// Detail, sun and moon side by side, 768 x 256.
std::optional<TextureSlot> classic_atlas(const std::optional<TextureSlot>& detail,
                                         const std::optional<TextureSlot>& sun,
                                         const std::optional<TextureSlot>& moon);
// 64 frames of 64 x 64 in an 8 x 8 grid, 512 x 512; missing frames a flat normal.
std::optional<TextureSlot> lake_frame_atlas(const std::vector<std::optional<TextureSlot>>& frames);
// The halo (sky_sunblend) and the flare (sky_lensflare) side by side, 512 x 256, missing or
// undecodable ones transparent; none when both are missing.
std::optional<TextureSlot> glare_atlas(const std::optional<TextureSlot>& halo,
                                       const std::optional<TextureSlot>& flare);
// n x n RGBA8 pixels sampled nearest from the texture; the fill where it has no pixel.
std::vector<std::uint8_t> resample_tile(const std::optional<TextureSlot>& texture, std::uint32_t n,
                                        Rgba fill);

}  // namespace ks::render::sky
