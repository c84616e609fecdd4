// Retail DDS textures: the header, the pixel format it declares, the decode of its top level to
// RGBA8 (DXT1/3/5 and uncompressed masked RGB), and its block form for a native GPU upload.
//
// Errors carry the context "dds" first. Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include "ks/image/texture.hpp"

namespace ks::image::dds {

inline constexpr std::uint32_t kFlagAlphaPixels = 0x1;
inline constexpr std::uint32_t kFlagAlpha = 0x2;  // alpha-only surface
inline constexpr std::uint32_t kFlagFourCc = 0x4;
inline constexpr std::uint32_t kFlagRgb = 0x40;
inline constexpr std::uint32_t kFlagLuminance = 0x20000;
inline constexpr std::uint32_t kCaps2CubeMap = 0x200;

struct Header {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t depth = 0;
    std::uint32_t mip_count = 0;
    std::uint32_t pf_flags = 0;
    std::uint32_t four_cc = 0;  // as stored: "DXT1" reads 0x31545844
    std::uint32_t rgb_bits = 0;
    std::uint32_t r_mask = 0, g_mask = 0, b_mask = 0, a_mask = 0;
    std::uint32_t caps2 = 0;
    bool dx10 = false;  // a DX10 header follows the 128 bytes
    Bytes file;         // the whole file (a view; the caller's bytes must outlive the header)
    Bytes pixels;       // the bytes after the header(s)
};

// At least 128 bytes, "DDS " and a header size of 124; a "DX10" FourCC needs the 20 further
// bytes of its header.
Result<Header> parse_header(Bytes file);
// Dxt1/Dxt3/Dxt5 by FourCC, or Masked with the RGB bit count 16, 24 or 32.
Result<PixelFormat> pixel_format(const Header& header);
// The top level as RGBA8, with a copy of the file as the source.
Result<DecodedTexture> decode(const Header& header);
// The block form (DXT formats only) with every mip level and the alpha facts of level 0.
Result<TextureImage> read_image(Bytes file);

// The alpha facts of one DXT level, examining every block.
Result<AlphaFacts> dxt_alpha_facts(PixelKind kind, Bytes level, std::uint32_t width, std::uint32_t height);

}  // namespace ks::image::dds
