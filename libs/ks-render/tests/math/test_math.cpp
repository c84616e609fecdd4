#include <gtest/gtest.h>

#include <cmath>

#include "ks/render/math/math.hpp"

namespace ks::render {
namespace {

TEST(ViewMatrices, LookAtConventions) {
    EXPECT_EQ(mat4_look_at({0, 0, 0}, {0, 0, 5}, {0, 1, 0}), kIdentity);
    // eye = target: forward (0, 0, 1); up parallel to forward: side (1, 0, 0).
    const Mat4 same = mat4_look_at({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    EXPECT_EQ((Vec3{same[2], same[6], same[10]}), (Vec3{0, 0, 1}));
    const Mat4 parallel = mat4_look_at({0, 0, 0}, {0, 0, 5}, {0, 0, 1});
    EXPECT_EQ((Vec3{parallel[0], parallel[4], parallel[8]}), (Vec3{1, 0, 0}));
    const Mat4 nan_target = mat4_look_at({0, 0, 0}, {NAN, 0, 0}, {0, 1, 0});
    EXPECT_EQ((Vec3{nan_target[2], nan_target[6], nan_target[10]}), (Vec3{0, 0, 1}));
    // A look along +x moves a point in front of the eye onto +z.
    const Mat4 v = mat4_look_at({10, 0, 0}, {20, 0, 0}, {0, 1, 0});
    const Vec3 p = mat4_transform_point(v, {15, 0, 0});
    EXPECT_NEAR(p[2], 5.0f, 1e-5f);
}

TEST(ViewMatrices, TransformPointDoesNotDivide) {
    Mat4 proj{};
    proj[0] = 2;
    proj[5] = 3;
    proj[10] = 1;
    proj[11] = 1;  // w = z
    proj[14] = -0.5f;
    EXPECT_EQ(mat4_transform_point(proj, {1, 1, 4}), (Vec3{2, 3, 3.5f}));
}

}  // namespace
}  // namespace ks::render
