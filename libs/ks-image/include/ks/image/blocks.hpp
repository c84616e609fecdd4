// Decoding the top level of a block-form TextureImage into RGBA8 pixels, for paths that need
// pixels instead of a GPU upload of the blocks (no block formats on the GPU, CPU analysis,
// captures).
//
// DXT surfaces decode on the calling thread. BC4/BC5/BC7 surfaces of 65,536 pixels or more are
// cut into horizontal bands of whole block rows, one scoped thread a band (at most 8); each
// band borrows its slice of the level data and writes a disjoint slice of the one result
// buffer. decode_surface returns only after every band has finished. No lock is taken.
#pragma once

#include <cstdint>
#include <span>

#include "ks/image/texture.hpp"

namespace ks::image::blocks {

inline constexpr std::uint64_t kBandThreshold = 65'536;  // pixels
inline constexpr std::uint32_t kMaxBands = 8;

Result<DecodedTexture> decode_surface(const TextureImage& image);
// As decode_surface with the number of workers given (1 decodes on the calling thread).
Result<DecodedTexture> decode_surface_with(const TextureImage& image, std::uint32_t workers);

// Decodes one band of a BC4 (kind 3), BC5 (4) or BC7 (5) surface: `rows` pixel rows of
// `width` texels from the band's blocks into the band's RGBA8 bytes.
Result<void> decode_band(PixelKind kind, Bytes source, std::uint32_t width, std::uint32_t rows,
                         std::span<std::uint8_t> dest);

// Cuts source and destination into consecutive pieces of the given sizes (the last shorter),
// gives each piece the pixel rows that remain (at most rows_per_band), decodes each piece on
// its own scoped thread, joins them in band order and returns the first band's error.
Result<void> run_bands(std::uint32_t bands, Bytes source, std::span<std::uint8_t> dest,
                       std::uint64_t source_per_band, std::uint64_t dest_per_band,
                       std::uint32_t rows_per_band, std::uint32_t height, std::uint32_t width,
                       PixelKind kind);

}  // namespace ks::image::blocks
