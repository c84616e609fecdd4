#include "ks/testsupport/scene.hpp"

#include <algorithm>
#include <memory>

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

std::uint64_t SceneBuilder::terrain_mesh(std::uint32_t tile, std::uint64_t material) {
    auto& t = *scene_.terrain;
    const std::uint32_t side = t.side;
    render::SceneMesh m;
    m.name = "terrain";
    for (std::uint32_t z = 0; z <= side; ++z)
        for (std::uint32_t x = 0; x <= side; ++x) {
            render::ObjectVertex v;
            const float h = t.heights.empty()
                                ? 0.0f
                                : t.heights[std::min(z, side - 1) * side + std::min(x, side - 1)] / 100.0f;
            v.position = {x * 1.4f, h, z * 1.4f};
            v.uv = {static_cast<float>(x) / side, static_cast<float>(z) / side};
            m.vertices.push_back(v);
        }
    for (std::uint32_t tz = 0; tz < side; tz += tile)
        for (std::uint32_t tx = 0; tx < side; tx += tile) {
            const auto first = static_cast<std::uint32_t>(m.indices.size());
            for (std::uint32_t z = tz; z < std::min(tz + tile, side); ++z)
                for (std::uint32_t x = tx; x < std::min(tx + tile, side); ++x) {
                    const std::uint32_t a = z * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
                    m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
                }
            m.ranges.push_back({first, static_cast<std::uint32_t>(m.indices.size()) - first, material});
        }
    const std::uint64_t index = mesh(std::move(m));
    t.mesh = index;
    node(index, render::NodeKind::Terrain);
    return index;
}

std::uint64_t SceneBuilder::bc1_texture(const std::string& name, std::array<std::uint8_t, 3> rgb) {
    auto img = std::make_shared<image::TextureImage>();
    img->format = image::PixelFormat::of(image::PixelKind::Dxt1);
    img->width = img->height = 8;
    img->has_opaque = true;
    const auto block =
        dxt1_block(rgb565(rgb[0], rgb[1], rgb[2]), rgb565(rgb[0] / 2, rgb[1] / 2, rgb[2] / 2), 0x44444444u);
    for (std::uint32_t level_side : {8u, 4u}) {
        image::MipLevel level;
        level.width = level.height = level_side;
        for (std::uint32_t i = 0; i < (level_side / 4) * (level_side / 4); ++i)
            level.data.insert(level.data.end(), block.begin(), block.end());
        img->levels.push_back(std::move(level));
    }
    render::TextureSlot slot;
    slot.name = name;
    slot.width = slot.height = 8;
    slot.pixels = render::BlockPixels(img);
    return texture(std::move(slot));
}

render::Scene stand_in_world() {
    SceneBuilder b;
    b.surface_terrain(64, 2, 2);
    b.terrain_mesh(8, b.material(std::nullopt));
    std::vector<std::uint64_t> materials;
    const std::array<std::array<std::uint8_t, 3>, 4> colours{
        {{200, 60, 40}, {60, 170, 70}, {50, 90, 210}, {220, 200, 80}}};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto tex = b.bc1_texture("stand-in " + std::to_string(i), colours[i]);
        materials.push_back(b.material(tex));
    }
    std::vector<std::uint64_t> meshes;
    for (int m = 0; m < 5; ++m)
        meshes.push_back(b.box_mesh("block " + std::to_string(m),
                                    {1.5f + m * 0.5f, 1.0f + m, 1.5f + m * 0.3f},
                                    materials[static_cast<std::size_t>(m) % materials.size()]));
    for (int i = 0; i < 40; ++i) {
        const float x = 8.0f + static_cast<float>(i % 8) * 10.0f,
                    z = 10.0f + static_cast<float>(i / 8) * 15.0f;
        b.node(meshes[static_cast<std::size_t>(i) % meshes.size()], render::NodeKind::Object,
               render::mat4_translation({x, 1.0f, z}));
    }
    const auto figure = b.box_mesh("figure", {0.8f, 2.0f, 0.8f}, materials[2]);
    b.node(figure, render::NodeKind::Figure, render::mat4_translation({40, 1, 30}));
    b.node(figure, render::NodeKind::Figure, render::mat4_translation({48, 1, 34}));
    render::Scene scene = b.take();
    render::SceneLight light;
    const float values[40] = {0.35f, 0.9f, 0.25f, 0.4f, 0.4f, 0.42f, 0.7f, 0.68f, 0.62f, 1,
                              1,     1,    0.5f,  0.5f, 0.5f, 0.5f,  0.5f, 0.55f, 0.6f,  0.7f,
                              0.9f,  0.8f, 0.6f,  0.1f, 0.1f, 0.2f,  0,    0,     1,     0.95f,
                              0.8f,  1,    0,     0.9f, 0.9f, 0.9f,  0.2f, 0.2f,  0.3f,  0};
    std::copy(std::begin(values), std::end(values), light.values.begin());
    light.sky_kind = 1;
    light.sky_angle = 60;
    light.shadow = 1;
    scene.light = light;
    scene.camera.eye = {44.8f, 120.0f, -70.0f};
    scene.camera.target = {44.8f, 0.0f, 44.8f};
    scene.camera.up = {0, 1, 0};
    scene.camera.fov_y_degrees = 55;
    scene.camera.near = 1;
    scene.camera.far = 1000;
    return scene;
}

void add_pond(render::Scene& scene) {
    render::Material water;
    water.look.kind = 4;
    water.blend = 2;
    scene.materials.push_back(water);
    render::SceneMesh pond;
    pond.name = "pond";
    pond.vertices = {{{0, 0, 0}}, {{20, 0, 0}}, {{0, 0, 20}}, {{20, 0, 20}}};
    pond.indices = {0, 2, 1, 1, 2, 3};
    pond.ranges = {{0, 6, scene.materials.size() - 1}};
    scene.models.push_back(std::make_shared<const render::SceneMesh>(std::move(pond)));
    render::SceneNode node;
    node.model = scene.models.size() - 1;
    node.kind = 1;
    node.transform = render::mat4_translation({35, 2.58f, 35});
    scene.nodes.push_back(node);
}

render::Scene capture_world() {
    render::Scene scene = stand_in_world();
    scene.nodes.pop_back();  // the second figure
    add_pond(scene);
    return scene;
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
