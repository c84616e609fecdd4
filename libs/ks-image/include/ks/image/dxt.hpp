// DXT1, DXT3 and DXT5 (BC1-BC3) block decoders into RGBA8.
//
// Blocks are 4x4 texels, little-endian; texels of partial blocks at the right and bottom edges
// are dropped. Colour endpoints expand 5:6:5 to 8 bits by bit replication; interpolated colours
// are (2a + b) / 3 and (a + b) / 2 with integer division, alpha (as in the published BC3 alpha
// block) ((8 - k) a0 + (k - 1) a1) / 7 and ((6 - k) a0 + (k - 1) a1) / 5.
//
// Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::image::dxt {

// The destination holds 4 * width * height bytes; the data at least every block of the surface.
Result<void> decode_dxt1(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba);
Result<void> decode_dxt3(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba);
Result<void> decode_dxt5(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba);

// One block each: 16 texels of RGBA8 in row order.
using Texels = std::array<std::uint8_t, 64>;
// `four_colour_only`: DXT3/DXT5 colour halves are always read in four-colour mode.
void colour_block(const std::uint8_t* block, bool four_colour_only, Texels& out);
// The eight palette values of a BC3/BC4 alpha block.
std::array<std::uint8_t, 8> alpha_palette(std::uint8_t a0, std::uint8_t a1);
// The 16 alpha values of a BC3/BC4 alpha block.
std::array<std::uint8_t, 16> alpha_block(const std::uint8_t* block);

}  // namespace ks::image::dxt
