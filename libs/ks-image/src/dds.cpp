// DDS: the 128-byte header (plus the DX10 extension when declared), the pixel format it names,
// the RGBA8 decode of its top level and its block form with every mip level.
//
// Sizes are computed in 64 bits and checked against the pixel data before anything is
// allocated, so a header that claims a huge surface fails instead of allocating.
#include "ks/image/dds.hpp"

#include <bit>

#include <fmt/format.h>

#include "ks/image/dxt.hpp"

namespace ks::image::dds {

namespace {

constexpr std::uint32_t four_cc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

KsError err(ErrorKind kind, std::string message) {
    return KsError(kind, "dds").with(std::move(message));
}

std::string four_cc_text(std::uint32_t code) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F)
            out += c;
        else
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    }
    return out;
}

// One channel of a masked pixel scaled to 8 bits (full scale maps to 255, rounded to nearest).
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
    if (mask == 0) return absent;
    const int shift = std::countr_zero(mask);
    const std::uint64_t max = std::uint64_t{mask} >> shift;
    const std::uint64_t v = (std::uint64_t{pixel} & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

Result<void> decode_masked(const Header& h, std::uint32_t bits, std::span<std::uint8_t> rgba) {
    const std::uint32_t bpp = bits / 8;
    const std::uint64_t need = std::uint64_t{h.width} * h.height * bpp;
    if (h.pixels.size() < need)
        return fail(
            err(ErrorKind::Parse, fmt::format("truncated: need {} bytes, have {}", need, h.pixels.size())));
    const bool alpha = (h.pf_flags & kFlagAlphaPixels) != 0 && h.a_mask != 0;
    const std::uint8_t* p = h.pixels.data();
    const std::uint64_t count = std::uint64_t{h.width} * h.height;
    for (std::uint64_t i = 0; i < count; ++i, p += bpp) {
        std::uint32_t v = 0;
        for (std::uint32_t b = 0; b < bpp; ++b) v |= std::uint32_t{p[b]} << (8 * b);
        std::uint8_t* out = rgba.data() + i * 4;
        out[0] = channel(v, h.r_mask, 0);
        out[1] = channel(v, h.g_mask, 0);
        out[2] = channel(v, h.b_mask, 0);
        out[3] = alpha ? channel(v, h.a_mask, 255) : 255;
    }
    return {};
}

}  // namespace

Result<Header> parse_header(Bytes file) {
    if (file.size() < 128)
        return fail(err(ErrorKind::Parse,
                        fmt::format("file of {} bytes is shorter than the 128-byte header", file.size())));
    if (le32(file.data()) != four_cc("DDS ")) return fail(err(ErrorKind::Parse, "no \"DDS \" magic"));
    const std::uint32_t size = le32(file.data() + 4);
    if (size != 124) return fail(err(ErrorKind::Parse, fmt::format("header size {} is not 124", size)));
    Header h;
    h.height = le32(file.data() + 12);
    h.width = le32(file.data() + 16);
    h.depth = le32(file.data() + 24);
    h.mip_count = le32(file.data() + 28);
    h.pf_flags = le32(file.data() + 80);
    h.four_cc = le32(file.data() + 84);
    h.rgb_bits = le32(file.data() + 88);
    h.r_mask = le32(file.data() + 92);
    h.g_mask = le32(file.data() + 96);
    h.b_mask = le32(file.data() + 100);
    h.a_mask = le32(file.data() + 104);
    h.caps2 = le32(file.data() + 112);
    h.file = file;
    h.dx10 = (h.pf_flags & kFlagFourCc) != 0 && h.four_cc == four_cc("DX10") && file.size() >= 148;
    h.pixels = file.subspan(h.dx10 ? 148 : 128);
    return h;
}

