// The block texture decoder of BC4, BC5 and BC7 (the published formats, unsigned variants).
//
// Texels come out as 32-bit pixels packed alpha, red, green, blue from the high byte down:
// BC4 fills red (green and blue 0, alpha 255), BC5 red and green (blue 0, alpha 255), BC7
// all four channels. Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::image::bc {

enum class Kind : std::uint8_t { Bc4, Bc5, Bc7 };

inline constexpr std::uint32_t block_bytes(Kind k) {
    return k == Kind::Bc4 ? 8 : 16;
}

// One block: 16 texels in row order, packed ARGB.
using BlockTexels = std::array<std::uint32_t, 16>;
void decode_bc4_block(const std::uint8_t* block, BlockTexels& out);
void decode_bc5_block(const std::uint8_t* block, BlockTexels& out);
// A reserved mode (first byte 0) decodes to transparent black, as the published format says.
void decode_bc7_block(const std::uint8_t* block, BlockTexels& out);

// Decodes width x rows texels (the blocks of ceil(rows/4) block rows, in file order) into
// `out`, row by row; texels of partial edge blocks are dropped. Fails (with the decoder's text
// as a plain message) when the data holds too few blocks or the output too few pixels.
tl::expected<void, std::string> decode_image(Kind kind, Bytes data, std::uint32_t width, std::uint32_t rows,
                                             std::span<std::uint32_t> out);
// The same decode written straight into RGBA8 bytes (red, green, blue, alpha), as many pixels
// as the destination holds; no buffer is allocated.
tl::expected<void, std::string> decode_image_rgba(Kind kind, Bytes data, std::uint32_t width,
                                                  std::uint32_t rows, std::span<std::uint8_t> rgba);

}  // namespace ks::image::bc
