#include "ks/testsupport/scene.hpp"

#include "ks/image/texture.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::testsupport {

std::uint64_t SceneBuilder::solid_texture(const std::string& name, std::uint32_t width, std::uint32_t height,
                                          std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        for (int c = 0; c < 4; ++c) bytes[i + c] = rgba[c];
    return texture(render::TextureSlot::rgba(name, width, height, std::move(bytes)));
}

std::uint64_t SceneBuilder::texture(render::TextureSlot slot) {
    scene_.textures.push_back(std::move(slot));
    return scene_.textures.size() - 1;
}

std::uint64_t SceneBuilder::material(std::optional<std::uint64_t> texture, std::uint8_t blend) {
    render::Material m;
    m.texture = texture;
    m.blend = blend;
    scene_.materials.push_back(m);
    return scene_.materials.size() - 1;
}

std::uint64_t SceneBuilder::box_mesh(const std::string& name, render::Vec3 size, std::uint64_t material) {
    render::SceneMesh m;
    m.name = name;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back(render::ObjectVertex{
            {(i & 1) ? size[0] : 0.0f, (i & 2) ? size[1] : 0.0f, (i & 4) ? size[2] : 0.0f},
            {0, 1, 0},
            {0, 0}});
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) m.indices.insert(m.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    m.ranges.push_back({0, static_cast<std::uint32_t>(m.indices.size()), material});
    return mesh(std::move(m));
}

std::uint64_t SceneBuilder::mesh(render::SceneMesh mesh) {
    scene_.models.push_back(std::make_shared<const render::SceneMesh>(std::move(mesh)));
    return scene_.models.size() - 1;
}

std::uint64_t SceneBuilder::node(std::uint64_t model, render::NodeKind kind, const render::Mat4& transform) {
    render::SceneNode n;
    n.name = "node " + std::to_string(scene_.nodes.size());
    n.model = model;
    n.transform = transform;
    n.kind = static_cast<std::uint8_t>(kind);
    scene_.nodes.push_back(std::move(n));
    return scene_.nodes.size() - 1;
}

void SceneBuilder::flat_terrain(std::uint32_t side, std::uint16_t height) {
    render::TerrainGrid grid;
    grid.side = side;
    grid.heights.assign(static_cast<std::size_t>(side) * side, height);
    scene_.terrain = std::move(grid);
}

void SceneBuilder::surface_terrain(std::uint32_t side, std::uint32_t base_layers, std::uint32_t normal_layers,
                                   std::uint32_t layer_side) {
    flat_terrain(side, 100);
    auto& t = *scene_.terrain;
    const std::size_t cells = static_cast<std::size_t>(side) * side;
    t.cell_layers.assign(cells, {0, 0, 0, 0});
    t.cell_weights.assign(cells, {255, 0, 0, 0});
    for (std::uint32_t i = 0; i < base_layers; ++i) {
        const auto v = static_cast<std::uint8_t>(60 + 40 * i);
        t.ground_base.push_back(render::TextureSlot::rgba(
            "ground " + std::to_string(i), layer_side, layer_side,
            std::vector<std::uint8_t>(static_cast<std::size_t>(layer_side) * layer_side * 4, v)));
    }
    for (std::uint32_t i = 0; i < normal_layers; ++i)
        t.ground_normal.push_back(render::TextureSlot::rgba(
            "normal " + std::to_string(i), layer_side, layer_side,
            std::vector<std::uint8_t>(static_cast<std::size_t>(layer_side) * layer_side * 4, 128)));
    render::TerrainLightMap map;
    map.side = side;
    map.first.assign(cells, 200);
    map.second.assign(cells, 255);
    t.light_map = std::move(map);
}

std::optional<render::TextureSlot> slot_from_file(const std::string& name, const ByteVec& file) {
    auto decoded = image::decode_texture(file);
    if (!decoded) return std::nullopt;
    return render::TextureSlot::rgba(name, decoded->width, decoded->height,
                                     std::vector<std::uint8_t>(decoded->rgba.begin(), decoded->rgba.end()));
}

ByteVec solid_tga(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> rgba) {
    TgaSpec spec;
    spec.width = width;
    spec.height = height;
    spec.depth = 32;
    spec.descriptor = 0x28;  // top-left origin, 8 alpha bits
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width) * height; ++i)
        spec.pixels.insert(spec.pixels.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});  // stored BGRA
    return write_tga(spec);
}

}  // namespace ks::testsupport
