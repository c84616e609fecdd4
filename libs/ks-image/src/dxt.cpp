// DXT block decoding: each block is decoded into a 16-texel scratch and copied into the visible
// part of the destination, so edge blocks need no special path. Sizes are checked once up front.
#include "ks/image/dxt.hpp"

#include <cstring>

#include <fmt/format.h>

#include "ks/image/texture.hpp"

namespace ks::image::dxt {

namespace {

struct Rgb {
    std::uint32_t r, g, b;
};

Rgb expand565(std::uint16_t c) {
    const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

using BlockFn = void (*)(const std::uint8_t*, Texels&);

void block_dxt1(const std::uint8_t* b, Texels& out) {
    colour_block(b, false, out);
}

void block_dxt3(const std::uint8_t* b, Texels& out) {
    colour_block(b + 8, true, out);
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t nibble = (b[i / 2] >> ((i & 1) * 4)) & 0x0F;
        out[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(nibble * 17);
    }
}

void block_dxt5(const std::uint8_t* b, Texels& out) {
    colour_block(b + 8, true, out);
    const auto alpha = alpha_block(b);
    for (std::size_t i = 0; i < 16; ++i) out[i * 4 + 3] = alpha[i];
}

Result<void> decode_blocks(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                           std::uint32_t want_block_bytes, std::span<std::uint8_t> rgba, BlockFn fn) {
    if (block_bytes != want_block_bytes)
        return fail(KsError(ErrorKind::Parse, "dxt")
                        .withf("block size {} (this format uses {})", block_bytes, want_block_bytes));
    const auto need = block_surface_bytes(width, height, block_bytes);
    if (!need) return fail(KsError(ErrorKind::Limit, "dxt").withf("surface {}x{} overflows", width, height));
    if (data.size() < *need)
        return fail(
            KsError(ErrorKind::Parse, "dxt").withf("truncated: need {} bytes, have {}", *need, data.size()));
    const std::uint64_t dest_need = std::uint64_t{4} * width * height;
    if (rgba.size() < dest_need)
        return fail(KsError(ErrorKind::Internal, "dxt")
                        .withf("destination holds {} bytes, needs {}", rgba.size(), dest_need));
    const std::uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    Texels texels{};
    const std::uint8_t* src = data.data();
    for (std::uint32_t by = 0; by < bh; ++by) {
        for (std::uint32_t bx = 0; bx < bw; ++bx, src += block_bytes) {
            fn(src, texels);
            const std::uint32_t cols = std::min<std::uint32_t>(4, width - bx * 4);
            const std::uint32_t rows = std::min<std::uint32_t>(4, height - by * 4);
            for (std::uint32_t y = 0; y < rows; ++y) {
                std::uint8_t* dst =
                    rgba.data() + (std::uint64_t{by} * 4 + y) * width * 4 + std::uint64_t{bx} * 16;
                std::memcpy(dst, texels.data() + y * 16, cols * 4);
            }
        }
    }
    return {};
}

}  // namespace

void colour_block(const std::uint8_t* block, bool four_colour_only, Texels& out) {
    const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
    const Rgb a = expand565(c0), b = expand565(c1);
    std::uint8_t pal[4][4];
    auto set = [&](int i, std::uint32_t r, std::uint32_t g, std::uint32_t bl, std::uint8_t al) {
        pal[i][0] = static_cast<std::uint8_t>(r);
        pal[i][1] = static_cast<std::uint8_t>(g);
        pal[i][2] = static_cast<std::uint8_t>(bl);
        pal[i][3] = al;
    };
    set(0, a.r, a.g, a.b, 255);
    set(1, b.r, b.g, b.b, 255);
    if (four_colour_only || c0 > c1) {
        set(2, (2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
        set(3, (a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
    } else {
        set(2, (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
        set(3, 0, 0, 0, 0);
    }
    const std::uint32_t idx = le32(block + 4);
    for (std::size_t i = 0; i < 16; ++i) std::memcpy(out.data() + i * 4, pal[(idx >> (2 * i)) & 3], 4);
}

std::array<std::uint8_t, 8> alpha_palette(std::uint8_t a0, std::uint8_t a1) {
    std::array<std::uint8_t, 8> p{a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (unsigned k = 2; k < 8; ++k) p[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
    } else {
        for (unsigned k = 2; k < 6; ++k) p[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

std::array<std::uint8_t, 16> alpha_block(const std::uint8_t* block) {
    const auto pal = alpha_palette(block[0], block[1]);
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = pal[(bits >> (3 * i)) & 7];
    return out;
}

Result<void> decode_dxt1(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba) {
    return decode_blocks(data, width, height, block_bytes, 8, rgba, block_dxt1);
}
Result<void> decode_dxt3(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba) {
    return decode_blocks(data, width, height, block_bytes, 16, rgba, block_dxt3);
}
Result<void> decode_dxt5(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes,
                         std::span<std::uint8_t> rgba) {
    return decode_blocks(data, width, height, block_bytes, 16, rgba, block_dxt5);
}

}  // namespace ks::image::dxt
