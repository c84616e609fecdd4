// The CPU stages of a frame over plain tables, and the main pass's draw loops.
//
// Culling works on spheres: a mesh's bounding sphere, placed and scaled by the node's transform,
// is tested against the planes of up to three views (camera, sun box, mirror). Every list keeps
// its storage between frames; sorts work in place. The draw loops remember the pipeline and the
// buffers they bound and skip binding them again; they speak to a `PassSink`, so the same code
// drives the GPU pass and a test's recorder.
#include "ks/render/renderer/frame_lists.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ks/render/switches/switches.hpp"

namespace ks::render {

namespace {

std::atomic<std::uint8_t> g_shadow_level{2};
std::array<std::atomic<std::uint32_t>, 3> g_refractive{};
std::atomic<std::uint32_t> g_sorted_cutouts{0};
std::array<std::atomic<std::uint32_t>, 3> g_parts{};

// The decal order record: the previous frame's decal nodes in drawing order, each node's rank
// in it (0: not a decal there), the count and the flips; `walk` is this frame's list.
struct DecalOrder {
    std::mutex mutex;
    std::vector<std::uint64_t> previous, walk;
    std::vector<std::uint32_t> rank;
    std::uint32_t count = 0;
    std::uint64_t flips = 0;
};

DecalOrder& decal_order() {
    static DecalOrder record;
    return record;
}

// Counts the decals drawn ahead of a decal they followed the frame before, and keeps this
// frame's order for the next.
void record_decal_order(const Scene& scene, const MaterialTables& m, std::span<const PartEntry> sorted) {
    DecalOrder& d = decal_order();
    std::lock_guard lock(d.mutex);
    d.walk.clear();
    for (const PartEntry& e : sorted) {
        const std::uint64_t mat = scene.models[scene.nodes[e.node].model]->ranges[e.part].material;
        if (mat >= m.decal.size() || m.decal[mat] != 1) continue;
        if (!d.walk.empty() && d.walk.back() == e.node) continue;
        d.walk.push_back(e.node);
    }
    std::uint32_t largest = 0;
    for (std::uint64_t node : d.walk) {
        const std::uint32_t r = node < d.rank.size() ? d.rank[node] : 0;
        if (r == 0) continue;
        if (r < largest) ++d.flips;
        largest = std::max(largest, r);
    }
    for (std::uint64_t node : d.previous)
        if (node < d.rank.size()) d.rank[node] = 0;
    std::uint32_t next = 0;
    for (std::uint64_t node : d.walk) {
        if (node >= d.rank.size()) d.rank.resize(node + 1, 0);
        d.rank[node] = ++next;
    }
    d.count = static_cast<std::uint32_t>(d.walk.size());
    std::swap(d.previous, d.walk);
}

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

Vec4 row(const Mat4& m, int r) {
    return {m[r], m[4 + r], m[8 + r], m[12 + r]};
}

Vec4 add(Vec4 a, Vec4 b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}
Vec4 sub(Vec4 a, Vec4 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

Vec4 plane(Vec4 p) {
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (!(std::isfinite(len) && len > 1e-12f)) return {0, 0, 0, 1};
    return {p[0] / len, p[1] / len, p[2] / len, p[3] / len};
}

// The f32 total order as an unsigned key: negatives reversed below the positives, NaNs with the
// sign bit clear above +inf.
std::uint32_t total_order(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

std::uint32_t saturated_end(std::uint32_t mesh_first, std::uint32_t first, std::uint32_t count) {
    const std::uint64_t end = std::uint64_t{mesh_first} + first + count;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFull));
}

// Draws a part's index range (saturated) for a run of instances and counts the draw.
void draw_part(const MeshDrawInfo& info, std::uint32_t first_index, std::uint32_t index_count,
               std::uint32_t first_instance, std::uint32_t count, FrameStats& stats, PassSink& sink) {
    const std::uint32_t first = info.first_index + first_index;
    const std::uint32_t last = saturated_end(info.first_index, first_index, index_count);
    sink.draw_indexed(first, last, static_cast<std::int32_t>(info.base_vertex), first_instance, count);
    ++stats.draw_calls;
    stats.main_triangles += std::uint64_t{(last - first) / 3} * count;
}

std::uint64_t buffer_key(const MeshDrawInfo& mesh, std::size_t index) {
    return mesh.shared_buffer != 0 ? ~std::uint64_t{mesh.shared_buffer} : index;
}

std::array<std::uint8_t, 2> choice(const MaterialTables& m, std::uint64_t material) {
    return material < m.pipeline_choice.size() ? m.pipeline_choice[material]
                                               : std::array<std::uint8_t, 2>{0, 1};
}

std::uint8_t byte_at(std::span<const std::uint8_t> table, std::uint64_t index) {
    return index < table.size() ? table[index] : 0;
}

}  // namespace

void set_shadow_level(std::uint8_t level) {
    g_shadow_level.store(level, std::memory_order_relaxed);
}

std::uint8_t shadow_level() {
    return g_shadow_level.load(std::memory_order_relaxed);
}

void publish_refractive_counts(std::array<std::uint32_t, 3> counts) {
    for (int k = 0; k < 3; ++k) g_refractive[k].store(counts[k], std::memory_order_relaxed);
}

void publish_sorted_cutouts(std::uint32_t count) {
    g_sorted_cutouts.store(count, std::memory_order_relaxed);
}

std::uint32_t sorted_cutouts() {
    return g_sorted_cutouts.load(std::memory_order_relaxed);
}

std::array<std::uint32_t, 3> refractive_counts() {
    return {g_refractive[0].load(std::memory_order_relaxed), g_refractive[1].load(std::memory_order_relaxed),
            g_refractive[2].load(std::memory_order_relaxed)};
}

DecalOrderStats decal_order_stats() {
    DecalOrder& d = decal_order();
    std::lock_guard lock(d.mutex);
    return {d.count, d.flips};
}

void publish_part_counters(const PartCounters& c) {
    g_parts[0].store(c.culled, std::memory_order_relaxed);
    g_parts[1].store(c.two_sided, std::memory_order_relaxed);
    g_parts[2].store(c.covered, std::memory_order_relaxed);
}

PartCounters part_counters() {
    return {g_parts[0].load(std::memory_order_relaxed), g_parts[1].load(std::memory_order_relaxed),
            g_parts[2].load(std::memory_order_relaxed)};
}

Frustum frustum_planes(const Mat4& m) {
    const Vec4 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), r3 = row(m, 3);
    return {plane(add(r3, r0)), plane(sub(r3, r0)), plane(add(r3, r1)),
            plane(sub(r3, r1)), plane(r2),          plane(sub(r3, r2))};
}

