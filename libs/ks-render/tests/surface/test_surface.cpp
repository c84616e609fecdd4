#include <gtest/gtest.h>

#include <cstring>

#include "ks/render/surface/surface.hpp"

namespace ks::render {
namespace {

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

UiSurface made(std::uint32_t w, std::uint32_t h) {
    auto s = UiSurface::make(w, h);
    EXPECT_TRUE(s);
    return std::move(*s);
}

TEST(UiSurface, SizeLimits) {
    EXPECT_TRUE(UiSurface::make(4096, 4096));
    auto over = UiSurface::make(4097, 4096);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(over.error().parts(),
              std::vector<std::string>{"a 4097x4096 surface exceeds the 16777216-pixel bound"});
    auto wraps = UiSurface::make(65536, 65537);  // the product does not fit 32 bits
    ASSERT_FALSE(wraps);
    EXPECT_EQ(wraps.error().kind(), ErrorKind::Limit);
    auto zero = UiSurface::make(0, 10);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().to_string(), "ks error [schema]: a UI surface needs a non-zero width and height");
}

TEST(UiSurface, BlendFormulas) {
    UiSurface s = made(4, 1);
    s.fill(rgba(255, 255, 255, 255));
    EXPECT_TRUE(s.blend_pixel(0, 0, rgba(0, 0, 255, 128)));
    EXPECT_EQ(s.pixel(0, 0), rgba(127, 127, 255, 255));
    EXPECT_TRUE(s.blend_pixel_premultiplied(1, 0, rgba(128, 0, 0, 128)));
    EXPECT_EQ(s.pixel(1, 0), rgba(255, 127, 127, 255));
    EXPECT_FALSE(s.blend_pixel(2, 0, rgba(1, 2, 3, 0)));
    EXPECT_EQ(s.pixel(2, 0), rgba(255, 255, 255, 255));
    EXPECT_FALSE(s.blend_pixel(4, 0, rgba(1, 2, 3, 255)));
    EXPECT_EQ(s.pixel(4, 0), std::nullopt);
}

TEST(UiSurface, RectFillMatchesPixelBlend) {
    // The row path of fill_rect and the pixel path give the same bytes for every destination.
    for (std::uint32_t a : {1u, 77u, 128u, 254u}) {
        UiSurface rect = made(256, 1), one = made(256, 1);
        for (std::uint32_t x = 0; x < 256; ++x) {
            const std::uint32_t dst = rgba(x, 255 - x, x / 2, x);
            std::memcpy(&rect.pixels[x * 4], &dst, 4);
            std::memcpy(&one.pixels[x * 4], &dst, 4);
            one.blend_pixel(x, 0, rgba(200, 13, 255, a));
        }
        rect.fill_rect(UiRect{0, 0, 256, 1}, rgba(200, 13, 255, a));
        EXPECT_EQ(rect.pixels, one.pixels) << a;
    }
}

TEST(UiSurface, FillReplacesUnlessClippedOrTracked) {
    UiSurface s = made(2, 2);
    s.fill(rgba(255, 255, 255, 255));
    s.fill(rgba(0, 0, 0, 128));
    EXPECT_EQ(s.pixel(0, 0), rgba(0, 0, 0, 128));
    s.fill(rgba(255, 255, 255, 255));
    s.clip = UiRect{0, 0, 1, 2};
    s.fill(rgba(0, 0, 0, 128));
    EXPECT_EQ(s.pixel(0, 0), rgba(127, 127, 127, 255));
    EXPECT_EQ(s.pixel(1, 0), rgba(255, 255, 255, 255));
}

TEST(UiSurface, TrackingGrowsByTheWholeRequest) {
    UiSurface s = made(10, 10);
    s.tracking = true;
    s.clip = UiRect{0, 0, 2, 2};
    s.fill_rect(UiRect{1, 1, 20, 3}, rgba(9, 9, 9, 0));  // alpha 0: nothing written, still dirty
    EXPECT_EQ(s.dirty, (DirtyBounds{1, 1, 10, 4}));
    EXPECT_EQ(s.pixel(1, 1), 0u);
    s.fill_rect(UiRect{1, 1, 20, 3}, rgba(9, 9, 9, 255));
    EXPECT_EQ(s.pixel(1, 1), rgba(9, 9, 9, 255));
    EXPECT_EQ(s.pixel(2, 1), 0u);  // outside the clip
}

TEST(UiSurface, RowsSpansAndBlocks) {
    UiSurface s = made(8, 2);
    const std::vector<std::uint8_t> five(5 * 4, 200);
    EXPECT_EQ(s.blend_row(0, 6, five), 2u);
    s.clip = UiRect{2, 0, 3, 1};
    EXPECT_EQ(s.blend_row(0, 0, five), 3u);
    EXPECT_EQ(s.blend_row(1, 0, five), 0u);
    s.clip.reset();
    const SpanPixel spans[] = {
        {0, 1, rgba(1, 1, 1, 255)}, {1, 1, rgba(2, 2, 2, 255)}, {3, 1, rgba(3, 3, 3, 0)}};
    s.tracking = true;
    EXPECT_EQ(s.blend_spans(spans), 2u);
    EXPECT_EQ(s.dirty, (DirtyBounds{0, 1, 4, 2}));  // two runs, the second of alpha 0
    const std::vector<std::uint32_t> block(4, rgba(7, 7, 7, 255));
    EXPECT_EQ(s.blend_block(-1, 0, 2, 2, block), 2u);
    EXPECT_EQ(s.blend_block(0, 0, 2, 2, std::span(block).first(3)), 0u);
}

TEST(UiSurface, CropStaysInsideItsRow) {
    UiSurface s = made(4, 2);
    for (std::uint32_t x = 0; x < 4; ++x) {
        s.blend_pixel(x, 0, rgba(x + 1, 0, 0, 255));
        s.blend_pixel(x, 1, rgba(0, x + 1, 0, 255));
    }
    auto c = s.crop(2, 0, 4, 3);  // reaches past the right edge and the bottom
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixel(0, 0), rgba(3, 0, 0, 255));
    EXPECT_EQ(c->pixel(1, 0), rgba(4, 0, 0, 255));
    EXPECT_EQ(c->pixel(2, 0), 0u);  // not the next row's first pixel
    EXPECT_EQ(c->pixel(0, 1), rgba(0, 3, 0, 255));
    EXPECT_EQ(c->pixel(2, 1), 0u);  // not past the buffer
    EXPECT_EQ(c->pixel(0, 2), 0u);
    EXPECT_FALSE(s.crop(0, 0, 0, 1));
}

