// The texture model every texture path shares, and the recognition of texture files.
//
// - PixelFormat: one of nine pixel kinds (block formats DXT1/3/5 and BC4/5/7, uncompressed
//   masked DDS, TGA true colour, grey) with the bit count the uncompressed kinds need.
// - TextureImage: a texture in block form with its owned mip levels, ready for a GPU upload,
//   and three alpha facts found from its top level.
// - DecodedTexture: RGBA8 pixels of a top level with the facts of the source.
// - AlphaMode: how a texture uses its alpha; its names are stored in KTX2 files.
//
// `probe_texture` and `decode_texture` recognise a file by its first bytes (DDS, PNG, TGA) and
// describe or decode it. All values are plain data owned by their holder; every function is
// pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"
#include "ks/assets/formats/texture_names.hpp"

namespace ks::image {

enum class PixelKind : std::uint32_t {
    Dxt1 = 0,
    Dxt3 = 1,
    Dxt5 = 2,
    Bc4 = 3,
    Bc5 = 4,
    Bc7 = 5,
    Masked = 6,
    TrueColour = 7,
    Grey8 = 8,
};

struct PixelFormat {
    PixelKind kind = PixelKind::Dxt1;
    std::uint32_t bits = 0;  // only Masked and TrueColour use it

    static constexpr PixelFormat of(PixelKind k, std::uint32_t b = 0) { return PixelFormat{k, b}; }
    bool is_block() const { return static_cast<std::uint32_t>(kind) <= 5; }
    // Bytes of one 4x4 block (8 or 16); 0 for the uncompressed kinds.
    std::uint32_t block_bytes() const;
    // "DXT1", "BC7", "RGBA8", "masked", "BGR8", "BGRA8", "truecolour", "grey8".
    std::string label() const;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// The byte size of a block surface, ceil(w/4) * ceil(h/4) * block bytes; none when it does not
// fit 64 bits.
std::optional<std::uint64_t> block_surface_bytes(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t block_bytes);
// max(size >> level, 1) with the shift capped at 31.
std::uint32_t mip_extent(std::uint32_t size, std::uint32_t level);

struct TextureInfo {
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MipLevel {
    ByteBuf data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TextureImage {
    std::vector<MipLevel> levels;  // level 0 the full size
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_transparent = false;  // some texel has alpha 0
    bool has_opaque = false;       // some texel has full alpha
    bool has_partial = false;      // some texel has an alpha strictly between

    std::uint64_t total_bytes() const;
};

struct DecodedTexture {
    ByteBuf rgba;    // 4 bytes a pixel: red, green, blue, alpha
    ByteBuf source;  // a copy of the whole source file where the decoder keeps one
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_count = 1;
    std::uint32_t face_count = 1;  // 6 for a DDS cube map
};

enum class AlphaMode : std::uint8_t { Opaque = 0, Cutout = 1, Translucent = 2, Sheet = 3 };

// "opaque", "cutout", "translucent", "sheet".
std::string_view alpha_mode_name(AlphaMode mode);
std::optional<AlphaMode> alpha_mode_from_name(std::string_view name);
// The class of RGBA8 pixels by their alpha bytes (a trailing partial pixel is ignored).
AlphaMode classify_rgba(Bytes rgba);

struct AlphaFacts {
    bool has_transparent = false;
    bool has_opaque = false;
    bool has_partial = false;
};
// The alpha facts a mode stands for.
AlphaFacts alpha_facts(AlphaMode mode);

// Recognise the file and describe it without decoding pixels.
Result<TextureInfo> probe_texture(Bytes file);
// Recognise the file and decode its top level to RGBA8.
Result<DecodedTexture> decode_texture(Bytes file);

// Whether a texture name names a landscape layer ("landscape_grass_l7.tga").
inline bool is_landscape_layer_texture(std::string_view name) {
    return assets::is_landscape_layer_texture(name);
}

}  // namespace ks::image