bool sphere_in(const Frustum& f, Vec3 c, float r) {
    for (const Vec4& p : f)
        if (!(p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] >= -r)) return false;
    return true;
}

float largest_axis(const Mat4& m) {
    float best = 0;
    for (int k = 0; k < 3; ++k) {
        const float len = length({m[4 * k], m[4 * k + 1], m[4 * k + 2]});
        if (len > best) best = len;  // a NaN length never wins
    }
    return best;
}

std::pair<Vec3, Vec3> transform_box(const Mat4& m, Vec3 lo, Vec3 hi) {
    Vec3 out_lo{}, out_hi{};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = mat4_transform_point(
            m, {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]});
        for (int k = 0; k < 3; ++k) {
            out_lo[k] = corner == 0 ? p[k] : std::min(out_lo[k], p[k]);
            out_hi[k] = corner == 0 ? p[k] : std::max(out_hi[k], p[k]);
        }
    }
    return {out_lo, out_hi};
}

bool box_in_frustum(const Frustum& f, Vec3 lo, Vec3 hi) {
    for (const Vec4& p : f) {
        // The corner farthest along the plane's normal.
        const Vec3 far{p[0] >= 0 ? hi[0] : lo[0], p[1] >= 0 ? hi[1] : lo[1], p[2] >= 0 ? hi[2] : lo[2]};
        if (p[0] * far[0] + p[1] * far[1] + p[2] * far[2] + p[3] < 0) return false;
    }
    return true;
}

