// BC4/BC5/BC7 block decoding.
//
// BC4 and BC5 reuse the alpha-block palette of BC3. BC7 reads its mode from the unary prefix,
// then the fields in the published order (partition, rotation, index selection, endpoints per
// channel and subset, P-bits, colour indices, alpha indices) through one little-endian bit
// cursor over the 128-bit block; the mode table and the partition and anchor tables are data.
#include "ks/image/bc.hpp"

#include <fmt/format.h>

#include "ks/image/dxt.hpp"

namespace ks::image::bc {

namespace {

struct Bc7Mode {
    std::uint8_t subsets, partition_bits, rotation_bits, index_select_bits, colour_bits, alpha_bits,
        endpoint_pbits, shared_pbits, index_bits, index2_bits;
};

constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

#include "bc7_tables.inc"

class Bits {
  public:
    explicit Bits(const std::uint8_t* block) : lo_(le64(block)), hi_(le64(block + 8)) {}
    std::uint32_t take(unsigned n) {
        if (n == 0) return 0;
        std::uint64_t v;
        if (pos_ >= 64) {
            v = hi_ >> (pos_ - 64);
        } else if (pos_ + n <= 64) {
            v = lo_ >> pos_;
        } else {
            v = (lo_ >> pos_) | (hi_ << (64 - pos_));
        }
        pos_ += n;
        return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << n) - 1));
    }

  private:
    std::uint64_t lo_, hi_;
    unsigned pos_ = 0;
};

std::uint8_t expand(std::uint32_t v, unsigned bits) {
    v <<= (8 - bits);
    return static_cast<std::uint8_t>(v | (v >> bits));
}

std::uint8_t interpolate(std::uint8_t e0, std::uint8_t e1, std::uint8_t w) {
    return static_cast<std::uint8_t>(((64u - w) * e0 + w * e1 + 32u) >> 6);
}

const std::uint8_t* weights(unsigned bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

}  // namespace

void decode_bc4_block(const std::uint8_t* block, BlockTexels& out) {
    const auto red = dxt::alpha_block(block);
    for (std::size_t i = 0; i < 16; ++i) out[i] = pack(red[i], 0, 0, 255);
}

void decode_bc5_block(const std::uint8_t* block, BlockTexels& out) {
    const auto red = dxt::alpha_block(block);
    const auto green = dxt::alpha_block(block + 8);
    for (std::size_t i = 0; i < 16; ++i) out[i] = pack(red[i], green[i], 0, 255);
}

void decode_bc7_block(const std::uint8_t* block, BlockTexels& out) {
    unsigned mode = 0;
    while (mode < 8 && !(block[0] & (1u << mode))) ++mode;
    if (mode == 8) {
        out.fill(0);
        return;
    }
    const Bc7Mode& m = kModes[mode];
    Bits bits(block);
    bits.take(mode + 1);
    const unsigned partition = bits.take(m.partition_bits);
    const unsigned rotation = bits.take(m.rotation_bits);
    const unsigned index_select = bits.take(m.index_select_bits);
    const unsigned ns = m.subsets;

    std::uint32_t ep[3][2][4] = {};  // subset, endpoint, channel (raw bits first)
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned s = 0; s < ns; ++s)
            for (unsigned e = 0; e < 2; ++e) ep[s][e][c] = bits.take(m.colour_bits);
    if (m.alpha_bits)
        for (unsigned s = 0; s < ns; ++s)
            for (unsigned e = 0; e < 2; ++e) ep[s][e][3] = bits.take(m.alpha_bits);

    unsigned cbits = m.colour_bits, abits = m.alpha_bits;
    if (m.endpoint_pbits) {
        for (unsigned s = 0; s < ns; ++s)
            for (unsigned e = 0; e < 2; ++e) {
                const std::uint32_t p = bits.take(1);
                for (unsigned c = 0; c < 4; ++c) ep[s][e][c] = (ep[s][e][c] << 1) | p;
            }
        ++cbits;
        if (abits) ++abits;
    } else if (m.shared_pbits) {
        for (unsigned s = 0; s < ns; ++s) {
            const std::uint32_t p = bits.take(1);
            for (unsigned e = 0; e < 2; ++e)
                for (unsigned c = 0; c < 4; ++c) ep[s][e][c] = (ep[s][e][c] << 1) | p;
        }
        ++cbits;
        if (abits) ++abits;
    }
    std::uint8_t colour[3][2][4];
    for (unsigned s = 0; s < ns; ++s)
        for (unsigned e = 0; e < 2; ++e) {
            for (unsigned c = 0; c < 3; ++c) colour[s][e][c] = expand(ep[s][e][c], cbits);
            colour[s][e][3] = abits ? expand(ep[s][e][3], abits) : 255;
        }

    // Subset of each texel and the anchors whose index has one bit less.
    std::uint8_t subset_of[16] = {};
    bool anchor[16] = {};
    anchor[0] = true;
    if (ns == 2) {
        for (int i = 0; i < 16; ++i) subset_of[i] = kPartition2[partition][i];
        anchor[kAnchor2[partition]] = true;
    } else if (ns == 3) {
        for (int i = 0; i < 16; ++i) subset_of[i] = kPartition3[partition][i];
        anchor[kAnchor3a[partition]] = true;
        anchor[kAnchor3b[partition]] = true;
    }
    std::uint8_t idx1[16], idx2[16] = {};
    for (int i = 0; i < 16; ++i)
        idx1[i] = static_cast<std::uint8_t>(bits.take(m.index_bits - (anchor[i] ? 1 : 0)));
    if (m.index2_bits)
        for (int i = 0; i < 16; ++i)
            idx2[i] = static_cast<std::uint8_t>(bits.take(m.index2_bits - (i == 0 ? 1 : 0)));

    for (int i = 0; i < 16; ++i) {
        const auto& e0 = colour[subset_of[i]][0];
        const auto& e1 = colour[subset_of[i]][1];
        std::uint8_t px[4];
        if (m.index2_bits) {
            // Modes 4 and 5: colour and alpha take separate index sets; the selection bit swaps them.
            const unsigned cb = index_select ? m.index2_bits : m.index_bits;
            const unsigned ab = index_select ? m.index_bits : m.index2_bits;
            const std::uint8_t ci = index_select ? idx2[i] : idx1[i];
            const std::uint8_t ai = index_select ? idx1[i] : idx2[i];
            for (int c = 0; c < 3; ++c) px[c] = interpolate(e0[c], e1[c], weights(cb)[ci]);
            px[3] = interpolate(e0[3], e1[3], weights(ab)[ai]);
        } else {
            const std::uint8_t w = weights(m.index_bits)[idx1[i]];
            for (int c = 0; c < 4; ++c) px[c] = interpolate(e0[c], e1[c], w);
        }
        if (rotation) std::swap(px[3], px[rotation - 1]);
        out[static_cast<std::size_t>(i)] = pack(px[0], px[1], px[2], px[3]);
    }
}

