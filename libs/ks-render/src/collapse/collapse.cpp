// The collapse step. Each entry lives 12.5 s of world time: its pieces fall for 8 s (the physics
// seam advances them up to 6 s, then they are settled), then the whole building sinks at a rate
// that buries its highest point by the end, and the node is hidden. Posing writes only the
// pieces that may have moved; the scene's mesh takes the posed vertices every eighth frame and
// once everything has settled, so a scene copy stays close without a copy every frame.
#include "ks/render/collapse/collapse.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

namespace ks::render {
namespace {

std::atomic<bool> g_collapse_on{true};

Mat4 rotation_matrix(Vec4 q) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!std::isfinite(len) || len <= 1e-12f) return kIdentity;
    const float x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
    return {1 - 2 * (y * y + z * z),
            2 * (x * y + z * w),
            2 * (x * z - y * w),
            0,
            2 * (x * y - z * w),
            1 - 2 * (x * x + z * z),
            2 * (y * z + x * w),
            0,
            2 * (x * z + y * w),
            2 * (y * z - x * w),
            1 - 2 * (x * x + y * y),
            0,
            0,
            0,
            0,
            1};
}

void set_node(Scene& scene, std::span<Mat4> renderer_nodes, std::uint64_t node, const Mat4& m) {
    if (node < renderer_nodes.size()) renderer_nodes[static_cast<std::size_t>(node)] = m;
    if (node < scene.nodes.size()) scene.nodes[static_cast<std::size_t>(node)].transform = m;
}

}  // namespace

void set_building_collapse(bool on) {
    g_collapse_on = on;
}
bool building_collapse_enabled() {
    return g_collapse_on;
}

void CollapseEntry::pose_pieces(const PreparedCollapse& prepared, float sink_depth, bool force) {
    if (posed.size() != prepared.vertices.size()) posed = prepared.vertices;
    posed_settled.resize(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size() && i < prepared.piece_vertices.size(); ++i) {
        const CollapsePiece& p = pieces[i];
        if (!force && p.settled && posed_settled[i]) continue;
        const Vec3 centre = mat4_transform_point(a, p.rest_centre);
        Mat4 m = mat4_mul(b, mat4_translation(p.position - Vec3{0, sink_depth, 0}));
        m = mat4_mul(m, rotation_matrix(p.rotation));
        m = mat4_mul(m, mat4_translation(Vec3{0, 0, 0} - centre));
        m = mat4_mul(m, a);
        for (std::uint32_t v : prepared.piece_vertices[i]) {
            if (v >= posed.size()) continue;
            posed[v].position = mat4_transform_point(m, prepared.vertices[v].position);
            posed[v].normal = mat4_transform_direction(m, prepared.vertices[v].normal);
        }
        posed_settled[i] = p.settled ? 1 : 0;
    }
}

namespace collapse {

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool is_decal_material(const Scene& scene, std::uint64_t material) {
    if (material >= scene.materials.size()) return false;
    const Material& m = scene.materials[static_cast<std::size_t>(material)];
    auto decal = [&](const std::optional<std::uint64_t>& index) {
        if (!index || *index >= scene.textures.size()) return false;
        std::string name = scene.textures[static_cast<std::size_t>(*index)].name;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name.find("decal") != std::string::npos;
    };
    return decal(m.texture) || decal(m.second_texture);
}

SceneMesh strip_decals(const SceneMesh& mesh, const Scene& scene) {
    SceneMesh out;
    out.name = mesh.name;
    out.vertices = mesh.vertices;
    out.indices = mesh.indices;
    for (const auto& r : mesh.ranges)
        if (!is_decal_material(scene, r.material)) out.ranges.push_back(r);
    return out;
}

std::optional<PreparedCollapse> prepare(const SceneMesh& model, const Scene& scene,
                                        const CollapseSeams& seams) {
    if (!seams.fracture) return std::nullopt;
    SceneMesh stripped = strip_decals(model, scene);
    auto fracture = seams.fracture(stripped, fnv1a64(model.name));
    if (!fracture || fracture->pieces.empty()) return std::nullopt;
    PreparedCollapse p;
    p.vertices = std::move(stripped.vertices);
    p.indices = std::move(stripped.indices);
    p.submeshes = std::move(stripped.ranges);
    p.piece_of_vertex = std::move(fracture->piece_of_vertex);
    p.piece_of_vertex.resize(p.vertices.size());
    p.pieces = std::move(fracture->pieces);
    p.piece_vertices.resize(p.pieces.size());
    for (std::size_t v = 0; v < p.piece_of_vertex.size(); ++v)
        if (const auto piece = p.piece_of_vertex[v]; piece && *piece < p.pieces.size())
            p.piece_vertices[*piece].push_back(static_cast<std::uint32_t>(v));
    return p;
}

std::uint64_t add_scene_model(Scene& scene, std::int32_t number, SceneMesh mesh) {
    mesh.name = fmt::format("collapse {}", number);
    scene.models.push_back(std::make_shared<const SceneMesh>(std::move(mesh)));
    SceneNode node;
    node.name = fmt::format("collapse {}", number);
    node.model = scene.models.size() - 1;
    node.transform = kDegenerate;
    node.kind = static_cast<std::uint8_t>(NodeKind::CollapsePiece);
    scene.nodes.push_back(std::move(node));
    return scene.nodes.size() - 1;
}

}  // namespace collapse