void group_by_key(std::vector<std::uint32_t>& list, std::span<const std::uint64_t> keys,
                  std::vector<DrawGroup>& out) {
    out.clear();
    auto key = [&](std::uint32_t node) {
        return node < keys.size() ? keys[node] : std::numeric_limits<std::uint64_t>::max();
    };
    std::sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto ka = key(a), kb = key(b);
        return ka != kb ? ka < kb : a < b;
    });
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t k = key(list[i]);
        if (!out.empty() && out.back().key == k)
            ++out.back().count;
        else
            out.push_back({k, static_cast<std::uint32_t>(i), 1});
    }
}

MeshBounds mesh_bounds(const SceneMesh& mesh) {
    MeshBounds b;
    if (mesh.vertices.empty()) return b;
    Vec3 lo = mesh.vertices.front().position, hi = lo;
    for (const auto& v : mesh.vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v.position[k]);
            hi[k] = std::max(hi[k], v.position[k]);
        }
    b.centre = (lo + hi) * 0.5f;
    for (const auto& v : mesh.vertices) b.radius = std::max(b.radius, length(v.position - b.centre));
    b.flags = 1;
    return b;
}

void mesh_tables(const Scene& scene, std::vector<MeshBounds>& bounds, std::vector<std::uint8_t>& casts,
                 std::vector<float>& sway) {
    bounds.clear();
    casts.clear();
    sway.clear();
    for (const auto& mesh : scene.models) {
        bounds.push_back(mesh_bounds(*mesh));
        std::uint8_t cast = 0;
        float most = 0;
        for (const DrawRange& d : mesh->ranges) {
            if (d.material >= scene.materials.size()) continue;
            const Material& m = scene.materials[d.material];
            if (m.blend == 0) cast = 1;
            most = std::max(most, m.sway);
        }
        casts.push_back(cast);
        sway.push_back(most);
    }
}

SceneTables SceneTables::of(const Scene& scene) {
    SceneTables t;
    for (const auto& n : scene.nodes) {
        t.transforms.push_back(n.transform);
        t.kinds.push_back(n.kind);
    }
    mesh_tables(scene, t.bounds, t.casts, t.sway);
    return t;
}