namespace {

// Walks the blocks of width x rows texels and hands each visible texel to `put(index, argb)`.
template <typename Put>
tl::expected<void, std::string> walk_blocks(Kind kind, Bytes data, std::uint32_t width, std::uint32_t rows,
                                            Put&& put) {
    const std::uint64_t bw = (std::uint64_t{width} + 3) / 4, bh = (std::uint64_t{rows} + 3) / 4;
    const std::uint64_t need = bw * bh * block_bytes(kind);
    if (data.size() < need)
        return tl::unexpected(fmt::format("{} blocks need {} bytes, {} given", bw * bh, need, data.size()));
    BlockTexels texels{};
    const std::uint8_t* src = data.data();
    for (std::uint64_t by = 0; by < bh; ++by) {
        for (std::uint64_t bx = 0; bx < bw; ++bx, src += block_bytes(kind)) {
            switch (kind) {
                case Kind::Bc4:
                    decode_bc4_block(src, texels);
                    break;
                case Kind::Bc5:
                    decode_bc5_block(src, texels);
                    break;
                case Kind::Bc7:
                    decode_bc7_block(src, texels);
                    break;
            }
            const std::uint64_t cols = std::min<std::uint64_t>(4, width - bx * 4);
            const std::uint64_t nrows = std::min<std::uint64_t>(4, rows - by * 4);
            for (std::uint64_t y = 0; y < nrows; ++y)
                for (std::uint64_t x = 0; x < cols; ++x)
                    put((by * 4 + y) * width + bx * 4 + x, texels[y * 4 + x]);
        }
    }
    return {};
}

}  // namespace

tl::expected<void, std::string> decode_image(Kind kind, Bytes data, std::uint32_t width, std::uint32_t rows,
                                             std::span<std::uint32_t> out) {
    const std::uint64_t pixels = std::uint64_t{width} * rows;
    if (out.size() < pixels)
        return tl::unexpected(fmt::format("output of {} pixels is smaller than {}", out.size(), pixels));
    return walk_blocks(kind, data, width, rows, [&](std::uint64_t i, std::uint32_t p) { out[i] = p; });
}

tl::expected<void, std::string> decode_image_rgba(Kind kind, Bytes data, std::uint32_t width,
                                                  std::uint32_t rows, std::span<std::uint8_t> rgba) {
    const std::uint64_t room = rgba.size() / 4;
    return walk_blocks(kind, data, width, rows, [&](std::uint64_t i, std::uint32_t p) {
        if (i >= room) return;
        std::uint8_t* d = rgba.data() + i * 4;
        d[0] = static_cast<std::uint8_t>(p >> 16);
        d[1] = static_cast<std::uint8_t>(p >> 8);
        d[2] = static_cast<std::uint8_t>(p);
        d[3] = static_cast<std::uint8_t>(p >> 24);
    });
}

}  // namespace ks::image::bc