bool Collapses::prepare_building(const Scene& scene, const BuildingRecord& building) {
    const std::string name = fmt::format("building {} at {},{}", building.type, building.x, building.y);
    for (const auto& model : scene.models) {
        if (!model || model->name != name) continue;
        auto prepared = collapse::prepare(*model, scene, seams);
        if (!prepared) return false;
        by_type[building.type] =
            TypeCollapse{std::make_shared<const PreparedCollapse>(std::move(*prepared)), {}};
        return true;
    }
    return false;
}

bool Collapses::start(Scene& scene, std::uint16_t building, std::uint8_t type, double start_time,
                      double earliest_show, const Mat4& a, const Mat4& b) {
    auto it = by_type.find(type);
    if (it == by_type.end() || !it->second.prepared) return false;
    CollapseEntry e;
    e.building = building;
    e.type = type;
    e.start = start_time;
    e.earliest_show = earliest_show;
    e.pieces = it->second.prepared->pieces;
    e.a = a;
    e.b = b;
    e.posed = it->second.prepared->vertices;
    if (!it->second.pool.empty()) {
        e.node = it->second.pool.back();
        it->second.pool.pop_back();
    } else {
        SceneMesh mesh;
        mesh.vertices = it->second.prepared->vertices;
        mesh.indices = it->second.prepared->indices;
        mesh.ranges = it->second.prepared->submeshes;
        static std::int32_t next_number = 0;
        e.node = collapse::add_scene_model(scene, next_number++, std::move(mesh));
    }
    entries.push_back(std::move(e));
    return true;
}

std::vector<VertexUpload> Collapses::update(Scene& scene, const TerrainGrid* terrain,
                                            std::span<Mat4> renderer_nodes, std::uint64_t tick,
                                            float fraction) {
    std::vector<VertexUpload> uploads;
    const float frac = std::isnan(fraction) ? 0.0f : std::min(std::max(fraction, 0.0f), 1.0f);
    const double t = (static_cast<double>(tick) + frac) / 10.0;
    std::vector<std::size_t> finished;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CollapseEntry& e = entries[i];
        const auto e_time = static_cast<float>(t - e.start);
        if (e_time < 0 || e.earliest_show > t) continue;
        if (e_time >= 12.5f) {
            finished.push_back(i);
            continue;
        }
        const auto type_it = by_type.find(e.type);
        const PreparedCollapse* prepared =
            type_it != by_type.end() ? type_it->second.prepared.get() : nullptr;
        const bool sinking = e_time >= 8;
        const bool was_moving = !e.all_settled;  // a piece that settles in this frame still moved
        if (sinking) {
            if (!e.rate_known) {
                e.rate_known = true;
                float highest = 0;
                bool any = false;
                if (prepared)
                    for (std::size_t v = 0; v < prepared->vertices.size(); ++v) {
                        if (v >= prepared->piece_of_vertex.size() || !prepared->piece_of_vertex[v]) continue;
                        const Vec3 w = mat4_transform_point(e.a, prepared->vertices[v].position);
                        const float above = w[1] - (terrain ? terrain->height_at(w[0], w[2]) : 0.0f);
                        highest = any ? std::max(highest, above) : above;
                        any = true;
                    }
                e.rate = prepared && any ? std::max((highest + 0.1f) / 3.5f, 0.7f) : 0.7f;
            }
            e.sink = (e_time - 8) * e.rate;
        } else {
            if (seams.step_pieces) seams.step_pieces(e, terrain, std::min(e_time, 6.0f));
            if (e_time >= 6)
                for (auto& p : e.pieces) p.settled = true;
            e.sink = 0;
        }
        e.all_settled =
            std::all_of(e.pieces.begin(), e.pieces.end(), [](const CollapsePiece& p) { return p.settled; });
        const bool redraw = !e.placed || was_moving || (sinking && e.sink != e.last_sink);
        if (!redraw || !prepared) continue;
        e.pose_pieces(*prepared, e.sink, sinking);
        e.last_sink = e.sink;
        ++e.frames;
        const std::uint64_t mesh = e.node < scene.nodes.size()
                                       ? scene.nodes[static_cast<std::size_t>(e.node)].model
                                       : scene.models.size();
        if ((e.frames % 8 == 0 || e.all_settled) && mesh < scene.models.size()) {
            auto copy = std::make_shared<SceneMesh>(*scene.models[static_cast<std::size_t>(mesh)]);
            copy->vertices = e.posed;
            scene.models[static_cast<std::size_t>(mesh)] = std::move(copy);
        }
        uploads.push_back(VertexUpload{mesh, e.posed});
        if (!e.placed) {
            set_node(scene, renderer_nodes, e.node, e.a);
            e.placed = true;
        }
    }
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        CollapseEntry done = std::move(entries[*it]);
        entries[*it] = std::move(entries.back());
        entries.pop_back();
        set_node(scene, renderer_nodes, done.node, kDegenerate);
        auto& pool = by_type[done.type].pool;
        if (pool.size() < 4) pool.push_back(done.node);
    }
    return uploads;
}

bool Collapses::is_collapsing(std::uint16_t building) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CollapseEntry& e) { return e.building == building && e.placed; });
}

}  // namespace ks::render