bool cull_nodes(const Scene& scene, const NodeTables& t, const CullView& view, FrameScratch& s) {
    const Frustum camera = frustum_planes(view.view_proj);
    const Frustum sun = frustum_planes(view.sun_view_proj);
    const Frustum mirror = frustum_planes(view.mirror_view_proj.value_or(kIdentity));
    const bool mirrored = view.mirror_view_proj.has_value();
    const std::size_t n = scene.nodes.size();
    const bool trees = tree_shadow();
    const bool normal_level = view.shadow_level == kShadowNormal;

    s.node_keys.clear();
    for (const auto& node : scene.nodes) s.node_keys.push_back(node.model);
    s.distance.assign(n, 0.0f);
    s.main.clear();
    s.terrain.clear();
    s.still.clear();
    s.moving.clear();
    s.mirror.clear();

    auto kind_of = [&](std::size_t i) -> std::uint8_t { return i < t.kinds.size() ? t.kinds[i] : 1; };
    auto casts = [&](std::uint64_t m) { return m < t.casts.size() && t.casts[m] == 1; };
    auto sway = [&](std::uint64_t m) { return m < t.sway.size() ? t.sway[m] : 0.0f; };

    // Visibility bytes; a still caster that appears or vanishes makes the still map stale.
    bool still_dirty = false;
    for (std::size_t i = 0; i < n; ++i) {
        bool visible = true;
        if (i < t.transforms.size()) visible = largest_axis(t.transforms[i]) > 0;
        if (i < scene.hidden.size() && scene.hidden[i] == 1) visible = false;
        const std::uint8_t byte = visible ? 1 : 0;
        if (i >= s.visibility.size()) {
            s.visibility.push_back(byte);
            continue;
        }
        if (s.visibility[i] == byte) continue;
        s.visibility[i] = byte;
        const std::uint64_t m = scene.nodes[i].model;
        const std::uint8_t kind = kind_of(i);
        if (!casts(m) || kind == 0 || kind >= 2) continue;
        const float w = sway(m);
        if (!(w > 0) || (trees && normal_level)) still_dirty = true;
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (s.visibility[i] == 0) continue;
        const std::uint64_t m = scene.nodes[i].model;
        if (t.terrain_mesh && m == *t.terrain_mesh) {
            s.terrain.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (m >= t.bounds.size() || !(t.bounds[m].flags & 1)) continue;
        const Mat4& M = i < t.transforms.size() ? t.transforms[i] : kIdentity;
        const Vec3 c = mat4_transform_point(M, t.bounds[m].centre);
        const float r = largest_axis(M) * t.bounds[m].radius;
        const float d = length(c - view.eye);
        if (!scene.distance_swaps.empty() && d > hd_radius())
            if (auto it = scene.distance_swaps.find(m); it != scene.distance_swaps.end())
                s.node_keys[i] = it->second;
        if (mirrored && length(c - view.mirror_eye) - r <= view.reach && sphere_in(mirror, c, r))
            s.mirror.push_back(static_cast<std::uint32_t>(i));
        if (i < scene.fade_records.size() && (scene.fade_records[i].flags & 1)) {
            static constexpr float kReach[4] = {0, 70, 80, 90};
            float e = kReach[std::min<std::uint8_t>(fade_distance_level(), 3)];
            if (doubled_fade_distance()) e *= 2;
            const auto& f = scene.fade_records[i];
            if (e <= length(view.eye - Vec3{f.x, M[13], f.z})) continue;
        }
        if (d - r <= view.reach && sphere_in(camera, c, r)) {
            s.distance[i] = d;
            s.main.push_back(static_cast<std::uint32_t>(i));
        }
        if (!view.shadows) continue;
        const std::uint8_t kind = kind_of(i);
        const bool sways = sway(m) > 0;
        if (kind == 0 || !(r > 0) || !casts(m) || (sways && !trees) || !sphere_in(sun, c, r)) continue;
        if (kind >= 2 || (sways && !normal_level))
            s.moving.push_back(static_cast<std::uint32_t>(i));
        else
            s.still.push_back(static_cast<std::uint32_t>(i));
    }
    group_by_key(s.mirror, s.node_keys, s.mirror_groups);
    return still_dirty;
}

InstanceRecord make_instance(const InstanceTables& t, const Scene& scene, Vec3 eye,
                             const std::map<std::uint64_t, std::uint32_t>& face_slots, std::size_t node) {
    InstanceRecord out;
    if (node < t.transforms.size()) out.placement = t.transforms[node];
    const SceneNode* n = node < scene.nodes.size() ? &scene.nodes[node] : nullptr;
    // Lit: not for an all-unlit mesh; under a light record, a node of kind 0 only when it is
    // the terrain's own mesh.
    float lit = 1;
    if (n) {
        const bool unlit = n->model < t.unlit.size() && t.unlit[n->model] != 0;
        if (unlit) lit = 0;
        if (t.lit_frame && n->kind == 0)
            lit = t.terrain_mesh && *t.terrain_mesh == n->model && !unlit ? 1.0f : 0.0f;
    }
    // Fade code: rounded, fade = (c mod 17) / 16, tint = c / 17.
    const float value = node < t.fades.size() ? t.fades[node] : 0.0f;
    const float held = value > 0 ? std::round(value) : 0.0f;
    const std::uint32_t c = held >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(held);
    float fade = static_cast<float>(c % 17) * 0.0625f;
    const float tint = static_cast<float>(c / 17);
    // Distance fade.
    if (node < scene.fade_records.size() && (scene.fade_records[node].flags & 1)) {
        static constexpr std::array<std::pair<float, float>, 4> kLevels{
            {{0, 0}, {55, 70}, {70, 80}, {81, 90}}};
        auto [near, far] = kLevels[std::min<std::uint8_t>(fade_distance_level(), 3)];
        if (doubled_fade_distance()) near *= 1.5f, far *= 2.0f;
        const auto& f = scene.fade_records[node];
        const float d = length(Vec3{f.x, out.placement[13], f.z} - eye);
        float F = 0;
        if (near >= far)
            F = d >= far ? 1.0f : 0.0f;
        else
            F = std::clamp((d * d - near * near) / (far * far - near * near), 0.0f, 1.0f);
        if (F > fade) fade = F;  // a NaN F leaves the fade as it is
    }
    float slot = 0;
    if (n)
        if (auto it = face_slots.find(n->model); it != face_slots.end())
            slot = static_cast<float>(it->second);
    out.params = {lit, fade, tint, (n && n->kind == 2 ? 1.0f : 0.0f) + slot};
    return out;
}

void build_instances(const InstanceTables& t, const Scene& scene, Vec3 eye,
                     const std::map<std::uint64_t, std::uint32_t>& face_slots,
                     std::span<const Silhouette> silhouettes, bool reuse_still, FrameScratch& s) {
    if (reuse_still) s.still.clear();
    group_by_key(s.main, s.node_keys, s.opaque_groups);
    group_by_key(s.still, s.node_keys, s.still_groups);
    group_by_key(s.moving, s.node_keys, s.moving_groups);

    s.instances.clear();
    if (scene.nodes.empty())
        s.instance_index.clear();
    else
        s.instance_index.assign(scene.nodes.size(), kNone);
    auto count = [&] { return static_cast<std::uint32_t>(s.instances.size()); };
    for (std::uint32_t node : s.main) {
        if (node < s.instance_index.size()) s.instance_index[node] = count();
        s.instances.push_back(make_instance(t, scene, eye, face_slots, node));
    }
    auto append = [&](const std::vector<std::uint32_t>& list, std::uint32_t& first) {
        first = count();
        for (std::uint32_t node : list) s.instances.push_back(make_instance(t, scene, eye, face_slots, node));
    };
    append(s.terrain, s.terrain_first);
    append(s.still, s.still_first);
    append(s.moving, s.moving_first);
    append(s.mirror, s.mirror_first);
    for (auto& g : s.still_groups) g.first += s.still_first;
    for (auto& g : s.moving_groups) g.first += s.moving_first;
    s.silhouette_first = count();
    for (const auto& entry : silhouettes) {
        if (entry.node < scene.hidden.size() && scene.hidden[entry.node] != 0) continue;
        InstanceRecord record = make_instance(t, scene, eye, face_slots, entry.node);
        record.params[3] = static_cast<float>(entry.side);
        s.instances.push_back(record);
    }
}

std::array<std::uint32_t, 3> sort_parts(const Scene& scene, const MaterialTables& m, bool decals_off,
                                        bool decals_by_distance, FrameScratch& s) {
    std::array<std::uint32_t, 3> refractive{};
    s.parts.clear();
    s.refractive.clear();
    s.translucent.clear();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (std::uint32_t i : s.main) {
        if (i >= scene.nodes.size()) continue;
        const std::uint64_t model = scene.nodes[i].model;
        if (model >= scene.models.size()) continue;
        const float d = i < s.distance.size() ? s.distance[i] : 0.0f;
        const auto& ranges = scene.models[model]->ranges;
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            const std::uint64_t mat = ranges[k].material;
            if (byte_at(m.water_class, mat) == 1) {
                // Every water-class part is a plain one here: the scene's materials carry no
                // water sub-kind yet.
                const bool water = mat < scene.materials.size() && scene.materials[mat].look.kind == 4;
                ++refractive[water ? 1 : 0];
            }
            if (mat >= m.pipeline_choice.size() || m.pipeline_choice[mat][0] == 0 ||
                byte_at(m.smooth_cutout, mat) == 1)
                continue;
            float key = d;
            if (byte_at(m.decal, mat) == 1) {
                if (decals_off) continue;
                key = decals_by_distance ? d : kInf;
            }
            s.parts.push_back({i, key, k});
        }
    }
    std::sort(s.parts.begin(), s.parts.end(), [](const PartEntry& a, const PartEntry& b) {
        const auto ka = total_order(a.key), kb = total_order(b.key);
        if (ka != kb) return ka > kb;
        if (a.node != b.node) return a.node < b.node;
        return a.part < b.part;
    });
    record_decal_order(scene, m, s.parts);
    s.sorted_cutouts = 0;
    for (const PartEntry& e : s.parts) {
        const auto& ranges = scene.models[scene.nodes[e.node].model]->ranges;
        const std::uint64_t mat = ranges[e.part].material;
        if (mat < scene.materials.size() && scene.materials[mat].cutout == 1) ++s.sorted_cutouts;
        const bool water = mat < scene.materials.size() && byte_at(m.water_class, mat) == 1;
        (water ? s.refractive : s.translucent).push_back(e);
    }
    return refractive;
}

