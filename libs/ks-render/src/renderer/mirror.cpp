// The mirror window, its size and its log line.
#include "ks/render/renderer/mirror.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ks/render/renderer/frame_lists.hpp"

namespace ks::render {

namespace {

std::atomic<bool> g_half_mirror{false};
std::atomic<std::uint64_t> g_mirror_log{0};

std::uint32_t saturating_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

using Poly = std::vector<Vec4>;

// Keeps the part of the polygon where dot(plane, v) >= 0 (plane as coefficients of x, y, z, w).
Poly clip_polygon(const Poly& in, const Vec4& plane) {
    Poly out;
    auto side = [&](const Vec4& v) { return plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3] * v[3]; };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Vec4& a = in[i];
        const Vec4& b = in[(i + 1) % in.size()];
        const float da = side(a), db = side(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const float t = da / (da - db);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
                           a[3] + (b[3] - a[3]) * t});
        }
    }
    return out;
}

}  // namespace

void set_half_mirror(bool on) {
    g_half_mirror = on;
}

bool half_mirror() {
    return g_half_mirror;
}

std::pair<std::uint32_t, std::uint32_t> mirror_size(std::uint32_t width, std::uint32_t height, float guard,
                                                    std::uint32_t scale, bool half) {
    const std::uint32_t divisor = std::max(scale == 1 && half ? 2u : scale, 1u);
    return {std::max(1u, saturating_u32(static_cast<float>(width) * guard) / divisor),
            std::max(1u, saturating_u32(static_cast<float>(height) * guard) / divisor)};
}

bool water_box_occluded(const WaterField& field, Vec3 eye, const std::array<float, 6>& box) {
    const float top = box[4] + 3.0f;
    auto ground_at = [&](float x, float z) -> std::optional<float> {
        const float cx = std::floor(x / 1.4f), cz = std::floor(z / 1.4f);
        if (!(cx >= 0 && cz >= 0 && cx + 1 < field.side && cz + 1 < field.side)) return std::nullopt;
        const auto ix = static_cast<std::size_t>(cx), iz = static_cast<std::size_t>(cz);
        const std::size_t s = field.side;
        if ((iz + 1) * s + ix + 1 >= field.ground.size()) return std::nullopt;
        return std::min({field.ground[iz * s + ix], field.ground[iz * s + ix + 1], field.ground[(iz + 1) * s + ix],
                         field.ground[(iz + 1) * s + ix + 1]});
    };
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const Vec3 to{box[0] + (box[3] - box[0]) * i / 4.0f, top, box[2] + (box[5] - box[2]) * j / 4.0f};
            const Vec3 ray = to - eye;
            const int n = static_cast<int>(std::clamp(std::ceil(length(ray) / 0.7f), 2.0f, 4000.0f));
            bool blocked = false;
            for (int k = 1; k <= n && !blocked; ++k) {
                const Vec3 p = eye + ray * (static_cast<float>(k) / n);
                if (const auto g = ground_at(p[0], p[2]); g && *g > p[1] + 3.0f) blocked = true;
            }
            if (!blocked) return false;
        }
    return true;
}

