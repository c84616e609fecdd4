// The scene record: everything the renderer draws for one map or one view: the models (meshes
// with their draw ranges), their materials, the texture slots, the nodes that place a model in
// the world, the camera, the sky-and-water texture set and the terrain grid.
//
// This is the record's shape only; the scene build and the scene sync grow it. A scene is owned
// by one thread at a time; models and texture pixels are shared by atomic reference counts and
// never changed once shared, so copies cross threads whole. Texture alpha facts and the
// dark-fringe tests of a slot are in textures.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ks/image/texture.hpp"
#include "ks/render/capture/capture.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {

// One mesh vertex: 32 bytes.
struct ObjectVertex {
    Vec3 position{};
    Vec3 normal{0, 1, 0};
    std::array<float, 2> uv{};
    friend bool operator==(const ObjectVertex&, const ObjectVertex&) = default;
};
static_assert(sizeof(ObjectVertex) == 32);

// A submesh: its indices counted from the mesh's own first index, and its material number.
struct DrawRange {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint64_t material = 0;
    friend bool operator==(const DrawRange&, const DrawRange&) = default;
};

struct SceneMesh {
    std::string name;
    std::vector<ObjectVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawRange> ranges;
};
using SharedMesh = std::shared_ptr<const SceneMesh>;

enum class NodeKind : std::uint8_t { Terrain = 0, Object = 1, Figure = 2, CollapsePiece = 3 };

struct SceneNode {
    std::string name;
    std::uint64_t model = 0;
    Mat4 transform = kIdentity;  // model space to world space
    std::uint8_t skinned = 0;
    std::uint8_t kind = 0;  // NodeKind
};

// Reflective class and its two parameters: 0, 1 metal, 2 glass, 3 none, 4 water, 5.
struct MaterialLook {
    std::uint8_t kind = 3;
    float strength = 0;
    float roughness = 0;
    friend bool operator==(const MaterialLook&, const MaterialLook&) = default;
};

struct SpecularTerm {
    std::optional<std::uint64_t> map;  // none: a white highlight
    float exponent = 0;
    float strength = 0;
    friend bool operator==(const SpecularTerm&, const SpecularTerm&) = default;
};

struct Material {
    std::optional<std::uint64_t> texture;  // diffuse, an index into the scene's textures
    std::optional<std::uint64_t> second_texture;
    std::optional<std::uint64_t> normal_map;
    std::optional<SpecularTerm> specular;
    std::optional<std::string> name;
    std::uint32_t reserved = 0;
    Vec4 color{1, 1, 1, 1};
    std::array<float, 2> uv_scale{1, 1};
    std::array<float, 2> second_uv_scale{1, 1};
    std::array<float, 2> phase{0, 0};
    MaterialLook look;
    float sway = 0;
    Vec3 glow{0, 0, 0};
    float normal_strength = 1;
    bool flags_bit0 = true;
    bool flags_bit2 = false;
    std::uint8_t black_sheet = 0;  // set by black-sheet marking: drawn with the black-sheet pipeline
    std::uint8_t outline_flag = 0;
    std::uint8_t swing = 0;
    std::uint8_t blend = 0;  // blend kind 0..9; 0 is opaque
    std::uint8_t unlit = 0;  // 1: drawn without the world's light
    std::uint8_t decal = 0;  // 1: a decal, drawn ahead of the other blended parts
    std::uint8_t cutout = 0;  // 1: a cut-out (alpha-tested) material
    friend bool operator==(const Material&, const Material&) = default;
};

// A slot's alpha facts: `opaque` 2 means not measured yet (also: the picture is not loaded).
struct SlotFacts {
    std::uint8_t opaque = 2;
    std::uint8_t soft = 0;
    std::uint8_t cutout = 0;
    std::uint8_t dark_veil = 0;    // dim translucent
    std::uint8_t dark_fringe = 0;  // faint dark rim
    friend bool operator==(const SlotFacts&, const SlotFacts&) = default;
};

using RgbaPixels = std::shared_ptr<const std::vector<std::uint8_t>>;
using BlockPixels = std::shared_ptr<const image::TextureImage>;
using TexturePixels = std::variant<RgbaPixels, BlockPixels>;

struct TextureSlot {
    TexturePixels pixels = RgbaPixels{};
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SlotFacts facts;