std::uint32_t terrain_ranges(std::span<const TerrainTile> tiles, const Mat4& model, Vec3 eye, float reach,
                             const Frustum& frustum,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    out.clear();
    std::uint32_t kept = 0;
    for (const TerrainTile& tile : tiles) {
        const auto [lo, hi] = transform_box(model, tile.lo, tile.hi);
        Vec3 gap{};
        for (int k = 0; k < 3; ++k) gap[k] = std::max({lo[k] - eye[k], 0.0f, eye[k] - hi[k]});
        if (!(length(gap) <= reach) || !box_in_frustum(frustum, lo, hi)) continue;
        ++kept;
        const std::uint32_t end = saturated_end(0, tile.first_index, tile.index_count);
        if (!out.empty() && out.back().second == tile.first_index)
            out.back().second = end;
        else
            out.emplace_back(tile.first_index, end);
    }
    return kept;
}

PartCounters objects_loop(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                          Vec3 eye, FrameScratch& s, std::vector<FadingDraw>& fading, FrameStats& stats,
                          PassTracking& tracking, PassSink& sink) {
    PartCounters counters;
    s.figure_draws.clear();
    fading.clear();
    tracking = {};
    for (const DrawGroup& group : s.opaque_groups) {
        const std::uint64_t mesh = group.key;
        if (mesh >= meshes.size() || mesh >= scene.models.size() || !meshes[mesh].on_gpu) continue;
        const MeshDrawInfo& info = meshes[mesh];
        for (const DrawRange& part : scene.models[mesh]->ranges) {
            const std::uint64_t mat = part.material;
            const auto [blend, depth_write] = choice(m, mat);
            const bool smooth = byte_at(m.smooth_cutout, mat) == 1;
            if (!((blend == 0 || mat >= m.pipeline_choice.size()) || smooth) || mat >= m.bind_groups)
                continue;
            const std::size_t base = smooth ? 20 : depth_write + 2u * blend;
            const std::size_t pipeline = byte_at(m.single_sided, mat) == 1 ? base + 21 : base;
            ++(pipeline >= 21 ? counters.culled : counters.two_sided);
            if (!tracking.pipeline || *tracking.pipeline != pipeline) ++stats.object_counter;
            if (info.shared_buffer != 0) {
                // A figure part: collected for the figure and fading draws.
                const std::uint64_t end = std::uint64_t{group.first} + group.count;
                bool any_fading = false;
                const bool inside = end <= s.instances.size();
                if (inside)
                    for (std::uint32_t j = group.first; j < end; ++j) {
                        const float f = s.instances[j].params[1];
                        any_fading = any_fading || (f > 0 && f < 1);
                    }
                if (!any_fading) {
                    s.figure_draws.push_back(
                        {pipeline, mat, mesh, group.first, group.count, part.first_index, part.index_count});
                    continue;
                }
                for (std::uint32_t j = group.first; j < end; ++j) {
                    const InstanceRecord& inst = s.instances[j];
                    const float f = inst.params[1];
                    if (f > 0 && f < 1 && !smooth) {
                        const Vec3 at{inst.placement[12], inst.placement[13], inst.placement[14]};
                        const Vec3 gap = at - eye;
                        fading.push_back({dot(gap, gap), pipeline < 21 ? 42u : 43u, mat, mesh, j, 1,
                                          part.first_index, part.index_count});
                    } else {
                        s.figure_draws.push_back(
                            {pipeline, mat, mesh, j, 1, part.first_index, part.index_count});
                    }
                }
                continue;
            }
            if (!tracking.pipeline || *tracking.pipeline != pipeline) {
                if (pipeline < m.pipelines) sink.set_pipeline(pipeline);
                tracking.pipeline = pipeline;
            }
            const std::uint64_t key = buffer_key(info, mesh);
            if (!tracking.buffer_key || *tracking.buffer_key != key) {
                sink.bind_mesh(mesh);
                tracking.buffer_key = key;
            }
            sink.bind_material(mat);
            draw_part(info, part.first_index, part.index_count, group.first, group.count, stats, sink);
            if (smooth) ++counters.covered;
        }
    }
    return counters;
}

