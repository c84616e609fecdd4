// Painting on the byte buffer in place. Rectangles are intersected in 64-bit arithmetic (sums of
// an i32 start and a u32 size saturate at the largest i32, as the clip rules say), then walked
// row by row; the blends are integer-only.
#include "ks/render/surface/surface.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ks::render {
namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t sat_end(std::int32_t start, std::uint32_t size) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(start) + size, kI32Max);
}

inline void straight(std::uint8_t* d, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        std::memcpy(d, &colour, 4);  // 0xAABBGGRR in memory is R, G, B, A
        return;
    }
    const std::uint32_t inv = 255 - a;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t s = (colour >> (8 * c)) & 0xFF;
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (s * a + d[c] * inv + 127) / 255));
    }
    d[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (a * 255 + d[3] * inv + 127) / 255));
}

inline void premultiplied(std::uint8_t* d, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        std::memcpy(d, &colour, 4);
        return;
    }
    const std::uint32_t inv = 255 - a;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t s = (colour >> (8 * c)) & 0xFF;
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + (d[c] * inv + 127) / 255));
    }
}

// Divides a value up to 255 × 255 + 254 by 255 exactly.
inline std::uint32_t div255(std::uint32_t x) {
    return (x * 32897u) >> 23;
}

// A straight blend of one colour over a run of pixels: the source terms are computed once.
void straight_run(std::uint8_t* d, std::size_t count, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        for (std::size_t i = 0; i < count; ++i) std::memcpy(d + i * 4, &colour, 4);
        return;
    }
    const std::uint32_t inv = 255 - a;
    const std::uint32_t r = (colour & 0xFF) * a + 127, g = ((colour >> 8) & 0xFF) * a + 127,
                        b = ((colour >> 16) & 0xFF) * a + 127, al = a * 255 + 127;
    for (std::size_t i = 0; i < count; ++i, d += 4) {
        d[0] = static_cast<std::uint8_t>(div255(r + d[0] * inv));
        d[1] = static_cast<std::uint8_t>(div255(g + d[1] * inv));
        d[2] = static_cast<std::uint8_t>(div255(b + d[2] * inv));
        d[3] = static_cast<std::uint8_t>(div255(al + d[3] * inv));
    }
}

inline std::uint32_t load_rgba(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

UiSurface::UiSurface(std::uint32_t width, std::uint32_t height)
    : pixels(static_cast<std::size_t>(width) * height * 4, 0), width_(width), height_(height) {}

Result<UiSurface> UiSurface::make(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return fail(ErrorKind::Schema, "a UI surface needs a non-zero width and height");
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    if (count > kMaxPixels)
        return fail(ErrorKind::Limit, "a {}x{} surface exceeds the {}-pixel bound", width, height,
                    kMaxPixels);
    return UiSurface(width, height);
}

void UiSurface::extend_dirty(std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    if (!tracking) return;
    const DirtyBounds r{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                        static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)};
    if (!dirty) {
        dirty = r;
        return;
    }
    dirty->x0 = std::min(dirty->x0, r.x0);
    dirty->y0 = std::min(dirty->y0, r.y0);
    dirty->x1 = std::max(dirty->x1, r.x1);
    dirty->y1 = std::max(dirty->y1, r.y1);
}

bool UiSurface::clip_passes(std::uint64_t x, std::uint64_t y) const {
    if (!clip) return true;
    if (x >= (1ull << 31) || y >= (1ull << 31)) return false;
    const auto sx = static_cast<std::int64_t>(x), sy = static_cast<std::int64_t>(y);
    return sx >= clip->x && sy >= clip->y && sx < sat_end(clip->x, clip->width) &&
           sy < sat_end(clip->y, clip->height);
}

std::array<std::int32_t, 4> UiSurface::clip_bounds() const {
    if (clip && !tracking) {
        const std::int64_t x0 = std::max<std::int64_t>(clip->x, 0), y0 = std::max<std::int64_t>(clip->y, 0);
        const std::int64_t x1 = std::min<std::int64_t>(width_, sat_end(clip->x, clip->width));
        const std::int64_t y1 = std::min<std::int64_t>(height_, sat_end(clip->y, clip->height));
        return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                static_cast<std::int32_t>(y1)};
    }
    return {0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
}

void UiSurface::fill(std::uint32_t colour) {
    if (clip || tracking) {
        fill_rect(UiRect{0, 0, width_, height_}, colour);
        return;
    }
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
}