Result<PixelFormat> pixel_format(const Header& h) {
    if (h.pf_flags & kFlagFourCc) {
        if (h.four_cc == four_cc("DXT1")) return PixelFormat::of(PixelKind::Dxt1);
        if (h.four_cc == four_cc("DXT3")) return PixelFormat::of(PixelKind::Dxt3);
        if (h.four_cc == four_cc("DXT5")) return PixelFormat::of(PixelKind::Dxt5);
        if (h.four_cc == four_cc("DX10")) {
            if (!h.dx10) return fail(err(ErrorKind::Parse, "DX10 FourCC without a DX10 header"));
            return fail(err(ErrorKind::Unsupported, "DX10 pixel formats are not read"));
        }
        return fail(err(ErrorKind::Unsupported,
                        fmt::format("FourCC '{}' is not DXT1, DXT3 or DXT5", four_cc_text(h.four_cc))));
    }
    if ((h.pf_flags & kFlagRgb) && !(h.pf_flags & (kFlagAlpha | kFlagLuminance)) &&
        (h.rgb_bits == 16 || h.rgb_bits == 24 || h.rgb_bits == 32))
        return PixelFormat::of(PixelKind::Masked, h.rgb_bits);
    return fail(err(ErrorKind::Unsupported,
                    fmt::format("pixel format (flags 0x{:x}, {} bits) is not read", h.pf_flags, h.rgb_bits)));
}

Result<DecodedTexture> decode(const Header& h) {
    auto format = pixel_format(h);
    if (!format) return fail(format.error());
    if (h.width == 0 || h.height == 0)
        return fail(err(ErrorKind::Schema, fmt::format("zero dimension {}x{}", h.width, h.height)));
    // Validate the data against the surface before allocating the pixels.
    if (format->is_block()) {
        const auto need = block_surface_bytes(h.width, h.height, format->block_bytes());
        if (!need)
            return fail(err(ErrorKind::Limit, fmt::format("surface {}x{}: surface size is not representable",
                                                          h.width, h.height)));
        if (h.pixels.size() < *need)
            return fail(err(ErrorKind::Parse,
                            fmt::format("truncated: need {} bytes, have {}", *need, h.pixels.size())));
    } else {
        const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
        if (pixels > UINT64_MAX / 4)
            return fail(err(ErrorKind::Limit, fmt::format("surface {}x{}: surface size is not representable",
                                                          h.width, h.height)));
        const std::uint64_t need = pixels * (format->bits / 8);
        if (h.pixels.size() < need)
            return fail(err(ErrorKind::Parse,
                            fmt::format("truncated: need {} bytes, have {}", need, h.pixels.size())));
    }
    DecodedTexture out;
    out.rgba.assign(std::uint64_t{4} * h.width * h.height, 0);
    Result<void> done;
    switch (format->kind) {
        case PixelKind::Dxt1:
            done = dxt::decode_dxt1(h.pixels, h.width, h.height, 8, out.rgba);
            break;
        case PixelKind::Dxt3:
            done = dxt::decode_dxt3(h.pixels, h.width, h.height, 16, out.rgba);
            break;
        case PixelKind::Dxt5:
            done = dxt::decode_dxt5(h.pixels, h.width, h.height, 16, out.rgba);
            break;
        default:
            done = decode_masked(h, format->bits, out.rgba);
            break;
    }
    if (!done) return fail(std::move(done.error()));
    out.source.assign(h.file.begin(), h.file.end());
    out.format = *format;
    out.width = h.width;
    out.height = h.height;
    out.mip_count = std::max<std::uint32_t>(h.mip_count, 1);
    out.face_count = (h.caps2 & kCaps2CubeMap) ? 6 : 1;
    return out;
}

