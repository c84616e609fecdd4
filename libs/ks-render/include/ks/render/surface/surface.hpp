// The interface surface: the CPU picture into which the whole interface paints (menus, HUD
// panels, text, portraits, cursors) and which the renderer uploads as a HUD layer.
//
// `UiSurface` is RGBA8 (4 bytes a pixel in the order R, G, B, A, rows top to bottom), at least
// 1 x 1 and at most 16,777,216 pixels, with an optional clip rectangle and optional tracking of
// the region that painting touched (the dirty bounds). Colours are u32 values 0xAABBGGRR.
// Straight blending rounds (src × a + dst × (255 − a) + 127) / 255, premultiplied blending
// src + (dst × (255 − a) + 127) / 255, each capped at 255; alpha 255 stores, alpha 0 writes
// nothing. The formulas are exact because the interface's self-checks compare pixels.
//
// Owned by the painting code on one thread; moved or shared read-only to be uploaded. The
// painting code sets `clip` and `tracking` and reads and clears `dirty` directly. Painting
// never fails and never allocates; coordinates outside the surface or the clip write nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::render {

struct UiRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

// x1 and y1 exclusive.
struct DirtyBounds {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const DirtyBounds&, const DirtyBounds&) = default;
};

struct SpanPixel {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t colour = 0;
};

class UiSurface {
  public:
    static constexpr std::uint64_t kMaxPixels = 16'777'216;

    // A zero-filled surface; schema error for a zero side, limit error above the pixel bound.
    static Result<UiSurface> make(std::uint32_t width, std::uint32_t height);

    std::vector<std::uint8_t> pixels;
    std::optional<UiRect> clip;
    std::optional<DirtyBounds> dirty;
    bool tracking = false;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // With a clip or tracking on: fill_rect over the whole surface; otherwise every pixel is set
    // to the colour itself (a translucent colour replaces).
    void fill(std::uint32_t colour);
    void fill_rect(UiRect rect, std::uint32_t colour);
    void clear_rect(UiRect rect);
    std::optional<std::uint32_t> pixel(std::uint32_t x, std::uint32_t y) const;
    bool blend_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t colour);
    bool blend_pixel_premultiplied(std::uint32_t x, std::uint32_t y, std::uint32_t colour);
    // Straight RGBA bytes, 4 a pixel, from column x of row y; answers the pixels written.
    std::uint32_t blend_row(std::uint32_t y, std::uint32_t x, std::span<const std::uint8_t> rgba);
    std::uint32_t blend_row_premultiplied(std::uint32_t y, std::uint32_t x,
                                          std::span<const std::uint32_t> colours);
    // Entries cut into runs of consecutive x on one row, each blended like blend_row.
    std::uint32_t blend_spans(std::span<const SpanPixel> entries);
    std::uint32_t blend_block(std::int32_t x, std::uint32_t y, std::uint32_t block_width,
                              std::uint32_t block_height, std::span<const std::uint32_t> colours);
    // Copies the bounds rectangle from a surface of the same size.
    void copy_from(const UiSurface& other);
    // A new surface of the rectangle; rows outside the source stay transparent, and each row
    // copy stays inside its own source row.
    std::optional<UiSurface> crop(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) const;
    // R, G, B × (100 + percent) / 100, capped at the pixel's own alpha.
    void brighten(std::uint32_t percent);
    // (x0, y0, x1, y1): the clip within the surface while tracking is off, else the surface.
    std::array<std::int32_t, 4> clip_bounds() const;
    // The rectangle covering every differing pixel; none for different sizes or no difference.
    static std::optional<UiRect> diff_bounds(const UiSurface& a, const UiSurface& b);

  private:
    UiSurface(std::uint32_t width, std::uint32_t height);
    void extend_dirty(std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1);
    bool clip_passes(std::uint64_t x, std::uint64_t y) const;
    template <typename Source>
    std::uint32_t blend_run(std::uint32_t y, std::uint32_t x, std::size_t length, bool premultiplied,
                            Source source);

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace ks::render
