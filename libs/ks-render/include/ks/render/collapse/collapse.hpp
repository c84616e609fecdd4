// Building collapse: a destroyed building's model replaced by a copy broken into pieces that
// fall, settle and then sink into the ground before its node is hidden; the process-wide switch,
// the extra test clones and the optional timing log.
//
// `Collapses` is the play scene's collapse state: the prepared collapses by building type (the
// mesh without decals, broken into pieces, and a pool of up to four released node slots), the
// playing entries and the timing. The fracture of a mesh and the physics of the falling pieces
// belong to other subsystems and reach it through `CollapseSeams`; without them nothing is
// prepared and no collapse plays. Everything runs on the event-loop thread in the scene sync.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ks/render/scene/scene.hpp"

namespace ks::render {

// One piece of a broken mesh: rest centre (model space), position and rotation (x, y, z, w).
struct CollapsePiece {
    Vec3 rest_centre{};
    Vec3 position{};
    Vec4 rotation{0, 0, 0, 1};
    std::uint8_t state = 0;
    bool settled = false;
};

// What a fracture answers: per vertex its piece (none for vertices of no piece), and the pieces.
struct Fracture {
    std::vector<std::optional<std::uint16_t>> piece_of_vertex;
    std::vector<CollapsePiece> pieces;
};

struct CollapseEntry;

struct CollapseSeams {
    // The mesh (without decal submeshes) broken into pieces, the same pieces for the same seed;
    // none when it does not break.
    std::function<std::optional<Fracture>(const SceneMesh& mesh, std::uint64_t seed)> fracture;
    // Advances the entry's pieces to `time` seconds after its start (position, rotation, settled).
    std::function<void(CollapseEntry& entry, const TerrainGrid* terrain, float time)> step_pieces;
};

struct PreparedCollapse {
    std::vector<ObjectVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawRange> submeshes;
    std::vector<std::optional<std::uint16_t>> piece_of_vertex;
    std::vector<std::vector<std::uint32_t>> piece_vertices;
    std::vector<CollapsePiece> pieces;
};

struct CollapseEntry {
    std::uint16_t building = 0;
    std::uint8_t type = 0;
    double start = 0;
    double earliest_show = 0;
    std::vector<CollapsePiece> pieces;
    Mat4 a = kIdentity;  // the building's world matrix, the collapse node's transform
    Mat4 b = kIdentity;  // applied last
    bool rate_known = false;
    float rate = 0.7f;
    float sink = 0;
    float last_sink = 0;
    std::uint64_t node = 0;  // the scene node the collapse draws with
    std::uint32_t frames = 0;
    bool placed = false;
    bool all_settled = false;
    std::vector<std::uint8_t> posed_settled;  // per piece: posed while settled
    std::vector<ObjectVertex> posed;

    // Poses every piece that may have moved (all with `force`) into `posed`.
    void pose_pieces(const PreparedCollapse& prepared, float sink_depth, bool force);
};

struct VertexUpload {
    std::uint64_t mesh = 0;  // the scene model the vertices replace
    std::vector<ObjectVertex> vertices;
};

struct CollapseTiming {
    std::optional<std::chrono::steady_clock::time_point> previous;
    double wall_ms = 0;
    double update_ms = 0;
    double max_update_ms = 0;
    bool playing = false;
    std::uint32_t frames = 0;
    std::uint32_t idle_frames = 0;
    double idle_wall_ms = 0;
};

struct BuildingRecord {
    std::uint8_t type = 0;
    std::uint16_t x = 0, y = 0;
};

class Collapses {
  public:
    struct TypeCollapse {
        std::shared_ptr<const PreparedCollapse> prepared;
        std::vector<std::uint64_t> pool;  // released node slots, at most 4
    };

    CollapseSeams seams;
    std::vector<CollapseEntry> entries;
    std::map<std::uint8_t, TypeCollapse> by_type;
    CollapseTiming timing;

    // Prepares the collapse of the scene model "building {type} at {x},{y}"; false when the
    // model is missing or does not break.
    bool prepare_building(const Scene& scene, const BuildingRecord& building);
    // Starts a collapse of a prepared type: a pooled node or a new scene model and node.
    bool start(Scene& scene, std::uint16_t building, std::uint8_t type, double start_time,
               double earliest_show, const Mat4& a, const Mat4& b);
    // Advances every playing collapse to world time (tick + fraction) / 10; answers the vertex
    // uploads of the posed entries. `renderer_nodes` is the renderer's node transform list; the
    // scene's own node transforms are the second list.
    std::vector<VertexUpload> update(Scene& scene, const TerrainGrid* terrain, std::span<Mat4> renderer_nodes,
                                     std::uint64_t tick, float fraction);
    bool is_collapsing(std::uint16_t building) const;
};

namespace collapse {
// FNV-1a 64 of the bytes (the standard offset basis and prime).
std::uint64_t fnv1a64(std::string_view bytes);
bool is_decal_material(const Scene& scene, std::uint64_t material);
SceneMesh strip_decals(const SceneMesh& mesh, const Scene& scene);
std::optional<PreparedCollapse> prepare(const SceneMesh& model, const Scene& scene,
                                        const CollapseSeams& seams);
// Adds the model "collapse {number}" and its node of kind 3, hidden; answers the node index.
std::uint64_t add_scene_model(Scene& scene, std::int32_t number, SceneMesh mesh);
// `Collapses::update` timed for HALVENDOR_COLLAPSE_LOG_DIR (looked up at every call): a window
// of frames with collapses playing ends with one "U" line in "collapse.log" of that folder.
std::vector<VertexUpload> timed_update(Collapses& collapses, Scene& scene, const TerrainGrid* terrain,
                                       std::span<Mat4> renderer_nodes, std::uint64_t tick, float fraction);
}  // namespace collapse

// The process-wide collapse switch, on at start (set from the settings).
void set_building_collapse(bool on);
bool building_collapse_enabled();

}  // namespace ks::render
