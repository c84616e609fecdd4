#include "ks/render/water/water.hpp"

namespace ks::render::water {

void body_mesh(const WaterBody& body, std::uint16_t side, std::vector<ObjectVertex>& vertices,
               std::vector<std::uint32_t>& indices) {
    std::set<std::pair<int, int>> widened;
    const int last = static_cast<int>(side) - 2;
    for (const auto& [cx, cy] : body.cells)
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const int x = cx + dx, y = cy + dy;
                if (x >= 0 && y >= 0 && x <= last && y <= last) widened.emplace(x, y);
            }
    const float height = static_cast<float>(body.level) * 0.01f;
    for (const auto& [x, y] : widened) {
        const auto first = static_cast<std::uint32_t>(vertices.size());
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 4; ++k) {
                const float u = static_cast<float>(x) + static_cast<float>(k) / 4.0f;
                const float v = static_cast<float>(y) + static_cast<float>(j) / 4.0f;
                vertices.push_back(ObjectVertex{{u * 1.4f, height, v * 1.4f}, {0, 1, 0}, {u, v}});
            }
        for (std::uint32_t j = 0; j < 4; ++j)
            for (std::uint32_t k = 0; k < 4; ++k) {
                const std::uint32_t o = first + 5 * j + k;
                indices.insert(indices.end(), {o, o + 5, o + 1, o + 1, o + 5, o + 6});
            }
    }
}

SceneMesh water_mesh(const std::vector<WaterBody>& bodies, std::uint16_t side) {
    SceneMesh mesh;
    mesh.name = "water";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const auto& body : bodies) {
        if (body.kind == 2) continue;
        const auto before = static_cast<std::uint32_t>(mesh.indices.size());
        body_mesh(body, side, mesh.vertices, mesh.indices);
        const auto added = static_cast<std::uint32_t>(mesh.indices.size()) - before;
        if (added > 0) ranges.emplace_back(before, added);
    }
    const float s = static_cast<float>(side) * 1.4f;
    const auto sea = static_cast<std::uint32_t>(mesh.vertices.size());
    const std::array<std::array<float, 2>, 4> corners{
        {{-2 * s, -2 * s}, {3 * s, -2 * s}, {-2 * s, 3 * s}, {3 * s, 3 * s}}};
    for (const auto& c : corners)
        mesh.vertices.push_back(ObjectVertex{{c[0], 2.58f, c[1]}, {0, 1, 0}, {c[0] / 1.4f, c[1] / 1.4f}});
    const auto sea_first = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.indices.insert(mesh.indices.end(), {sea, sea + 2, sea + 1, sea + 1, sea + 2, sea + 3});
    const std::uint64_t n = ranges.size();
    for (std::uint64_t j = 0; j < n; ++j) mesh.ranges.push_back({ranges[j].first, ranges[j].second, j});
    mesh.ranges.push_back({sea_first, 6, n});
    for (std::uint64_t j = 0; j < n; ++j)
        mesh.ranges.push_back({ranges[j].first, ranges[j].second, n + 1 + j});
    return mesh;
}

std::optional<SceneMesh> lava_mesh(const std::vector<WaterBody>& bodies, std::uint16_t side) {
    SceneMesh mesh;
    mesh.name = "lava";
    for (const auto& body : bodies)
        if (body.kind == 2) body_mesh(body, side, mesh.vertices, mesh.indices);
    if (mesh.indices.empty()) return std::nullopt;
    mesh.ranges.push_back({0, static_cast<std::uint32_t>(mesh.indices.size()), 0});
    return mesh;
}

std::array<float, 2> body_phase(const WaterBody& body) {
    const std::uint32_t y = body.cells.empty() ? 0 : body.cells.begin()->second;
    const std::uint32_t seed = (y * 31153u + body.level) & 0x7FFF;
    auto next = [](std::uint32_t r) { return ((r * 1103515245u + 12345678u) >> 16) & 0x7FFF; };
    const std::uint32_t b = next(seed), c = next(b);
    return {10.0f * static_cast<float>(b) / 32767.0f, 10.0f * static_cast<float>(c) / 32767.0f};
}

}  // namespace ks::render::water
