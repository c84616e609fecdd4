#include "ks/render/scene/scene.hpp"

#include <algorithm>
#include <cmath>

#include "ks/image/blocks.hpp"

namespace ks::render {

TextureSlot TextureSlot::rgba(std::string name, std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint8_t> bytes) {
    TextureSlot slot;
    slot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    slot.name = std::move(name);
    slot.width = width;
    slot.height = height;
    return slot;
}

bool TextureSlot::has_pixels() const {
    if (const auto* rgba = std::get_if<RgbaPixels>(&pixels)) return *rgba && !(*rgba)->empty();
    const auto& block = std::get<BlockPixels>(pixels);
    return block && !block->levels.empty();
}

Result<RgbaPixels> TextureSlot::decode_rgba() const {
    if (const auto* rgba = std::get_if<RgbaPixels>(&pixels)) {
        if (*rgba) return *rgba;
        return std::make_shared<const std::vector<std::uint8_t>>();
    }
    const auto& block = std::get<BlockPixels>(pixels);
    if (!block) return fail(ErrorKind::Parse, "texture '{}': the block image has no mip level", name);
    auto decoded = image::blocks::decode_surface(*block);
    if (!decoded) return fail(ErrorKind::Parse, "texture '{}': {}", name, decoded.error().to_string());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
}

float TerrainGrid::height_at(float x, float z) const {
    if (side == 0 || heights.empty()) return 0;
    const float last = static_cast<float>(side - 1);
    const float gx = std::clamp(std::isfinite(x) ? x / 1.4f : 0.0f, 0.0f, last);
    const float gz = std::clamp(std::isfinite(z) ? z / 1.4f : 0.0f, 0.0f, last);
    const auto x0 = static_cast<std::uint32_t>(gx), z0 = static_cast<std::uint32_t>(gz);
    const std::uint32_t x1 = std::min(x0 + 1, side - 1), z1 = std::min(z0 + 1, side - 1);
    auto h = [&](std::uint32_t cx, std::uint32_t cz) -> float {
        const std::size_t i = static_cast<std::size_t>(cz) * side + cx;
        return i < heights.size() ? heights[i] * 0.01f : 0.0f;
    };
    const float fx = gx - static_cast<float>(x0), fz = gz - static_cast<float>(z0);
    const float top = h(x0, z0) + (h(x1, z0) - h(x0, z0)) * fx;
    const float bottom = h(x0, z1) + (h(x1, z1) - h(x0, z1)) * fx;
    return top + (bottom - top) * fz;
}

Scene Scene::empty() {
    Scene scene;
    scene.camera = CameraSpec{"auto", {0, 0, -1}, {0, 0, 0}, {0, 1, 0}, 45.0f, 0.05f, 10000.0f};
    return scene;
}

namespace materials {
std::vector<Material> tinted(const std::vector<Material>& list, Vec4 tint) {
    std::vector<Material> out = list;
    for (auto& m : out)
        for (int c = 0; c < 3; ++c) m.color[c] *= tint[c];
    return out;
}
}  // namespace materials

}  // namespace ks::render