void draw_figures(std::span<const MeshDrawInfo> meshes, const MaterialTables& m, FrameScratch& s,
                  FrameStats& stats, PassTracking& tracking, PassSink& sink) {
    auto& list = s.figure_draws;
    if (list.size() >= 2)
        std::stable_sort(list.begin(), list.end(), [](const FigureDraw& a, const FigureDraw& b) {
            return a.pipeline != b.pipeline ? a.pipeline < b.pipeline : a.material < b.material;
        });
    std::optional<std::uint64_t> previous_material;
    for (const FigureDraw& e : list) {
        if (e.mesh >= meshes.size() || e.material >= m.bind_groups || !meshes[e.mesh].on_gpu) continue;
        const MeshDrawInfo& info = meshes[e.mesh];
        if (!tracking.pipeline || *tracking.pipeline != e.pipeline) {
            if (e.pipeline < m.pipelines) sink.set_pipeline(e.pipeline);
            tracking.pipeline = e.pipeline;
        }
        const std::uint64_t key = buffer_key(info, e.mesh);
        if (!tracking.buffer_key || *tracking.buffer_key != key) {
            sink.bind_mesh(e.mesh);
            tracking.buffer_key = key;
        }
        if (!previous_material || *previous_material != e.material) sink.bind_material(e.material);
        previous_material = e.material;
        draw_part(info, e.first_index, e.index_count, e.first_instance, e.instance_count, stats, sink);
    }
}