MirrorWindow mirror_window(Vec3 e, const Mat4& m, float guard, std::uint32_t w, std::uint32_t h,
                           const WaterField& field, std::array<float, 4> look, bool sky_frame, bool occlude) {
    float a = 2.6f, s = 0.25279832f;
    if (sky_frame) {
        a = 2.6f * std::max(look[1], 0.0f);
        s = 0.55f * (0.9f * (0.025f * std::max(look[0], 0.0f) + 0.041259196f * std::max(look[3], 0.0f)) +
                     0.40000004f * std::max(look[2], 0.0f));
    }
    const float s2 = std::max(0.0f, 2 * s / std::sqrt(s * s + 1));
    const float m0 = a * s2 + 0.5f;
    // Rows x, y and w of the column-major matrix.
    auto slope = [&](int row) { return std::abs(m[row]) + std::abs(m[4 + row]) + std::abs(m[8 + row]); };
    const float kx = slope(0), ky = slope(1), kw = slope(3);
    const Frustum planes = frustum_planes(m);
    const float inf = std::numeric_limits<float>::infinity();
    float u_min = inf, v_min = inf, u_max = -inf, v_max = -inf;
    for (const auto& box : field.boxes) {
        const Vec3 lo{box[0] - 3, box[1] - 3, box[2] - 3}, hi{box[3] + 3, box[4] + 3, box[5] + 3};
        const Vec3 glo{lo[0] - m0, lo[1] - m0, lo[2] - m0}, ghi{hi[0] + m0, hi[1] + m0, hi[2] + m0};
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && e[k] >= glo[k] && e[k] <= ghi[k];
        if (inside) return {};
        if (!box_in_frustum(planes, glo, ghi)) continue;
        float gap2 = 0;
        for (int k = 0; k < 3; ++k) {
            const float g = std::max({lo[k] - e[k], 0.0f, e[k] - hi[k]});
            gap2 += g * g;
        }
        if (std::sqrt(gap2) > 2200.0f) continue;
        if (occlude && water_box_occluded(field, e, box)) continue;
        std::array<Vec4, 8> corners;
        for (int c = 0; c < 8; ++c)
            corners[c] = mat4_transform(m, {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2], 1});
        static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        static constexpr Vec4 kPlanes[4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
        float bu0 = inf, bv0 = inf, bu1 = -inf, bv1 = -inf, w_min = inf;
        for (const auto& face : kFaces) {
            Poly p{corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
            // w >= 0.1 first, then the four side planes.
            Poly near;
            for (std::size_t i = 0; i < p.size(); ++i) {
                const Vec4& va = p[i];
                const Vec4& vb = p[(i + 1) % p.size()];
                const float da = va[3] - 0.1f, db = vb[3] - 0.1f;
                if (da >= 0) near.push_back(va);
                if ((da >= 0) != (db >= 0)) {
                    const float t = da / (da - db);
                    near.push_back({va[0] + (vb[0] - va[0]) * t, va[1] + (vb[1] - va[1]) * t,
                                    va[2] + (vb[2] - va[2]) * t, va[3] + (vb[3] - va[3]) * t});
                }
            }
            p = std::move(near);
            for (int k = 0; k < 4 && !p.empty(); ++k) p = clip_polygon(p, kPlanes[k]);
            for (const Vec4& v : p) {
                const float u = v[0] / v[3] * 0.5f + 0.5f, vv = 0.5f - v[1] / v[3] * 0.5f;
                bu0 = std::min(bu0, u), bu1 = std::max(bu1, u);
                bv0 = std::min(bv0, vv), bv1 = std::max(bv1, vv);
                w_min = std::min(w_min, v[3]);
            }
        }
        if (w_min == inf) continue;
        const float t = std::clamp((w_min - 40) / 660, 0.0f, 1.0f);
        const float f = t * t * (3 - 2 * t);
        const float margin = (1 - 0.65f * f) * a * s2 + 0.5f;
        const float w_near = w_min - margin * kw;
        if (w_near <= 0.1f) return {};
        const float du = margin * kx / w_near * 0.5f, dv = margin * ky / w_near * 0.5f;
        u_min = std::min(u_min, bu0 - du), u_max = std::max(u_max, bu1 + du);
        v_min = std::min(v_min, bv0 - dv), v_max = std::max(v_max, bv1 + dv);
    }
    if (std::isinf(u_min) || std::isinf(u_max) || std::isinf(v_min) || std::isinf(v_max))
        return {MirrorWindow::Kind::Skip};
    auto wide = [&](float b) { return std::clamp((b - 0.5f) / guard + 0.5f, 0.001f, 0.999f); };
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const float x0 = std::max(std::floor(wide(u_min) * W - 8), 0.0f), x1 = std::min(std::ceil(wide(u_max) * W + 8), W);
    const float y0 = std::max(std::floor(wide(v_min) * H - 8), 0.0f), y1 = std::min(std::ceil(wide(v_max) * H + 8), H);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {MirrorWindow::Kind::Rect, 0, 0, 1, 1};
    if (x1 - x0 < W || y1 - y0 < H)
        return {MirrorWindow::Kind::Rect, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
    return {};
}

std::string mirror_log_line(const MirrorWindow& window, std::uint32_t w, std::uint32_t h) {
    switch (window.kind) {
        case MirrorWindow::Kind::Skip:
            return "[mirror] skipped (no water in view)\n";
        case MirrorWindow::Kind::Rect:
            return fmt::format("[mirror] rect {},{} {}x{} of {}x{} ({:.1f}%)\n", window.x, window.y, window.width,
                               window.height, w, h,
                               100.0 * window.width * window.height / (static_cast<double>(w) * h));
        case MirrorWindow::Kind::Whole:
            break;
    }
    return fmt::format("[mirror] whole {}x{}\n", w, h);
}

bool mirror_log_due() {
    return g_mirror_log.fetch_add(1) % 64 == 0;
}

}  // namespace ks::render
