// Marks canvases and pooled pictures: CPU pictures whose buffers are reused through a small
// per-thread pool, so the HUD marks and the capture pictures do not allocate and clear a whole
// buffer every frame. A picture keeps the rectangles painted into it; when it is dropped its
// buffer goes into the pool of the dropping thread with the merged rectangle list, and the next
// canvas of the same size clears only those rectangles.
//
// The pool is per thread (at most 4 entries), made on first use and gone when the thread ends;
// a picture dropped after that frees its buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ks::render {

// (x0, y0, x1, y1), x0 < x1 and y0 < y1 for a non-empty one.
using PaintRect = std::array<std::uint32_t, 4>;

// Unites rectangles that overlap or touch and drops empty ones; with more than 64 left, one
// bounding rectangle.
std::vector<PaintRect> merge_rects(const std::vector<PaintRect>& rects);

// A CPU picture whose buffer returns to the thread's pool when it is dropped.
class PooledPicture {
  public:
    PooledPicture() = default;
    PooledPicture(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height)
        : pixels(std::move(pixels)), width(width), height(height) {}
    PooledPicture(PooledPicture&&) = default;
    PooledPicture& operator=(PooledPicture&& other) noexcept;
    PooledPicture(const PooledPicture&) = delete;
    PooledPicture& operator=(const PooledPicture&) = delete;
    ~PooledPicture();

    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
    std::vector<PaintRect> painted;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

namespace picture {
// Pools the buffer when its length is width × height × 4 and something was painted; frees it
// otherwise, when the pool holds 4 entries, or when the thread is ending.
void release(PooledPicture& picture);
// The entries of the calling thread's pool (for tests and statistics).
std::size_t pool_size();
}  // namespace picture

namespace marks {
// A width × height buffer: a pooled one of that size with its painted rectangles cleared, or,
// emptying the thread's pool first, a zeroed new one.
PooledPicture take_canvas(std::uint32_t width, std::uint32_t height);
}  // namespace marks

}  // namespace ks::render
