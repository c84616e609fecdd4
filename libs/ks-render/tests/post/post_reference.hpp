// What the post pass tests share: float images on the CPU with the GPU's bilinear,
// clamp-to-edge sampling at texel centres, half-float conversion, and the upload and read-back
// of `rgba16float` textures. The CPU evaluations of each pass's formulas sit in its test.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ks/render/gpu/context.hpp"
#include "ks/render/gpu/gpu.hpp"
#include "ks/render/math/math.hpp"
#include "ks/render/pipelines/shaders.hpp"

namespace ks::render::post_test {

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::array<float, 4>> texels;
    Image() = default;
    Image(std::uint32_t w, std::uint32_t h, std::array<float, 4> fill = {}) : width(w), height(h), texels(w * h, fill) {}
    std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) { return texels[y * width + x]; }
    const std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) const { return texels[y * width + x]; }
    // Bilinear at uv with clamp-to-edge, as a linear sampler reads level 0.
    std::array<float, 4> sample(float u, float v) const {
        const float x = u * width - 0.5f, y = v * height - 0.5f;
        const float fx = std::floor(x), fy = std::floor(y);
        const float tx = x - fx, ty = y - fy;
        auto texel = [&](float px, float py) {
            const auto cx = static_cast<std::uint32_t>(std::clamp(px, 0.0f, float(width - 1)));
            const auto cy = static_cast<std::uint32_t>(std::clamp(py, 0.0f, float(height - 1)));
            return at(cx, cy);
        };
        const auto a = texel(fx, fy), b = texel(fx + 1, fy), c = texel(fx, fy + 1), d = texel(fx + 1, fy + 1);
        std::array<float, 4> out{};
        for (int k = 0; k < 4; ++k)
            out[k] = (a[k] * (1 - tx) + b[k] * tx) * (1 - ty) + (c[k] * (1 - tx) + d[k] * tx) * ty;
        return out;
    }
};

// A frame block's camera rows for an eye looking along `forward` with y up: `eye` (w 0),
// `cam_forward` (w 0), `cam_right` and `cam_up`.
inline void set_camera_rows(FrameBlock& f, Vec3 eye, Vec3 forward) {
    const Vec3 fw = normalise_or(forward, {0, 0, 1});
    const Vec3 right = normalise_or(cross({0, 1, 0}, fw), {1, 0, 0});
    const Vec3 up = cross(fw, right);
    f.eye = {eye[0], eye[1], eye[2], 0};
    f.cam_forward = {fw[0], fw[1], fw[2], 0};
    f.cam_right = {right[0], right[1], right[2], 0};
    f.cam_up = {up[0], up[1], up[2], 0};
}

inline std::uint16_t to_half(float f) {
    const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const int exponent = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = x & 0x7FFFFFu;
    if (exponent <= 0) return static_cast<std::uint16_t>(sign);
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    mantissa += 0x1000u;  // round to nearest
    if (mantissa & 0x800000u) return static_cast<std::uint16_t>(sign | ((exponent + 1) << 10));
    return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

inline float from_half(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    const std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0) return std::bit_cast<float>(sign) + (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// An `rgba16float` texture holding the image (texture binding, attachment, copies).
inline gpu::Texture upload_half(const gpu::Device& device, const gpu::Queue& queue, const Image& image) {
    gpu::Texture t = device.create_texture({"test hdr frame",
                                            {image.width, image.height, 1},
                                            1,
                                            1,
                                            gpu::TextureDimension::D2,
                                            gpu::TextureFormat::Rgba16Float,
                                            gpu::texture_usage::TextureBinding | gpu::texture_usage::RenderAttachment |
                                                gpu::texture_usage::CopySrc | gpu::texture_usage::CopyDst});
    std::vector<std::uint16_t> halves;
    for (const auto& texel : image.texels)
        for (float c : texel) halves.push_back(to_half(c));
    queue.write_texture({t}, {reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2},
                        {0, image.width * 8, 0}, {image.width, image.height, 1});
    return t;
}

// Reads an `rgba16float` (8 bytes a texel) or `r8unorm` (1 byte) texture back.
inline Image read_image(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& t) {
    const auto size = t.size();
    const bool r8 = t.format() == gpu::TextureFormat::R8Unorm;
    auto bytes = gpu::read_back(device, queue, t, size.width, size.height, r8 ? 1 : 8);
    Image out(size.width, size.height);
    if (!bytes) return out;
    for (std::size_t i = 0; i < out.texels.size(); ++i) {
        if (r8) {
            out.texels[i] = {(*bytes)[i] / 255.0f, 0, 0, 0};
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            std::uint16_t h;
            std::memcpy(&h, bytes->data() + 8 * i + 2 * k, 2);
            out.texels[i][k] = from_half(h);
        }
    }
    return out;
}

}  // namespace ks::render::post_test