void draw_fading(std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                 std::vector<FadingDraw>& fading, FrameStats& stats, PassSink& sink) {
    if (fading.size() >= 2)
        std::stable_sort(fading.begin(), fading.end(), [](const FadingDraw& a, const FadingDraw& b) {
            return total_order(a.key) > total_order(b.key);
        });
    std::optional<std::uint64_t> bound;
    for (const FadingDraw& e : fading) {
        if (e.mesh >= meshes.size() || e.material >= m.bind_groups || e.pipeline >= m.pipelines ||
            !meshes[e.mesh].on_gpu)
            continue;
        const MeshDrawInfo& info = meshes[e.mesh];
        sink.set_pipeline(e.pipeline);
        const std::uint64_t key = buffer_key(info, e.mesh);
        if (!bound || *bound != key) {
            sink.bind_mesh(e.mesh);
            bound = key;
        }
        sink.bind_material(e.material);
        draw_part(info, e.first_index, e.index_count, e.first_instance, 1, stats, sink);
    }
}

std::uint32_t draw_casters(const Scene& scene, std::span<const MeshDrawInfo> meshes,
                           std::span<const std::uint8_t> opaque, std::size_t bind_groups,
                           std::span<const DrawGroup> list, std::uint32_t base,
                           std::vector<FigureDraw>& shared, PassSink& sink, bool defer_shared,
                           FrameStats* counts) {
    std::uint32_t draws = 0;
    FrameStats unused;
    FrameStats& counted = counts ? *counts : unused;
    shared.clear();
    std::optional<std::uint64_t> bound_key;
    for (const DrawGroup& group : list) {
        const std::uint64_t mesh = group.key;
        if (mesh >= meshes.size() || mesh >= scene.models.size() || !meshes[mesh].on_gpu) continue;
        const MeshDrawInfo& info = meshes[mesh];
        for (const DrawRange& part : scene.models[mesh]->ranges) {
            const std::uint64_t mat = part.material;
            const bool is_opaque = mat >= opaque.size() || opaque[mat] == 1;
            if (!is_opaque || mat >= bind_groups) continue;
            if (info.shared_buffer != 0 && defer_shared) {
                shared.push_back({0, mat, mesh, base + group.first, group.count, part.first_index, part.index_count});
                continue;
            }
            if (bound_key != buffer_key(info, mesh)) {
                sink.bind_mesh(mesh);
                bound_key = buffer_key(info, mesh);
            }
            sink.bind_material(mat);
            draw_part(info, part.first_index, part.index_count, base + group.first, group.count, counted, sink);
            ++draws;
        }
    }
    std::stable_sort(shared.begin(), shared.end(),
                     [](const FigureDraw& a, const FigureDraw& b) { return a.material < b.material; });
    std::optional<std::uint32_t> bound_buffer;
    std::optional<std::uint64_t> bound_material;
    for (const FigureDraw& d : shared) {
        if (d.mesh >= meshes.size() || d.material >= bind_groups) continue;
        const MeshDrawInfo& info = meshes[d.mesh];
        if (bound_buffer != info.shared_buffer) {
            sink.bind_mesh(d.mesh);
            bound_buffer = info.shared_buffer;
        }
        if (bound_material != d.material) {
            sink.bind_material(d.material);
            bound_material = d.material;
        }
        draw_part(info, d.first_index, d.index_count, d.first_instance, d.instance_count, counted, sink);
        ++draws;
    }
    return draws;
}