Result<AlphaFacts> dxt_alpha_facts(PixelKind kind, Bytes level, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t block_bytes = kind == PixelKind::Dxt1 ? 8 : 16;
    const std::uint64_t blocks = std::uint64_t{(width + 3) / 4} * ((height + 3) / 4);
    AlphaFacts f;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint64_t end = (i + 1) * block_bytes;
        if (end > level.size())
            return fail(
                err(ErrorKind::Parse, fmt::format("truncated: need {} bytes, have {}", end, level.size())));
        const std::uint8_t* b = level.data() + i * block_bytes;
        if (kind == PixelKind::Dxt1) {
            if (le16(b) > le16(b + 2)) {
                f.has_opaque = true;
                continue;
            }
            const std::uint32_t idx = le32(b + 4);
            for (int t = 0; t < 16; ++t) {
                if (((idx >> (2 * t)) & 3) == 3)
                    f.has_transparent = true;
                else
                    f.has_opaque = true;
            }
        } else {
            std::array<std::uint8_t, 16> alpha{};
            if (kind == PixelKind::Dxt3) {
                for (int t = 0; t < 16; ++t) {
                    const std::uint8_t n = (b[t / 2] >> ((t & 1) * 4)) & 0x0F;
                    alpha[static_cast<std::size_t>(t)] = n == 0 ? 0 : n == 15 ? 255 : 128;
                }
            } else {
                alpha = dxt::alpha_block(b);
            }
            for (std::uint8_t a : alpha) {
                if (a == 0)
                    f.has_transparent = true;
                else if (a == 255)
                    f.has_opaque = true;
                else
                    f.has_partial = true;
            }
        }
    }
    return f;
}

Result<TextureImage> read_image(Bytes file) {
    auto h = parse_header(file);
    if (!h) return fail(h.error());
    auto format = pixel_format(*h);
    if (!format) return fail(format.error());
    if (format->kind != PixelKind::Dxt1 && format->kind != PixelKind::Dxt3 && format->kind != PixelKind::Dxt5)
        return fail(
            err(ErrorKind::Unsupported,
                fmt::format("the pixel format ({}) has no block form to upload natively", format->label())));
    if (h->caps2 & kCaps2CubeMap)
        return fail(err(ErrorKind::Unsupported, "cube maps are not uploaded as blocks"));
    if (h->depth > 1)
        return fail(err(ErrorKind::Unsupported, fmt::format("volume texture (depth {})", h->depth)));
    if (h->width == 0 || h->height == 0)
        return fail(err(ErrorKind::Schema, fmt::format("zero dimension {}x{}", h->width, h->height)));
    const std::uint32_t count = std::max<std::uint32_t>(h->mip_count, 1);
    if (count > 32)
        return fail(
            err(ErrorKind::Limit, fmt::format("{} mip levels exceeds the {}-level bound", count, 32)));

    // Measure every level first, then copy: nothing is allocated for data the file lacks.
    struct Span {
        std::uint64_t start, size;
        std::uint32_t w, h;
    };
    std::vector<Span> spans;
    spans.reserve(count);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t w = mip_extent(h->width, i), hh = mip_extent(h->height, i);
        const auto size = block_surface_bytes(w, hh, format->block_bytes());
        if (!size)
            return fail(err(ErrorKind::Limit,
                            fmt::format("surface {}x{}: {}", w, hh, "surface size is not representable")));
        if (*size > UINT64_MAX - end)
            return fail(
                err(ErrorKind::Limit, fmt::format("surface {}x{}: {}", w, hh, "surface length overflows")));
        const std::uint64_t next = end + *size;
        if (next > h->pixels.size())
            return fail(err(ErrorKind::Parse,
                            fmt::format("truncated: need {} bytes, have {}", next, h->pixels.size())));
        spans.push_back({end, *size, w, hh});
        end = next;
    }
    TextureImage img;
    img.levels.reserve(count);
    for (const auto& s : spans) {
        const auto bytes = h->pixels.subspan(s.start, s.size);
        img.levels.push_back(MipLevel{ByteBuf(bytes.begin(), bytes.end()), s.w, s.h});
    }
    auto facts = dxt_alpha_facts(format->kind, img.levels[0].data, h->width, h->height);
    if (!facts) return fail(facts.error());
    img.format = *format;
    img.width = h->width;
    img.height = h->height;
    img.has_transparent = facts->has_transparent;
    img.has_opaque = facts->has_opaque;
    img.has_partial = facts->has_partial;
    return img;
}

}  // namespace ks::image::dds
