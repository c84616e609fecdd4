// Fixture writers for texture files and blocks: DDS headers with their pixel data, TGA files
// (raw or run-length coded, with colour maps, either origin, optional footer), DXT and BC
// blocks built field by field, and PNG files (through libpng).
//
// The block builders write exactly the fields given, so a test knows which texel holds which
// endpoint: with endpoint-only indices the expected pixels do not depend on any rounding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct DdsSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;
    std::uint32_t mip_count = 0;
    std::uint32_t header_size = 124;
    std::uint32_t pf_flags = 0x4;  // FourCC
    std::string four_cc = "DXT1";
    std::uint32_t rgb_bits = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint32_t caps2 = 0;
    bool dx10_header = false;  // 20 further header bytes
    ByteVec data;              // pixel data after the header(s)
};
ByteVec write_dds(const DdsSpec& spec);
// An uncompressed 32-bit DDS (masks ff0000/ff00/ff/ff000000) of BGRA pixels.
DdsSpec masked_dds(std::uint32_t width, std::uint32_t height, const ByteVec& bgra);

// 5:6:5 colour from 8-bit channels (truncated).
std::uint16_t rgb565(std::uint8_t r, std::uint8_t g, std::uint8_t b);
ByteVec dxt1_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices);
// `alpha` holds 16 four-bit values (texel i in bits 4i..4i+3).
ByteVec dxt3_block(std::uint64_t alpha, std::uint16_t c0, std::uint16_t c1, std::uint32_t indices);
// An alpha (or BC4) block: two endpoints and 16 three-bit indices.
ByteVec alpha_block(std::uint8_t a0, std::uint8_t a1, const std::array<std::uint8_t, 16>& indices);
ByteVec dxt5_block(std::uint8_t a0, std::uint8_t a1, const std::array<std::uint8_t, 16>& alpha_indices,
                   std::uint16_t c0, std::uint16_t c1, std::uint32_t indices);

// BC7 mode 6 block: endpoints as 7-bit RGBA values and their P-bits, 16 four-bit indices
// (the first below 8). Index 0 gives endpoint 0 exactly, 15 endpoint 1.
ByteVec bc7_mode6_block(std::array<std::uint8_t, 4> e0, std::array<std::uint8_t, 4> e1, bool p0, bool p1,
                        const std::array<std::uint8_t, 16>& indices);
// BC7 mode 6 block of one exact RGBA colour.
ByteVec bc7_solid_block(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// BC7 mode 1 block (two subsets, partition number, 6-bit RGB endpoints per subset, shared
// P-bits per subset, 16 three-bit indices; anchors lose their top bit as the format says).
ByteVec bc7_mode1_block(std::uint8_t partition, const std::array<std::array<std::uint8_t, 3>, 4>& endpoints,
                        std::array<bool, 2> pbits, const std::array<std::uint8_t, 16>& indices);

struct TgaSpec {
    std::uint8_t image_type = 2;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 32;
    std::uint8_t descriptor = 0x20;  // top-left origin
    std::string id;
    std::uint8_t colour_map_type = 0;
    std::uint16_t map_first = 0;
    std::uint16_t map_length = 0;
    std::uint8_t map_entry_bits = 0;
    ByteVec colour_map;
    ByteVec pixels;  // as stored (raw pixels or run-length packets)
    bool footer = false;
};
ByteVec write_tga(const TgaSpec& spec);
// Run-length packets of stored pixels of `bpp` bytes each (runs of equal pixels as run packets).
ByteVec tga_rle(const ByteVec& pixels, std::size_t bpp);

// A PNG file of RGBA8 pixels.
ByteVec write_png(const ByteVec& rgba, std::uint32_t width, std::uint32_t height);
// The RGBA8 pixels of a PNG file (empty on failure), with its size.
ByteVec read_png(const ByteVec& png, std::uint32_t& width, std::uint32_t& height);

}  // namespace ks::testsupport
