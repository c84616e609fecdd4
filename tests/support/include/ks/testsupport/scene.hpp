// A scene builder for the render suites: textures, materials, meshes and nodes added one call
// each, with indices answered so a test can name what it built. Texture slots can also be made
// from texture files written by the fixture writers (textures.hpp), read back through ks-image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/render/scene/scene.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

class SceneBuilder {
  public:
    SceneBuilder() : scene_(render::Scene::empty()) {}

    // An RGBA8 slot filled with one colour (R, G, B, A bytes).
    std::uint64_t solid_texture(const std::string& name, std::uint32_t width, std::uint32_t height,
                                std::array<std::uint8_t, 4> rgba);
    std::uint64_t texture(render::TextureSlot slot);
    std::uint64_t material(std::optional<std::uint64_t> texture, std::uint8_t blend = 0);
    // A box of 8 vertices from (0, 0, 0) to `size`, 12 triangles, one range of `material`.
    std::uint64_t box_mesh(const std::string& name, render::Vec3 size, std::uint64_t material);
    std::uint64_t mesh(render::SceneMesh mesh);
    std::uint64_t node(std::uint64_t model, render::NodeKind kind,
                       const render::Mat4& transform = render::kIdentity);
    // A flat terrain of `side` cells at `height` hundredths.
    void flat_terrain(std::uint32_t side, std::uint16_t height);
    // A flat terrain with a full surface: every cell on ground layer 0, `base_layers` ground
    // pictures and `normal_layers` normal pictures of `layer_side` texels, a light map.
    void surface_terrain(std::uint32_t side, std::uint32_t base_layers, std::uint32_t normal_layers,
                         std::uint32_t layer_side = 8);

    // The terrain's mesh over the grid: a vertex a cell corner (1.4 units apart, at the grid's
    // height), tiles of `tile` x `tile` cells, one part a tile of `material`, tile after tile;
    // sets the grid's mesh and adds the terrain node. Needs a terrain.
    std::uint64_t terrain_mesh(std::uint32_t tile, std::uint64_t material);
    // An 8 x 8 BC1 slot of one opaque colour with its 4 x 4 level.
    std::uint64_t bc1_texture(const std::string& name, std::array<std::uint8_t, 3> rgb);
    render::Scene& scene() { return scene_; }
    render::Scene take() { return std::move(scene_); }

  private:
    render::Scene scene_;
};

// The stand-in world of the frame tests: a 64 x 64 terrain of two ground layers drawn in 64
// tiles, 40 boxes over 4 BC1 textures and 5 meshes, 2 figures, a lit sky with shadows, and a
// camera above the map that sees all of it.
render::Scene stand_in_world();
// A pond: a 20 x 20 water part (its own water material) at (35, 2.58, 35), a water box of
// (35, 2.5, 35)..(55, 2.58, 55).
void add_pond(render::Scene& scene);
// The capture scene: the stand-in world with one figure and the pond.
render::Scene capture_world();

// A texture slot decoded from a texture file's bytes (DDS, TGA, PNG); none when it does not decode.
std::optional<render::TextureSlot> slot_from_file(const std::string& name, const ByteVec& file);
// A 32-bit top-left TGA of one RGBA colour.
ByteVec solid_tga(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> rgba);

}  // namespace ks::testsupport