void UiSurface::fill_rect(UiRect rect, std::uint32_t colour) {
    const auto b = clip_bounds();
    const std::int64_t x0 = std::max<std::int64_t>(b[0], rect.x), y0 = std::max<std::int64_t>(b[1], rect.y);
    const std::int64_t x1 = std::min<std::int64_t>(sat_end(rect.x, rect.width), b[2]);
    const std::int64_t y1 = std::min<std::int64_t>(sat_end(rect.y, rect.height), b[3]);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t alpha = colour >> 24;
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    if (!tracking) {
        if (alpha == 0) return;
        for (std::int64_t y = y0; y < y1; ++y)
            straight_run(&pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4],
                         static_cast<std::size_t>(x1 - x0), colour);
        return;
    }
    // Tracking on: the bounds are the whole surface, so the target lies inside it and grows the
    // dirty bounds whole; the clip only suppresses the writing.
    extend_dirty(static_cast<std::uint64_t>(x0), static_cast<std::uint64_t>(y0),
                 static_cast<std::uint64_t>(x1), static_cast<std::uint64_t>(y1));
    if (alpha == 0) return;
    std::int64_t cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    if (clip) {
        cx0 = std::max<std::int64_t>(cx0, clip->x);
        cy0 = std::max<std::int64_t>(cy0, clip->y);
        cx1 = std::min<std::int64_t>(cx1, sat_end(clip->x, clip->width));
        cy1 = std::min<std::int64_t>(cy1, sat_end(clip->y, clip->height));
    }
    if (cx0 >= cx1) return;
    for (std::int64_t y = cy0; y < cy1; ++y)
        straight_run(&pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(cx0) * 4],
                     static_cast<std::size_t>(cx1 - cx0), colour);
}

void UiSurface::clear_rect(UiRect rect) {
    const auto b = clip_bounds();
    const std::int64_t x0 = std::max<std::int64_t>(b[0], rect.x), y0 = std::max<std::int64_t>(b[1], rect.y);
    const std::int64_t x1 = std::min<std::int64_t>(sat_end(rect.x, rect.width), b[2]);
    const std::int64_t y1 = std::min<std::int64_t>(sat_end(rect.y, rect.height), b[3]);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t y = y0; y < y1; ++y)
        std::memset(&pixels[(static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x0)) * 4], 0,
                    static_cast<std::size_t>(x1 - x0) * 4);
}

std::optional<std::uint32_t> UiSurface::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width_ || y >= height_) return std::nullopt;
    return load_rgba(&pixels[(static_cast<std::size_t>(y) * width_ + x) * 4]);
}

bool UiSurface::blend_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
    if (x >= width_ || y >= height_) return false;
    extend_dirty(x, y, x + 1ull, y + 1ull);
    if (!clip_passes(x, y) || (colour >> 24) == 0) return false;
    straight(&pixels[(static_cast<std::size_t>(y) * width_ + x) * 4], colour);
    return true;
}

bool UiSurface::blend_pixel_premultiplied(std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
    if (x >= width_ || y >= height_) return false;
    extend_dirty(x, y, x + 1ull, y + 1ull);
    if (!clip_passes(x, y) || (colour >> 24) == 0) return false;
    premultiplied(&pixels[(static_cast<std::size_t>(y) * width_ + x) * 4], colour);
    return true;
}

template <typename Source>
std::uint32_t UiSurface::blend_run(std::uint32_t y, std::uint32_t x, std::size_t length, bool premult,
                                   Source source) {
    if (length == 0 || y >= height_ || x >= width_) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(length, width_ - x);
    extend_dirty(x, y, x + n, y + 1ull);
    std::uint64_t skip = 0, end = n;
    if (clip) {
        const std::int64_t sy = y;
        if (sy < std::max<std::int64_t>(clip->y, 0) || sy >= sat_end(clip->y, clip->height)) return 0;
        const std::int64_t left = std::max<std::int64_t>(clip->x, 0);
        skip = static_cast<std::int64_t>(x) < left ? static_cast<std::uint64_t>(left - x) : 0;
        end = static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(sat_end(clip->x, clip->width) - x, 0, static_cast<std::int64_t>(n)));
        if (skip >= end) return 0;
    }
    std::uint32_t written = 0;
    std::uint8_t* row = &pixels[static_cast<std::size_t>(y) * width_ * 4];
    for (std::uint64_t i = skip; i < end; ++i) {
        const std::uint32_t colour = source(static_cast<std::size_t>(i));
        if ((colour >> 24) == 0) continue;
        std::uint8_t* d = row + (x + i) * 4;
        if (premult)
            premultiplied(d, colour);
        else
            straight(d, colour);
        ++written;
    }
    return written;
}

std::uint32_t UiSurface::blend_row(std::uint32_t y, std::uint32_t x, std::span<const std::uint8_t> rgba) {
    return blend_run(y, x, rgba.size() / 4, false, [&](std::size_t i) { return load_rgba(&rgba[i * 4]); });
}

std::uint32_t UiSurface::blend_row_premultiplied(std::uint32_t y, std::uint32_t x,
                                                 std::span<const std::uint32_t> colours) {
    return blend_run(y, x, colours.size(), true, [&](std::size_t i) { return colours[i]; });
}

std::uint32_t UiSurface::blend_spans(std::span<const SpanPixel> entries) {
    std::uint32_t total = 0;
    std::size_t start = 0;
    while (start < entries.size()) {
        std::size_t end = start + 1;
        while (end < entries.size() && entries[end].y == entries[end - 1].y &&
               static_cast<std::uint64_t>(entries[end].x) == entries[end - 1].x + 1ull)
            ++end;
        const auto run = entries.subspan(start, end - start);
        total +=
            blend_run(run[0].y, run[0].x, run.size(), false, [&](std::size_t i) { return run[i].colour; });
        start = end;
    }
    return total;
}

