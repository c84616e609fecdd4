// Box averaging over a grid of size x size blocks; block bounds in 64-bit arithmetic so large
// pictures cannot overflow the products.
#include "ks/render/capture/snapshot.hpp"

#include <algorithm>

namespace ks::render::snapshot {

std::vector<std::uint8_t> thumbnail(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, bool rgba_order, std::uint32_t size) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 3, 0);
    if (width == 0 || height == 0 || size == 0) return out;
    if (pixels.size() / 4 / width < height) return out;
    const std::uint64_t w = width, h = height, n = size;
    const std::size_t red = rgba_order ? 0 : 2, blue = rgba_order ? 2 : 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t y0 = h * i / n;
        const std::uint64_t y1 = std::min(std::max(y0 + 1, h * (i + 1) / n), h);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t x0 = w * k / n;
            const std::uint64_t x1 = std::min(std::max(x0 + 1, w * (k + 1) / n), w);
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = x0; x < x1; ++x) {
                    const auto* p = &pixels[static_cast<std::size_t>((y * w + x) * 4)];
                    sum[0] += p[red];
                    sum[1] += p[1];
                    sum[2] += p[blue];
                }
            const std::uint64_t count = std::max<std::uint64_t>((y1 - y0) * (x1 - x0), 1);
            auto* o = &out[static_cast<std::size_t>((i * n + k) * 3)];
            for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / count);
        }
    }
    return out;
}

}  // namespace ks::render::snapshot