    static TextureSlot rgba(std::string name, std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> bytes);
    // Whether the slot holds pixel data (RGBA bytes, or a block image with a level).
    bool has_pixels() const;
    // RGBA8 pixels: the stored bytes, or the block image decoded; a parse error naming the
    // texture when decoding fails.
    Result<RgbaPixels> decode_rgba() const;
    // The faint dark rim and the dim translucent picture (textures.hpp).
    bool has_dark_fringe() const;
    bool is_dim_translucent() const;
};

// The sky-and-water texture set, in this order (see sky.hpp).
struct SkyTextures {
    std::optional<TextureSlot> water_normal;
    std::optional<TextureSlot> water_normal2;
    std::optional<TextureSlot> layers_packed;
    std::optional<TextureSlot> dome;
    std::optional<TextureSlot> star;
    std::optional<TextureSlot> classic_atlas;
    std::optional<TextureSlot> glare_atlas;
    std::optional<TextureSlot> lake_frames;
};

// The terrain light map: two byte planes of side x side cells.
struct TerrainLightMap {
    std::uint32_t side = 0;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
};

// The terrain's square height grid: one u16 a cell, in hundredths of a world unit, rows of
// `side` cells 1.4 world units apart; and the surface the terrain shader samples: per cell four
// ground layer numbers and their four weights, the light map, the contact table (16 bytes a
// cell), and the ground layer pictures of the first stage, the second stage and the normals.
struct TerrainGrid {
    std::uint32_t side = 0;
    std::vector<std::uint16_t> heights;
    std::vector<std::array<std::uint8_t, 4>> cell_layers;
    std::vector<std::array<std::uint8_t, 4>> cell_weights;
    std::optional<TerrainLightMap> light_map;
    std::vector<std::uint8_t> contact;
    std::vector<TextureSlot> ground_base;
    std::vector<TextureSlot> ground_second;
    std::vector<TextureSlot> ground_normal;
    std::optional<std::uint64_t> mesh;         // the model that draws the terrain
    float repeat_size = 1.0f;                  // cells per texture repeat
    std::array<float, 2> repeats{1.0f, 1.0f};  // base repeats, far fade

    // The height in world units at (x, z), bilinear between cell corners, the point clamped to
    // the grid; 0 for an empty grid.
    float height_at(float x, float z) const;
};

// The scene's light record, copied whole into a renderer: the sky kind word (0 none, 1 the
// angle kind), the sky angle in degrees, the fog switch word (bit 0 limits the view by fog) with
// five fog values, forty light values (0..2 the unit sun direction, then the colour rows) and
// the shadow, night, Modern and weather bytes.
struct SceneLight {
    std::uint32_t sky_kind = 0;
    float sky_angle = 0;
    std::uint32_t fog_switch = 0;
    std::array<float, 5> fog{};
    std::array<float, 40> values{};
    std::uint8_t shadow = 0;
    std::uint8_t night = 0;
    std::uint8_t modern = 0;
    std::uint8_t weather = 0;
    friend bool operator==(const SceneLight&, const SceneLight&) = default;
};

// The climate the weather starts from: two shares, a value, a weather kind and a seed word.
struct ClimateValues {
    float first_share = 0;
    float second_share = 0;
    float value = 0;
    std::uint8_t kind = 0;
    std::uint32_t seed = 0;
};

// A node's distance fade: on when bit 0 of `flags` is set, measured from (x, z).
struct NodeFadeRecord {
    std::uint8_t flags = 0;
    float x = 0;
    float z = 0;
};

struct Scene {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> grown_from;
    std::optional<SkyTextures> sky_textures;
    std::vector<SharedMesh> models;
    std::vector<Material> materials;
    std::vector<TextureSlot> textures;
    std::vector<SceneNode> nodes;
    std::vector<NodeFadeRecord> fade_records;  // by node index; a shorter list fades nothing more
    std::vector<std::uint8_t> hidden;          // by node index: not 0 hides the node this frame
    // Far models swapped for their replacements beyond the HD radius: model -> replacement.
    std::map<std::uint64_t, std::uint64_t> distance_swaps;
    CameraSpec camera;
    SceneStats stats;
    std::vector<std::string> notes;
    std::optional<TerrainGrid> terrain;
    std::optional<SceneLight> light;
    ClimateValues climate;

    // No map: empty lists, the camera "auto" at (0, 0, -1) looking at the origin, 45 degrees,
    // near 0.05, far 10000.
    static Scene empty();
};

namespace materials {
// Copies of the materials with r, g and b multiplied by the tint's (its alpha unused).
std::vector<Material> tinted(const std::vector<Material>& materials, Vec4 tint);
}  // namespace materials

}  // namespace ks::render