std::uint32_t ao_prepass_draws(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                               std::span<const std::uint8_t> texture_cutout, std::span<const float> sway,
                               std::span<const DrawGroup> list, PassSink& sink) {
    std::uint32_t draws = 0;
    FrameStats unused;
    std::optional<std::uint64_t> key;
    for (const DrawGroup& group : list) {
        const std::uint64_t mesh = group.key;
        if (mesh >= meshes.size() || mesh >= scene.models.size() || !meshes[mesh].on_gpu) continue;
        if (mesh < sway.size() && sway[mesh] > 0) continue;
        const MeshDrawInfo& info = meshes[mesh];
        for (const DrawRange& part : scene.models[mesh]->ranges) {
            const std::uint64_t mat = part.material;
            if (choice(m, mat)[0] != 0 || byte_at(m.smooth_cutout, mat) == 1 || byte_at(m.water_class, mat) == 1 ||
                byte_at(m.decal, mat) == 1 || byte_at(texture_cutout, mat) == 1)
                continue;
            const std::uint64_t k = buffer_key(info, mesh);
            if (key != k) {
                sink.bind_mesh(mesh);
                key = k;
            }
            draw_part(info, part.first_index, part.index_count, group.first, group.count, unused, sink);
            ++draws;
        }
    }
    return draws;
}

void draw_pass_tail(const Scene& scene, std::span<const MeshDrawInfo> meshes, const MaterialTables& m,
                    const FrameScratch& s, FrameStats& stats, PassSink& sink) {
    // The part of an entry when it can be drawn: its node, mesh and part on the tables, its
    // material bindable and its node holding an instance this frame.
    auto usable = [&](const PartEntry& e) -> std::optional<std::pair<std::uint64_t, const DrawRange*>> {
        if (e.node >= scene.nodes.size()) return std::nullopt;
        const std::uint64_t mesh = scene.nodes[e.node].model;
        if (mesh >= meshes.size() || !meshes[mesh].on_gpu || mesh >= scene.models.size()) return std::nullopt;
        const auto& ranges = scene.models[mesh]->ranges;
        if (e.part >= ranges.size() || ranges[e.part].material >= m.bind_groups) return std::nullopt;
        if (e.node >= s.instance_index.size() || s.instance_index[e.node] == 0xFFFFFFFFu) return std::nullopt;
        return std::make_pair(mesh, &ranges[e.part]);
    };
    std::optional<std::size_t> pipeline;
    std::optional<std::uint64_t> key;
    for (const PartEntry& e : s.translucent) {
        const auto entry = usable(e);
        if (!entry) continue;
        const auto [mesh, part] = *entry;
        const std::uint64_t mat = part->material;
        const auto c = choice(m, mat);
        std::size_t index = mat < m.pipeline_choice.size() ? 2u * c[0] + c[1] : 1u;
        if (byte_at(m.single_sided, mat) == 1) index += 21;
        if (pipeline != index && index < m.pipelines) {
            sink.set_pipeline(index);
            pipeline = index;
        }
        const MeshDrawInfo& info = meshes[mesh];
        const std::uint64_t k = buffer_key(info, mesh);
        if (key != k) {
            sink.bind_mesh(mesh);
            key = k;
        }
        sink.bind_material(mat);
        draw_part(info, part->first_index, part->index_count, s.instance_index[e.node], 1, stats, sink);
    }
}

}  // namespace ks::render
