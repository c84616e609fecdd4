// Retail TGA textures: uncompressed and run-length coded, true colour (15/16/24/32 bits), grey
// and colour-mapped, stored from the bottom row up or from the top down. Decoded to RGBA8.
//
// Errors carry the context "tga" first. Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include "ks/image/texture.hpp"

namespace ks::image::tga {

inline constexpr std::size_t kHeaderSize = 18;
// The largest decoded image (pixels); a larger header is refused before anything is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

struct Header {
    std::uint8_t id_length = 0;
    std::uint8_t colour_map_type = 0;
    std::uint8_t image_type = 0;
    std::uint16_t map_first = 0;
    std::uint16_t map_length = 0;
    std::uint8_t map_entry_bits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixel_depth = 0;
    std::uint8_t descriptor = 0;
    Bytes file;  // the whole file (a view)
};

// Whether the bytes pass the recognition rules (header fields and size, or the footer).
bool looks_like_tga(Bytes file);
Result<Header> parse_header(Bytes file);
Result<DecodedTexture> decode(const Header& header);

}  // namespace ks::image::tga
