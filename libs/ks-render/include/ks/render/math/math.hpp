// The matrix conventions the renderer, the camera, the effects and the program share.
//
// `Mat4` is 16 f32 stored column-major (elements 12 to 14 the translation); `Vec3` three f32.
// World space has y up; the view space of `mat4_look_at` looks along +z (left-handed), and the
// renderer's projections map depth to 0..1. `Camera` is a camera as the frame and the view
// override carry it. Plain values and pure functions; any thread.
#pragma once

#include <array>
#include <cmath>

namespace ks::render {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The transform that hides a node: every element 0 but the last, which is 1.
inline constexpr Mat4 kDegenerate{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

struct Camera {
    Vec3 eye{};
    Vec3 target{};
    Vec3 up{0, 1, 0};
    float fov_y_degrees = 55.0f;
    float near = 0.4f;
    float far = 30000.0f;
    friend bool operator==(const Camera&, const Camera&) = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline float dot(Vec3 a, Vec3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}

// The vector divided by its length when that length is finite and above 1e-12, else `fallback`.
Vec3 normalise_or(Vec3 v, Vec3 fallback);

// The view matrix: forward = normalised target − eye (else (0, 0, 1)), side = up × forward
// normalised (else (1, 0, 0)), true up = forward × side; rows side, up, forward.
Mat4 mat4_look_at(Vec3 eye, Vec3 target, Vec3 up);
// The first three components of m × (p, 1), without division by the fourth.
Vec3 mat4_transform_point(const Mat4& m, Vec3 p);
// m × (v, 0): a direction moved without the translation.
Vec3 mat4_transform_direction(const Mat4& m, Vec3 v);
// m × (x, y, z, w).
Vec4 mat4_transform(const Mat4& m, Vec4 v);
// a × b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
Mat4 mat4_translation(Vec3 t);

}  // namespace ks::render
