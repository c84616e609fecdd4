// TGA: the 18-byte header, then the image id, the colour map and the pixels (raw or in
// run-length packets). Pixels are first unpacked in file order into RGBA8, then placed by the
// descriptor's origin bits (bottom-up unless bit 0x20 is set; right-to-left with bit 0x10).
//
// The pixel count is bounded before anything is allocated: by kMaxPixels, by the bytes a raw
// image needs, and for run-length images by 128 pixels per remaining byte.
#include "ks/image/tga.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace ks::image::tga {

namespace {

KsError err(ErrorKind kind, std::string message) {
    return KsError(kind, "tga").with(std::move(message));
}

std::uint8_t expand5(std::uint32_t v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// One stored pixel or map entry of `bits` bits (15, 16, 24 or 32) as RGBA8.
void unpack_colour(const std::uint8_t* p, std::uint32_t bits, bool attr_alpha, std::uint8_t* out) {
    if (bits == 15 || bits == 16) {
        const std::uint32_t v = le16(p);
        out[0] = expand5((v >> 10) & 31);
        out[1] = expand5((v >> 5) & 31);
        out[2] = expand5(v & 31);
        out[3] = (bits == 16 && attr_alpha) ? ((v & 0x8000) ? 255 : 0) : 255;
    } else {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = bits == 32 ? p[3] : 255;
    }
}

bool has_footer(Bytes file) {
    static constexpr char kFooter[] = "TRUEVISION-XFILE.";  // then a zero byte
    if (file.size() < 26) return false;
    const std::uint8_t* tail = file.data() + file.size() - 18;
    return std::memcmp(tail, kFooter, 17) == 0 && tail[17] == 0;
}

}  // namespace

bool looks_like_tga(Bytes f) {
    if (f.size() < kHeaderSize) return false;
    if (f[1] > 1) return false;
    const std::uint16_t w = le16(f.data() + 12), h = le16(f.data() + 14);
    if (w == 0 || h == 0) return false;
    const std::uint8_t type = f[2];
    if (!(type <= 3 || (type >= 9 && type <= 11))) return false;
    const std::uint8_t depth = f[16];
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    const std::uint64_t need = std::uint64_t{w} * h * (depth / 8);
    return f.size() - kHeaderSize >= need || has_footer(f);
}

Result<Header> parse_header(Bytes file) {
    if (file.size() < kHeaderSize)
        return fail(err(ErrorKind::Parse,
                        fmt::format("file of {} bytes is shorter than the 18-byte header", file.size())));
    Header h;
    h.id_length = file[0];
    h.colour_map_type = file[1];
    h.image_type = file[2];
    h.map_first = le16(file.data() + 3);
    h.map_length = le16(file.data() + 5);
    h.map_entry_bits = file[7];
    h.width = le16(file.data() + 12);
    h.height = le16(file.data() + 14);
    h.pixel_depth = file[16];
    h.descriptor = file[17];
    h.file = file;
    return h;
}

Result<DecodedTexture> decode(const Header& h) {
    const std::uint8_t type = h.image_type;
    const bool rle = type >= 9;
    const std::uint8_t base = rle ? static_cast<std::uint8_t>(type - 8) : type;
    if (type == 0) return fail(err(ErrorKind::Unsupported, "image type 0 holds no image"));
    if (base < 1 || base > 3 || (rle && type > 11))
        return fail(err(ErrorKind::Unsupported, fmt::format("image type {}", type)));
    if (h.colour_map_type > 1)
        return fail(err(ErrorKind::Parse, fmt::format("colour map type {}", h.colour_map_type)));
    if (h.width == 0 || h.height == 0)
        return fail(err(ErrorKind::Schema, fmt::format("zero dimension {}x{}", h.width, h.height)));
    const std::uint32_t depth = h.pixel_depth;
    if (base == 1) {
        if (h.colour_map_type != 1)
            return fail(err(ErrorKind::Parse, "colour-mapped image without a colour map"));
        if (depth != 8) return fail(err(ErrorKind::Unsupported, fmt::format("colour index depth {}", depth)));
    } else if (base == 2) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return fail(err(ErrorKind::Unsupported, fmt::format("true-colour depth {}", depth)));
    } else if (depth != 8) {
        return fail(err(ErrorKind::Unsupported, fmt::format("grey depth {}", depth)));
    }
    const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
    if (pixels > kMaxPixels)
        return fail(err(ErrorKind::Limit,
                        fmt::format("image {}x{} exceeds {} pixels", h.width, h.height, kMaxPixels)));

