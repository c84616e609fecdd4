// The CPU stages of a world frame and the draw loops of the main pass, over plain tables so that
// they run (and are measured) without a GPU: visibility culling into the frame's node lists,
// grouping by model, the instance records, the back-to-front part order of the blended parts,
// the terrain's tile ranges, and the objects, figure and fading draw loops, which speak to a
// `PassSink` (the renderer's sink forwards to the GPU pass, a test's records).
//
// Everything here is called by the frame encoding under the frame lock, on the thread that
// encodes the frame; the lists of `FrameScratch` are cleared and refilled each frame and keep
// their capacity, so nothing is allocated per node once they have grown.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ks/render/math/math.hpp"
#include "ks/render/scene/scene.hpp"

namespace ks::render {

// A drawn node's GPU instance: its placement (column-major) and (lit, fade, tint, figure plus
// face slot).
struct InstanceRecord {
    Mat4 placement = kIdentity;
    Vec4 params{};
};
static_assert(sizeof(InstanceRecord) == 80);

// The draw counters of a frame.
struct FrameStats {
    std::uint64_t main_triangles = 0;
    std::uint64_t mirror_triangles = 0;
    std::uint32_t draw_calls = 0;
    std::uint32_t main_nodes = 0;
    std::uint32_t shadow_casters = 0;
    std::uint32_t shadow_draw_calls = 0;
    std::uint32_t terrain_tiles = 0;
    std::uint32_t still_map_redrawn = 0;
    std::uint32_t mirror_draw_calls = 0;
    std::uint32_t mirror_drawn = 0;
    std::uint32_t object_counter = 0;
};

// Six planes (n.xyz, d) of a view-projection, in the order left, right, bottom, top, near, far.
using Frustum = std::array<Vec4, 6>;
// From a column-major view-projection with rows r0..r3: r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2,
// r3 - r2, each divided by the length of its xyz; a plane whose length is not a finite number
// above 1e-12 becomes (0, 0, 0, 1), which everything passes.
Frustum frustum_planes(const Mat4& m);
// Whether the sphere (c, r) lies in the frustum: n . c + d >= -r for all six planes.
bool sphere_in(const Frustum& f, Vec3 c, float r);
// The largest length of the matrix's first three columns (xyz), a NaN length ignored.
float largest_axis(const Mat4& m);
// The axis-aligned box around the box (lo, hi) moved by m.
std::pair<Vec3, Vec3> transform_box(const Mat4& m, Vec3 lo, Vec3 hi);
// Whether the box (lo, hi) is not wholly outside any plane.
bool box_in_frustum(const Frustum& f, Vec3 lo, Vec3 hi);

// A run of one key in a grouped list: the key (a model), its first position and length.
struct DrawGroup {
    std::uint64_t key = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};
// Sorts `list` in place by (key of the node, node), a node past `keys` counting as the largest
// key, and writes one group a run of equal keys into `out` (emptied first).
void group_by_key(std::vector<std::uint32_t>& list, std::span<const std::uint64_t> keys,
                  std::vector<DrawGroup>& out);

// A mesh's bounding sphere; bit 0 of `flags` says it is valid.
struct MeshBounds {
    std::uint8_t flags = 0;
    Vec3 centre{};
    float radius = 0;
};
// The bounds of a mesh's vertices: the sphere around the centre of their box (none without
// vertices).
MeshBounds mesh_bounds(const SceneMesh& mesh);

// The process-wide shadow level: 0 simple, 1 normal, 2 high (the value at start).
inline constexpr std::uint8_t kShadowNormal = 1;
void set_shadow_level(std::uint8_t level);
std::uint8_t shadow_level();

// The per-node and per-mesh tables the cull stage reads (views into the renderer's).
struct NodeTables {
    std::span<const Mat4> transforms;     // per node
    std::span<const std::uint8_t> kinds;  // per node
    std::span<const MeshBounds> bounds;   // per mesh
    std::span<const std::uint8_t> casts;  // per mesh: it has an opaque part
    std::span<const float> sway;          // per mesh: the largest sway of its materials
    std::optional<std::uint64_t> terrain_mesh;
};

// The per-mesh tables of a scene: bounds, whether the mesh casts shadows (a part of an opaque
// material) and its sway (the largest of its materials'); the lists are refilled.
void mesh_tables(const Scene& scene, std::vector<MeshBounds>& bounds, std::vector<std::uint8_t>& casts,
                 std::vector<float>& sway);

// The renderer's node and mesh tables of a scene, as construction makes them.
struct SceneTables {
    std::vector<Mat4> transforms;
    std::vector<std::uint8_t> kinds;
    std::vector<MeshBounds> bounds;
    std::vector<std::uint8_t> casts;
    std::vector<float> sway;
    static SceneTables of(const Scene& scene);
    NodeTables view(std::optional<std::uint64_t> terrain_mesh = std::nullopt) const {
        return {transforms, kinds, bounds, casts, sway, terrain_mesh};
    }
};

// What the cull stage sees of the frame.
struct CullView {
    Mat4 view_proj = kIdentity;
    Mat4 sun_view_proj = kIdentity;
    std::optional<Mat4> mirror_view_proj;  // when the frame draws a mirror
    Vec3 mirror_eye{};
    Vec3 eye{};
    float reach = std::numeric_limits<float>::infinity();
    bool shadows = false;
    std::uint8_t shadow_level = 2;
};

// A part of a visible node for the blended lists: node, key (distance), part of its model.
struct PartEntry {
    std::uint64_t node = 0;
    float key = 0;
    std::uint64_t part = 0;
};

// One figure part over a run of instances (drawn after the objects).
struct FigureDraw {
    std::uint64_t pipeline = 0;
    std::uint64_t material = 0;
    std::uint64_t mesh = 0;
    std::uint32_t first_instance = 0;
    std::uint32_t instance_count = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
};
// One fading figure instance, drawn far to near with a fade pipeline.
struct FadingDraw {
    float key = 0;  // squared distance from the eye
    std::uint64_t pipeline = 0;
    std::uint64_t material = 0;
    std::uint64_t mesh = 0;
    std::uint32_t first_instance = 0;
    std::uint32_t instance_count = 1;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
};

// The frame's working lists, reused from frame to frame.
struct FrameScratch {
    std::vector<std::uint64_t> node_keys;
    std::vector<std::uint8_t> visibility;  // kept across frames
    std::vector<float> distance;
    std::vector<std::uint32_t> main, terrain, still, moving, mirror;
    std::vector<DrawGroup> mirror_groups, opaque_groups, still_groups, moving_groups;
    std::vector<std::uint32_t> instance_index;
    std::vector<InstanceRecord> instances;
    std::vector<PartEntry> parts, refractive, translucent;
    std::uint32_t sorted_cutouts = 0;  // cut-out parts among the sorted parts
    std::vector<FigureDraw> figure_draws;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    // First instance of each range: main (0), terrain, still, moving, mirror, silhouettes.
    std::uint32_t terrain_first = 0, still_first = 0, moving_first = 0, mirror_first = 0,
                  silhouette_first = 0;
};

// The cull stage: node keys, visibility bytes, the main, terrain-mesh, caster and mirror lists,
// the node distances and the mirror groups. Answers whether a still caster changed its
// visibility (the still shadow map must be redrawn).
bool cull_nodes(const Scene& scene, const NodeTables& tables, const CullView& view, FrameScratch& s);

// The tables an instance record reads.
struct InstanceTables {
    std::span<const Mat4> transforms;           // per node
    std::span<const std::uint8_t> unlit;        // per mesh: every part unlit
    std::span<const float> fades;               // per node fade codes
    bool lit_frame = false;                     // a light record is held
    std::optional<std::uint64_t> terrain_mesh;  // when the renderer has a terrain
};
// The instance record of one node seen from `eye`, with the face slot of each mesh that has one.
InstanceRecord make_instance(const InstanceTables& t, const Scene& scene, Vec3 eye,
                             const std::map<std::uint64_t, std::uint32_t>& face_slots, std::size_t node);

// The silhouette entries: a node and its side code (1 own, 2 neutral, 3 hostile).
struct Silhouette {
    std::uint64_t node = 0;
    std::uint8_t side = 0;
    friend bool operator==(const Silhouette&, const Silhouette&) = default;
};

// The instances stage after the still-map decision (`reuse_still` empties the still list):
// groups the main, still and moving lists, then fills the instance records in range order (main,
// terrain, still, moving, mirror, silhouettes of nodes not hidden with the side code in
// params.w) and the node instance index.
void build_instances(const InstanceTables& t, const Scene& scene, Vec3 eye,
                     const std::map<std::uint64_t, std::uint32_t>& face_slots,
                     std::span<const Silhouette> silhouettes, bool reuse_still, FrameScratch& s);

// The per-material tables the part order and the draw loops read; an index past a table reads
// as blend kind 0 with depth write, and 0 for the bytes.
struct MaterialTables {
    std::span<const std::array<std::uint8_t, 2>> pipeline_choice;  // blend kind, depth write
    std::span<const std::uint8_t> smooth_cutout;
    std::span<const std::uint8_t> single_sided;
    std::span<const std::uint8_t> water_class;
    std::span<const std::uint8_t> decal;
    std::size_t bind_groups = 0;  // materials that can be bound
    std::size_t pipelines = 0;    // material pipelines made
};

// The sort stage: the blended parts of the main list, sorted by key descending (total order, so
// +inf first), then node, then part; split into the refractive (water class) and translucent
// lists. Decal parts key +inf, or their distance with `decals_by_distance`; `decals_off` drops
// them. Counts the sorted parts whose scene material is a cut-out (`sorted_cutouts`). Answers
// the water-class parts by class (plain, water material, classic).
std::array<std::uint32_t, 3> sort_parts(const Scene& scene, const MaterialTables& m, bool decals_off,
                                        bool decals_by_distance, FrameScratch& s);

// The cut-out parts of the last frame's sorted list (cut-out materials that are not drawn as
// smooth cut-outs), any thread.
void publish_sorted_cutouts(std::uint32_t count);
std::uint32_t sorted_cutouts();
// The water-class parts of the last frame by class (plain, water material, classic), any thread.
void publish_refractive_counts(std::array<std::uint32_t, 3> counts);
std::array<std::uint32_t, 3> refractive_counts();
// The objects loop's part counters of the last frame (single-sided, two-sided, smooth cut-out).
struct PartCounters;
void publish_part_counters(const PartCounters& counters);
PartCounters part_counters();

// The decal draw order across frames: the decal nodes of the last frame's sorted list and how
// often a decal was drawn ahead of one it followed the frame before (the flip count only grows).
// Any thread.
struct DecalOrderStats {
    std::uint32_t count = 0;
    std::uint64_t flips = 0;
};
DecalOrderStats decal_order_stats();

// A terrain tile: its index range and its box in the mesh's space.
struct TerrainTile {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    Vec3 lo{}, hi{};
};
// The index ranges of the tiles within `reach` of the eye and in the frustum, contiguous tiles
// merged; answers the tiles kept.
std::uint32_t terrain_ranges(std::span<const TerrainTile> tiles, const Mat4& model, Vec3 eye, float reach,
                             const Frustum& frustum,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);

// What the draw loops know of a mesh on the GPU.
struct MeshDrawInfo {
    bool on_gpu = false;
    std::uint32_t shared_buffer = 0;  // 0: buffers of its own
    std::uint32_t base_vertex = 0;
    std::uint32_t first_index = 0;
};

// The commands a draw loop gives the pass.
class PassSink {
  public:
    virtual ~PassSink() = default;
    virtual void set_pipeline(std::size_t index) = 0;
    virtual void bind_mesh(std::size_t mesh) = 0;
    virtual void bind_material(std::size_t material) = 0;
    virtual void draw_indexed(std::uint32_t first, std::uint32_t end, std::int32_t base_vertex,
                              std::uint32_t first_instance, std::uint32_t instance_count) = 0;
};

// What the pass has bound, carried from one loop to the next.
struct PassTracking {
    std::optional<std::size_t> pipeline;
    std::optional<std::uint64_t> buffer_key;
};

// The part counters of the objects loop: single-sided, two-sided, smooth cut-out drawn.
struct PartCounters {
    std::uint32_t culled = 0, two_sided = 0, covered = 0;
};

// The objects loop over the opaque groups: draws every opaque or smooth cut-out part of the
// meshes with buffers of their own; collects the figure meshes' parts into `figure_draws` and
// their fading instances into `fading`.
PartCounters objects_loop(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                          Vec3 eye, FrameScratch& s, std::vector<FadingDraw>& fading, FrameStats& stats,
                          PassTracking& tracking, PassSink& sink);
// The figure draws, sorted stably by (pipeline, material).
void draw_figures(std::span<const MeshDrawInfo> meshes, const MaterialTables& m, FrameScratch& s,
                  FrameStats& stats, PassTracking& tracking, PassSink& sink);
// The fading draws, sorted stably far to near (key descending in total order).
void draw_fading(std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                 std::vector<FadingDraw>& fading, FrameStats& stats, PassSink& sink);

// The shadow caster draw of one caster list (still or moving; a group's first position is
// counted from `base`): meshes with buffers of their own draw at once, their opaque parts with a
// bind group; parts of meshes in a shared buffer are collected into `shared` (pipeline 0) and
// drawn after the list, grouped stably by material. Buffers and materials are bound only when
// they change. Answers the draws. Without `defer_shared` (the glare mask) every part draws in
// list order, its buffers bound when their key changes and its material bound for every draw
// (the glare mask, the mirror). `counts`, when given, gets the draws and their triangles.
std::uint32_t draw_casters(const Scene& scene, std::span<const MeshDrawInfo> meshes,
                           std::span<const std::uint8_t> opaque, std::size_t bind_groups,
                           std::span<const DrawGroup> list, std::uint32_t base,
                           std::vector<FigureDraw>& shared, PassSink& sink, bool defer_shared = true,
                           FrameStats* counts = nullptr);

// The ambient-occlusion depth prepass over the opaque groups: meshes that sway are left out, and
// parts whose material is blended, a smooth or texture cut-out, water or a decal; buffers are
// bound only when they change, no material is bound. Answers the draws.
std::uint32_t ao_prepass_draws(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                               std::span<const std::uint8_t> texture_cutout, std::span<const float> sway,
                               std::span<const DrawGroup> list, PassSink& sink);

// The translucent list of the pass that ends the world, each part one instance at its node's
// slot: the pipeline (2 x blend kind + depth write, + 21 single-sided; 1 without a table entry)
// is set and the buffers bound only when they change; the material is bound for every part.
// (The refractive list needs the refraction bind group of the water's frame preparation; no
// frame has one until the water renderer is attached, so it is not drawn and its counters keep
// their values.)
void draw_pass_tail(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                    const FrameScratch& s, FrameStats& stats, PassSink& sink);

}  // namespace ks::render
