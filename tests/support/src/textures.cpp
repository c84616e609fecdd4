// Texture fixture writers. BC7 blocks are packed through a little-endian bit writer in the
// field order of the published format.
#include "ks/testsupport/textures.hpp"

#include <png.h>

#include <cstring>

namespace ks::testsupport {

namespace {

class BitWriter {
  public:
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++pos_)
            if ((value >> i) & 1u) block_[pos_ / 8] |= static_cast<std::uint8_t>(1u << (pos_ % 8));
    }
    ByteVec take() const { return ByteVec(block_.begin(), block_.end()); }

  private:
    std::array<std::uint8_t, 16> block_{};
    unsigned pos_ = 0;
};

constexpr std::uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                       15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                       15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                       6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

}  // namespace

ByteVec write_dds(const DdsSpec& s) {
    ByteWriter w;
    w.text("DDS ")
        .u32(s.header_size)
        .u32(0x1007)
        .u32(s.height)
        .u32(s.width)
        .u32(0)
        .u32(s.depth)
        .u32(s.mip_count);
    w.zeros(44);
    w.u32(32).u32(s.pf_flags);
    std::string cc = s.four_cc;
    cc.resize(4, '\0');
    w.text(cc).u32(s.rgb_bits);
    for (auto m : s.masks) w.u32(m);
    w.u32(0x1000).u32(s.caps2).u32(0).u32(0).u32(0);
    if (s.dx10_header) w.u32(98).u32(3).u32(0).u32(1).u32(0);
    w.bytes(s.data);
    return w.take();
}

DdsSpec masked_dds(std::uint32_t width, std::uint32_t height, const ByteVec& bgra) {
    DdsSpec s;
    s.width = width;
    s.height = height;
    s.pf_flags = 0x40 | 0x1;
    s.four_cc.clear();
    s.rgb_bits = 32;
    s.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    s.data = bgra;
    return s;
}

std::uint16_t rgb565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

ByteVec dxt1_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
    ByteWriter w;
    w.u16(c0).u16(c1).u32(indices);
    return w.take();
}

ByteVec dxt3_block(std::uint64_t alpha, std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
    ByteWriter w;
    w.u64(alpha).u16(c0).u16(c1).u32(indices);
    return w.take();
}

ByteVec alpha_block(std::uint8_t a0, std::uint8_t a1, const std::array<std::uint8_t, 16>& indices) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 16; ++i) bits |= std::uint64_t{indices[i] & 7u} << (3 * i);
    ByteVec out{a0, a1};
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

ByteVec dxt5_block(std::uint8_t a0, std::uint8_t a1, const std::array<std::uint8_t, 16>& alpha_indices,
                   std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
    ByteVec out = alpha_block(a0, a1, alpha_indices);
    const ByteVec colour = dxt1_block(c0, c1, indices);
    out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

ByteVec bc7_mode6_block(std::array<std::uint8_t, 4> e0, std::array<std::uint8_t, 4> e1, bool p0, bool p1,
                        const std::array<std::uint8_t, 16>& indices) {
    BitWriter w;
    w.put(1u << 6, 7);
    for (int c = 0; c < 4; ++c) {
        w.put(e0[static_cast<std::size_t>(c)], 7);
        w.put(e1[static_cast<std::size_t>(c)], 7);
    }
    w.put(p0, 1);
    w.put(p1, 1);
    for (std::size_t i = 0; i < 16; ++i) w.put(indices[i], i == 0 ? 3 : 4);
    return w.take();
}

ByteVec bc7_solid_block(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // An 8-bit value v is the 7-bit endpoint v >> 1 with P-bit v & 1; one P-bit serves all four
    // channels of an endpoint, so endpoint 0 carries the channels' values with P-bit 0 and
    // endpoint 1 with P-bit 1, and only channels whose low bits agree are exact. Callers pass
    // colours whose channels are all even or all odd.
    const bool p = (r & 1) != 0;
    const std::array<std::uint8_t, 4> e{static_cast<std::uint8_t>(r >> 1), static_cast<std::uint8_t>(g >> 1),
                                        static_cast<std::uint8_t>(b >> 1), static_cast<std::uint8_t>(a >> 1)};
    return bc7_mode6_block(e, e, p, p, {});
}

ByteVec bc7_mode1_block(std::uint8_t partition, const std::array<std::array<std::uint8_t, 3>, 4>& endpoints,
                        std::array<bool, 2> pbits, const std::array<std::uint8_t, 16>& indices) {
    BitWriter w;
    w.put(1u << 1, 2);
    w.put(partition, 6);
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t e = 0; e < 4; ++e) w.put(endpoints[e][c], 6);
    w.put(pbits[0], 1);
    w.put(pbits[1], 1);
    const std::size_t anchor = kAnchor2[partition & 63];
    for (std::size_t i = 0; i < 16; ++i) w.put(indices[i], (i == 0 || i == anchor) ? 2 : 3);
    return w.take();
}

ByteVec write_tga(const TgaSpec& s) {
    ByteWriter w;
    w.u8(static_cast<std::uint8_t>(s.id.size())).u8(s.colour_map_type).u8(s.image_type);
    w.u16(s.map_first).u16(s.map_length).u8(s.map_entry_bits);
    w.u16(0).u16(0).u16(s.width).u16(s.height).u8(s.depth).u8(s.descriptor);
    w.text(s.id);
    w.bytes(s.colour_map);
    w.bytes(s.pixels);
    if (s.footer) {
        w.u32(0).u32(0).text("TRUEVISION-XFILE.");
        w.u8(0);
    }
    return w.take();
}

ByteVec tga_rle(const ByteVec& pixels, std::size_t bpp) {
    ByteVec out;
    const std::size_t n = pixels.size() / bpp;
    std::size_t i = 0;
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(pixels.data() + a * bpp, pixels.data() + b * bpp, bpp) == 0;
    };
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * bpp),
                       pixels.begin() + static_cast<std::ptrdiff_t>((i + 1) * bpp));
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * bpp),
                   pixels.begin() + static_cast<std::ptrdiff_t>((i + raw) * bpp));
        i += raw;
    }
    return out;
}

ByteVec write_png(const ByteVec& rgba, std::uint32_t width, std::uint32_t height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    ByteVec out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

ByteVec read_png(const ByteVec& png, std::uint32_t& width, std::uint32_t& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    ByteVec out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return out;
}

}  // namespace ks::testsupport
