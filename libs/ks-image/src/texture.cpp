// The texture model's small rules and the recognition of texture files by their first bytes:
// DDS by its magic, PNG by its signature (recognised, not decoded here), TGA by its header
// rules, in that order.
#include "ks/image/texture.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "ks/image/dds.hpp"
#include "ks/image/tga.hpp"

namespace ks::image {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

enum class FileKind { Dds, Png, Tga, Unknown };

FileKind recognise(Bytes f) {
    if (f.size() >= 4 && std::memcmp(f.data(), "DDS ", 4) == 0) return FileKind::Dds;
    if (f.size() >= 8 && std::memcmp(f.data(), kPngSignature.data(), 8) == 0) return FileKind::Png;
    if (tga::looks_like_tga(f)) return FileKind::Tga;
    return FileKind::Unknown;
}

KsError png_refused() {
    return KsError(ErrorKind::Unsupported, "png").with("recognised but not decoded by ks-image");
}
KsError unknown() {
    return KsError(ErrorKind::Parse, "image").with("no known texture signature");
}

}  // namespace

std::uint32_t PixelFormat::block_bytes() const {
    switch (kind) {
        case PixelKind::Dxt1:
        case PixelKind::Bc4:
            return 8;
        case PixelKind::Dxt3:
        case PixelKind::Dxt5:
        case PixelKind::Bc5:
        case PixelKind::Bc7:
            return 16;
        default:
            return 0;
    }
}

std::string PixelFormat::label() const {
    switch (kind) {
        case PixelKind::Dxt1:
            return "DXT1";
        case PixelKind::Dxt3:
            return "DXT3";
        case PixelKind::Dxt5:
            return "DXT5";
        case PixelKind::Bc4:
            return "BC4";
        case PixelKind::Bc5:
            return "BC5";
        case PixelKind::Bc7:
            return "BC7";
        case PixelKind::Masked:
            return bits == 32 ? "RGBA8" : "masked";
        case PixelKind::TrueColour:
            return bits == 24 ? "BGR8" : bits == 32 ? "BGRA8" : "truecolour";
        case PixelKind::Grey8:
            return "grey8";
    }
    return "unknown";
}

std::optional<std::uint64_t> block_surface_bytes(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t block_bytes) {
    const std::uint64_t blocks =
        std::uint64_t{(width / 4) + (width % 4 != 0)} * ((height / 4) + (height % 4 != 0));
    if (block_bytes != 0 && blocks > UINT64_MAX / block_bytes) return std::nullopt;
    return blocks * block_bytes;
}

std::uint32_t mip_extent(std::uint32_t size, std::uint32_t level) {
    return std::max<std::uint32_t>(size >> std::min<std::uint32_t>(level, 31), 1);
}

std::uint64_t TextureImage::total_bytes() const {
    std::uint64_t sum = 0;
    for (const auto& l : levels) sum += l.data.size();
    return sum;
}

std::string_view alpha_mode_name(AlphaMode mode) {
    switch (mode) {
        case AlphaMode::Opaque:
            return "opaque";
        case AlphaMode::Cutout:
            return "cutout";
        case AlphaMode::Translucent:
            return "translucent";
        case AlphaMode::Sheet:
            return "sheet";
    }
    return "opaque";
}

std::optional<AlphaMode> alpha_mode_from_name(std::string_view name) {
    for (AlphaMode m : {AlphaMode::Opaque, AlphaMode::Cutout, AlphaMode::Translucent, AlphaMode::Sheet})
        if (alpha_mode_name(m) == name) return m;
    return std::nullopt;
}

AlphaMode classify_rgba(Bytes rgba) {
    bool zero = false, full = false, partial = false;
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i];
        if (a == 0)
            zero = true;
        else if (a == 255)
            full = true;
        else
            partial = true;
    }
    if (partial) return full ? AlphaMode::Translucent : AlphaMode::Sheet;
    return zero ? AlphaMode::Cutout : AlphaMode::Opaque;
}

AlphaFacts alpha_facts(AlphaMode mode) {
    switch (mode) {
        case AlphaMode::Opaque:
            return {false, true, false};
        case AlphaMode::Cutout:
            return {true, true, false};
        case AlphaMode::Translucent:
            return {false, true, true};
        case AlphaMode::Sheet:
            return {false, false, true};
    }
    return {false, true, false};
}

Result<TextureInfo> probe_texture(Bytes file) {
    switch (recognise(file)) {
        case FileKind::Dds: {
            auto h = dds::parse_header(file);
            if (!h) return fail(h.error());
            auto f = dds::pixel_format(*h);
            if (!f) return fail(f.error());
            return TextureInfo{*f, std::max<std::uint32_t>(h->width, 1),
                               std::max<std::uint32_t>(h->height, 1)};
        }
        case FileKind::Png:
            return fail(png_refused());
        case FileKind::Tga: {
            auto h = tga::parse_header(file);
            if (!h) return fail(h.error());
            const bool grey = h->image_type == 3 || h->image_type == 11;
            return TextureInfo{grey ? PixelFormat::of(PixelKind::Grey8)
                                    : PixelFormat::of(PixelKind::TrueColour, h->pixel_depth),
                               h->width, h->height};
        }
        case FileKind::Unknown:
            break;
    }
    return fail(unknown());
}

Result<DecodedTexture> decode_texture(Bytes file) {
    switch (recognise(file)) {
        case FileKind::Dds: {
            auto h = dds::parse_header(file);
            if (!h) return fail(h.error());
            return dds::decode(*h);
        }
        case FileKind::Png:
            return fail(png_refused());
        case FileKind::Tga: {
            auto h = tga::parse_header(file);
            if (!h) return fail(h.error());
            return tga::decode(*h);
        }
        case FileKind::Unknown:
            break;
    }
    return fail(unknown());
}

}  // namespace ks::image
