// Column-major 4 x 4 arithmetic: element (row r, column c) is m[4c + r].
#include "ks/render/math/math.hpp"

namespace ks::render {

Vec3 normalise_or(Vec3 v, Vec3 fallback) {
    const float len = length(v);
    if (!std::isfinite(len) || len <= 1e-12f) return fallback;
    return v * (1.0f / len);
}

Mat4 mat4_look_at(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 f = normalise_or(target - eye, {0, 0, 1});
    const Vec3 s = normalise_or(cross(up, f), {1, 0, 0});
    const Vec3 u = cross(f, s);
    return {s[0], u[0], f[0], 0, s[1],         u[1],         f[1],         0,
            s[2], u[2], f[2], 0, -dot(s, eye), -dot(u, eye), -dot(f, eye), 1};
}

Vec3 mat4_transform_point(const Mat4& m, Vec3 p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

Vec3 mat4_transform_direction(const Mat4& m, Vec3 v) {
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

Vec4 mat4_transform(const Mat4& m, Vec4 v) {
    Vec4 out{};
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    return out;
}

Mat4 mat4_translation(Vec3 t) {
    Mat4 m = kIdentity;
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

}  // namespace ks::render