    // The colour map: read for colour-mapped images, skipped otherwise. A footer is not image
    // data: run-length packets and the map never read into it.
    const Bytes f = has_footer(h.file) ? h.file.first(h.file.size() - 26) : h.file;
    std::uint64_t pos = kHeaderSize + h.id_length;
    std::vector<std::array<std::uint8_t, 4>> palette;
    if (h.colour_map_type == 1) {
        const std::uint32_t eb = h.map_entry_bits;
        if (base == 1 && eb != 15 && eb != 16 && eb != 24 && eb != 32)
            return fail(err(ErrorKind::Unsupported, fmt::format("colour map entries of {} bits", eb)));
        const std::uint64_t map_bytes = std::uint64_t{h.map_length} * ((eb + 7) / 8);
        if (pos + map_bytes > f.size())
            return fail(err(ErrorKind::Parse, fmt::format("truncated: the colour map needs {} bytes, have {}",
                                                          pos + map_bytes, f.size())));
        if (base == 1) {
            palette.resize(h.map_length);
            for (std::size_t i = 0; i < palette.size(); ++i)
                unpack_colour(f.data() + pos + i * ((eb + 7) / 8), eb, true, palette[i].data());
        }
        pos += map_bytes;
    }
    if (pos > f.size()) return fail(err(ErrorKind::Parse, "truncated: the image id runs past the file"));

    const std::uint32_t bpp = (depth + 7) / 8;
    const Bytes data = f.subspan(pos);
    if (!rle && data.size() < pixels * bpp)
        return fail(err(ErrorKind::Parse,
                        fmt::format("truncated: need {} bytes, have {}", pixels * bpp, data.size())));
    if (rle && pixels > std::uint64_t{data.size()} * 128)
        return fail(err(
            ErrorKind::Parse,
            fmt::format("truncated: {} pixels cannot come from {} bytes of packets", pixels, data.size())));

    const bool attr_alpha = (h.descriptor & 0x0F) != 0;
    std::string bad;  // the first fault met while unpacking
    auto unpack = [&](const std::uint8_t* p, std::uint8_t* out) {
        if (base == 1) {
            const std::int64_t index = std::int64_t{p[0]} - h.map_first;
            if (index < 0 || index >= static_cast<std::int64_t>(palette.size())) {
                if (bad.empty()) bad = fmt::format("colour index {} lies outside the colour map", p[0]);
                std::memset(out, 0, 4);
                return;
            }
            std::memcpy(out, palette[static_cast<std::size_t>(index)].data(), 4);
        } else if (base == 3) {
            out[0] = out[1] = out[2] = p[0];
            out[3] = 255;
        } else {
            unpack_colour(p, depth, attr_alpha, out);
        }
    };

    ByteBuf linear(pixels * 4);
    if (!rle) {
        for (std::uint64_t i = 0; i < pixels; ++i) unpack(data.data() + i * bpp, linear.data() + i * 4);
    } else {
        std::uint64_t done = 0, at = 0;
        while (done < pixels) {
            if (at >= data.size())
                return fail(err(ErrorKind::Parse,
                                fmt::format("truncated: packets end after {} of {} pixels", done, pixels)));
            const std::uint8_t head = data[at++];
            const std::uint64_t n = std::min<std::uint64_t>((head & 0x7F) + 1u, pixels - done);
            if (head & 0x80) {
                if (at + bpp > data.size())
                    return fail(err(ErrorKind::Parse, "truncated: a run packet lacks its pixel"));
                std::uint8_t px[4];
                unpack(data.data() + at, px);
                at += bpp;
                for (std::uint64_t i = 0; i < n; ++i) std::memcpy(linear.data() + (done + i) * 4, px, 4);
            } else {
                if (at + n * bpp > data.size())
                    return fail(err(ErrorKind::Parse, "truncated: a raw packet runs past the file"));
                for (std::uint64_t i = 0; i < n; ++i)
                    unpack(data.data() + at + i * bpp, linear.data() + (done + i) * 4);
                at += ((head & 0x7F) + 1u) * bpp;
                if (at > data.size()) at = data.size();
            }
            done += n;
        }
    }
    if (!bad.empty()) return fail(err(ErrorKind::Parse, bad));

    DecodedTexture out;
    const bool top_down = (h.descriptor & 0x20) != 0;
    const bool right_to_left = (h.descriptor & 0x10) != 0;
    if (top_down && !right_to_left) {
        out.rgba = std::move(linear);
    } else {
        out.rgba.resize(linear.size());
        const std::uint64_t row = std::uint64_t{h.width} * 4;
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint32_t dy = top_down ? y : h.height - 1 - y;
            const std::uint8_t* src = linear.data() + y * row;
            std::uint8_t* dst = out.rgba.data() + dy * row;
            if (!right_to_left) {
                std::memcpy(dst, src, row);
            } else {
                for (std::uint32_t x = 0; x < h.width; ++x)
                    std::memcpy(dst + (h.width - 1 - x) * 4u, src + x * 4u, 4);
            }
        }
    }
    out.format =
        base == 3 ? PixelFormat::of(PixelKind::Grey8) : PixelFormat::of(PixelKind::TrueColour, depth);
    out.width = h.width;
    out.height = h.height;
    return out;
}

}  // namespace ks::image::tga
