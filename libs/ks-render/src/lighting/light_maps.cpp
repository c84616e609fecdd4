// The light map marches each row from the sun's side with a running shadow line L: a caster
// higher than the line restarts it, and the line falls by the sun's slope per cell, so a row is
// one pass instead of a ray per cell. The sky view map scans each line four ways with a stack
// of earlier points kept as an upper hull, which makes the horizon search linear per line.
#include "ks/render/lighting/light_maps.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

namespace ks::render::lighting {
namespace {

float raw_at(std::span<const std::uint16_t> h, std::uint64_t side, std::uint64_t row, std::uint64_t col) {
    const std::uint64_t i = row * side + col;
    return i < h.size() ? static_cast<float>(h[static_cast<std::size_t>(i)]) : 0.0f;
}

}  // namespace

void light_map_row(std::span<const std::uint16_t> heights, std::uint64_t side, const LightMapSun& sun,
                   std::uint64_t y, std::span<std::uint8_t> row) {
    if (side < 2) return;
    const std::uint64_t r0 = std::min(y, side - 1), r1 = std::min(y + 1, side - 1);
    const float s = sun.sin_theta, c = sun.cos_theta;
    const float slope = c == 0 ? 32000.0f : std::fabs(s * 140.0f / c);
    const float penumbra = std::max(sun.softness, FLT_MIN) * slope;
    float line = 0;
    const bool from_right = c >= 0;
    for (std::uint64_t step = 0; step + 1 < side; ++step) {
        const std::uint64_t x = from_right ? side - 2 - step : step;
        const float m = raw_at(heights, side, r0, from_right ? x + 1 : x);
        float o = 0;
        if (slope > 0) {
            line -= slope;
            o = (line - m) / penumbra;
            if (o > 1) {
                row[static_cast<std::size_t>(x)] = 0;
                continue;
            }
            if (o < 0) {
                o = 0;
                line = m;
            }
        }
        const float a = raw_at(heights, side, r0, x) * 0.01f, b = raw_at(heights, side, r0, x + 1) * 0.01f;
        const float cc = raw_at(heights, side, r1, x) * 0.01f, d = raw_at(heights, side, r1, x + 1) * 0.01f;
        const float px = -1.4f * (b - a), pz = -1.4f * (cc - a);
        const float p_len = std::sqrt(px * px + 1.96f * 1.96f + pz * pz);
        const float qx = -1.4f * (d - b);
        const float q_len = std::sqrt(1.96f * (d - b) * (d - b) + 1.96f * (d - cc) * (d - cc) + 3.8416f);
        const float dd =
            std::clamp(0.5f * ((c * px + s * 1.96f) / p_len + (c * qx + s * 1.96f) / q_len), 0.0f, 1.0f);
        const float v = std::clamp(light_curve(dd, s, sun.k0, sun.k1) * (1 - o) * 255.0f, 0.0f, 255.0f);
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
    }
}

std::vector<std::uint8_t> light_map_with(std::span<const std::uint16_t> heights, std::uint64_t side,
                                         const LightMapSun& sun, unsigned threads) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(side * side), 0);
    if (side < 2) return out;
    const std::uint64_t chunks = std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, (side + 7) / 8));
    const std::uint64_t rows_per = (side + chunks - 1) / chunks;
    auto run = [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y)
            light_map_row(heights, side, sun, y,
                          std::span(out).subspan(static_cast<std::size_t>(y * side), side));
    };
    if (chunks == 1) {
        run(0, side);
        return out;
    }
    std::vector<std::jthread> workers;
    for (std::uint64_t c = 0; c < chunks; ++c) {
        const std::uint64_t first = c * rows_per, last = std::min(side, first + rows_per);
        if (first < last) workers.emplace_back(run, first, last);
    }
    return workers.clear(), out;
}

std::vector<std::uint8_t> light_map(std::span<const std::uint16_t> heights, std::uint64_t side,
                                    const LightMapSun& sun) {
    const unsigned hw = std::thread::hardware_concurrency();
    return light_map_with(heights, side, sun, hw == 0 ? 1 : hw);
}

std::vector<std::uint8_t> sky_view_map(std::span<const std::uint16_t> heights, std::uint64_t side) {
    const std::size_t n = static_cast<std::size_t>(side * side);
    std::vector<float> sum(n, 0.0f);
    struct Point {
        float pos;
        float height;
    };
    std::vector<Point> stack;
    // One line: `count` cells at index(k) for k = 0.. in scan order.
    auto scan = [&](auto index) {
        stack.clear();
        for (std::uint64_t k = 0; k < side; ++k) {
            const std::uint64_t i = index(k);
            const float here =
                i < heights.size() ? static_cast<float>(heights[static_cast<std::size_t>(i)]) : 0.0f;
            const float pos = static_cast<float>(k);
            while (!stack.empty() && stack.back().height <= here) stack.pop_back();
            float h = 0;
            if (!stack.empty()) {
                std::size_t best = stack.size() - 1;
                h = (stack[best].height - here) / std::max(pos - stack[best].pos, FLT_MIN);
                for (std::size_t j = best; j-- > 0;) {
                    const float slope = (stack[j].height - here) / std::max(pos - stack[j].pos, FLT_MIN);
                    if (!(slope > h)) break;
                    h = slope;
                    best = j;
                }
                stack.resize(best + 1);
                if (h < 0) h = 0;
            }
            stack.push_back({pos, here});
            const float q = h / 140.0f;
            sum[static_cast<std::size_t>(i)] += 255.0f / (q * q * q + 1.0f);
        }
    };
    for (std::uint64_t line = 0; line < side; ++line) {
        scan([&](std::uint64_t k) { return line * side + k; });
        scan([&](std::uint64_t k) { return line * side + (side - 1 - k); });
        scan([&](std::uint64_t k) { return k * side + line; });
        scan([&](std::uint64_t k) { return (side - 1 - k) * side + line; });
    }
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(sum[i] * 0.25f, 0.0f, 255.0f));
    return out;
}

TerrainLightMaps terrain_light_maps(std::span<const std::uint16_t> heights, std::uint64_t side,
                                    const LightMapSun& sun) {
    return TerrainLightMaps{light_map(heights, side, sun), sky_view_map(heights, side), side};
}

}  // namespace ks::render::lighting