TEST(UiSurface, BrightenAndDiffBounds) {
    UiSurface s = made(10, 10);
    s.blend_pixel(0, 0, rgba(100, 200, 40, 255));
    s.pixels[3] = 180;
    s.brighten(50);
    EXPECT_EQ(s.pixel(0, 0), rgba(150, 180, 60, 180));

    UiSurface a = made(10, 10), b = made(10, 10);
    EXPECT_EQ(UiSurface::diff_bounds(a, a), std::nullopt);
    b.blend_pixel(5, 7, rgba(1, 0, 0, 255));
    EXPECT_EQ(UiSurface::diff_bounds(a, b), (UiRect{5, 7, 1, 1}));
    b.blend_pixel(2, 9, rgba(1, 0, 0, 255));
    EXPECT_EQ(UiSurface::diff_bounds(a, b), (UiRect{2, 7, 4, 3}));
    EXPECT_EQ(UiSurface::diff_bounds(a, made(10, 9)), std::nullopt);
}

TEST(UiSurface, CopyFromHonoursTheClip) {
    UiSurface src = made(3, 1), dst = made(3, 1);
    src.fill(rgba(5, 5, 5, 255));
    dst.clip = UiRect{1, 0, 1, 1};
    dst.copy_from(src);
    EXPECT_EQ(dst.pixel(0, 0), 0u);
    EXPECT_EQ(dst.pixel(1, 0), rgba(5, 5, 5, 255));
}

}  // namespace
}  // namespace ks::render