std::uint32_t UiSurface::blend_block(std::int32_t x, std::uint32_t y, std::uint32_t bw, std::uint32_t bh,
                                     std::span<const std::uint32_t> colours) {
    if (bh == 0 || colours.size() < static_cast<std::uint64_t>(bw) * bh) return 0;
    const std::int64_t col0 = std::max<std::int64_t>(x, 0);
    const std::int64_t col1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + bw, width_);
    if (col0 >= col1) return 0;
    std::int64_t c0 = col0, c1 = col1, r0 = 0, r1 = std::numeric_limits<std::int64_t>::max();
    if (clip && !tracking) {
        const auto b = clip_bounds();
        c0 = std::max<std::int64_t>(c0, b[0]);
        c1 = std::min<std::int64_t>(c1, b[2]);
        r0 = b[1];
        r1 = b[3];
    }
    std::uint32_t written = 0;
    for (std::uint64_t r = 0; r < bh; ++r) {
        const std::uint64_t sy = y + r;
        if (sy >= height_) break;
        extend_dirty(static_cast<std::uint64_t>(col0), sy, static_cast<std::uint64_t>(col1), sy + 1);
        if (static_cast<std::int64_t>(sy) < r0 || static_cast<std::int64_t>(sy) >= r1) continue;
        std::uint8_t* row = &pixels[static_cast<std::size_t>(sy) * width_ * 4];
        for (std::int64_t c = c0; c < c1; ++c) {
            const std::uint32_t colour =
                colours[static_cast<std::size_t>(r * bw + static_cast<std::uint64_t>(c - x))];
            if ((colour >> 24) == 0) continue;
            straight(row + c * 4, colour);
            ++written;
        }
    }
    return written;
}

void UiSurface::copy_from(const UiSurface& other) {
    if (other.width_ != width_ || other.height_ != height_) return;
    const auto b = clip_bounds();
    if (b[0] >= b[2]) return;
    for (std::int32_t y = b[1]; y < b[3]; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(b[0])) * 4;
        std::memcpy(&pixels[at], &other.pixels[at], static_cast<std::size_t>(b[2] - b[0]) * 4);
    }
}

std::optional<UiSurface> UiSurface::crop(std::int32_t x, std::int32_t y, std::uint32_t w,
                                         std::uint32_t h) const {
    if (w == 0 || h == 0) return std::nullopt;
    auto made = make(w, h);
    if (!made) return std::nullopt;
    UiSurface out = std::move(*made);
    if (y < 0) return out;
    const std::uint64_t sx = static_cast<std::uint64_t>(std::max(x, 0));
    if (sx >= width_) return out;
    const std::uint64_t n = std::min<std::uint64_t>(w, width_ - sx);  // stays inside the source row
    for (std::uint64_t i = 0; i < h; ++i) {
        const std::uint64_t sy = static_cast<std::uint64_t>(y) + i;
        if (sy >= height_) break;
        std::memcpy(&out.pixels[static_cast<std::size_t>(i * w * 4)],
                    &pixels[static_cast<std::size_t>((sy * width_ + sx) * 4)],
                    static_cast<std::size_t>(n * 4));
    }
    return out;
}

void UiSurface::brighten(std::uint32_t percent) {
    const auto b = clip_bounds();
    const std::uint64_t factor = 100ull + percent;
    for (std::int32_t y = b[1]; y < b[3]; ++y)
        for (std::int32_t x = b[0]; x < b[2]; ++x) {
            std::uint8_t* p =
                &pixels[(static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(p[c] * factor / 100, p[3]));
        }
}

std::optional<UiRect> UiSurface::diff_bounds(const UiSurface& a, const UiSurface& b) {
    if (a.width_ == 0 || a.width_ != b.width_ || a.height_ != b.height_) return std::nullopt;
    const std::size_t stride = static_cast<std::size_t>(a.width_) * 4;
    std::optional<std::uint32_t> first_row, last_row;
    std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max(), max_x = 0;
    for (std::uint32_t y = 0; y < a.height_; ++y) {
        const std::uint8_t* ra = &a.pixels[y * stride];
        const std::uint8_t* rb = &b.pixels[y * stride];
        if (std::memcmp(ra, rb, stride) == 0) continue;
        std::uint32_t first = 0, last = a.width_ - 1;
        while (std::memcmp(ra + first * 4, rb + first * 4, 4) == 0) ++first;
        while (std::memcmp(ra + last * 4, rb + last * 4, 4) == 0) --last;
        if (!first_row) first_row = y;
        last_row = y;
        min_x = std::min(min_x, first);
        max_x = std::max(max_x, last);
    }
    if (!first_row) return std::nullopt;
    return UiRect{static_cast<std::int32_t>(min_x), static_cast<std::int32_t>(*first_row), max_x - min_x + 1,
                  *last_row - *first_row + 1};
}

}  // namespace ks::render
