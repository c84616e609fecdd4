// KTX2 texture files as the system writes and reads them: BC7 (sRGB), BC5 or BC4 mip chains,
// each level a Zstandard frame, with the key/value entries "KTXwriter", "HVAlpha" (the alpha
// mode's name) and "HVVerdicts" (two converter verdicts, "1,0").
//
// BC5 is written with vkFormat 141 (BC5 UNORM); files written earlier with 143 are still read
// as BC5.
//
// Errors carry the context "ktx2" first. Pure functions over whole files held in memory; any
// thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ks/image/texture.hpp"

namespace ks::image::ktx2 {

inline constexpr std::uint32_t kVkBc4 = 139;
inline constexpr std::uint32_t kVkBc5 = 141;
inline constexpr std::uint32_t kVkBc5Legacy = 143;  // read only
inline constexpr std::uint32_t kVkBc7Srgb = 146;
inline constexpr std::uint32_t kMaxDimension = 16384;
inline constexpr std::uint32_t kMaxLevels = 16;
inline constexpr int kZstdLevel = 3;
inline constexpr std::string_view kWriterValue = "Halvendor kskit assets.convert";

enum class Ktx2Format : std::uint8_t { Bc7Srgb = 0, Bc5 = 1, Bc4 = 2 };

PixelFormat pixel_format_of(Ktx2Format f);

struct Ktx2Texture {
    std::vector<ByteBuf> levels;  // level 0 first, each the uncompressed block data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> verdicts;  // written as HVVerdicts
    Ktx2Format format = Ktx2Format::Bc7Srgb;
    AlphaMode alpha = AlphaMode::Opaque;

    TextureImage into_texture_image() &&;
};

struct Ktx2Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Ktx2Format format = Ktx2Format::Bc7Srgb;
    AlphaMode alpha = AlphaMode::Opaque;
};

struct Ktx2Info {
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AlphaMode alpha = AlphaMode::Opaque;
};

struct TextureVerdicts {
    bool opaque = false;
    bool sheet = false;
    bool cutout = false;
    bool verdict_b = false;  // the verdict after the comma is 1
    bool verdict_a = false;  // the verdict before the comma is 1
    friend bool operator==(const TextureVerdicts&, const TextureVerdicts&) = default;
};

bool is_ktx2(Bytes file);
std::optional<std::uint32_t> level_count(Bytes file);
Result<Ktx2Header> parse_header(Bytes file);
Result<Ktx2Info> describe(Bytes file);
Result<Ktx2Texture> read_levels(Bytes file, std::uint32_t max_levels);
inline Result<Ktx2Texture> read_image(Bytes file) {
    return read_levels(file, 1);
}
inline Result<Ktx2Texture> read_all_levels(Bytes file) {
    return read_levels(file, kMaxLevels);
}

Result<ByteBuf> write(const Ktx2Texture& texture, int zstd_level);
Result<ByteBuf> encode_texture(const TextureImage& image, int zstd_level);

// The alpha mode named by the first valid "HVAlpha" entry; opaque when there is none.
AlphaMode alpha_mode(Bytes file);
std::optional<TextureVerdicts> verdicts(Bytes file);

}  // namespace ks::image::ktx2
