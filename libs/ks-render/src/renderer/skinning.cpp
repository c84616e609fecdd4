// Skinned mesh updates, the skin state, the face slots and the skinning stage's reach test.
#include "ks/render/renderer/skinning.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ks/render/renderer/renderer.hpp"

namespace ks::render {

bool SkinState::set_face(std::uint64_t mesh, const FaceMorph& morph) {
    if (auto it = faces.find(mesh); it != faces.end() && it->second.head == morph.head &&
                                    it->second.weights.size() == morph.weights.size()) {
        bool equal = true;
        for (std::size_t i = 0; i < morph.weights.size() && equal; ++i)
            equal = it->second.weights[i] == morph.weights[i];  // NaN != NaN: a change
        if (equal) return false;
    }
    faces.insert_or_assign(mesh, morph);
    pending_poses.erase(mesh);
    if (auto plain = poses.find(mesh); plain != poses.end()) face_poses.insert_or_assign(mesh, plain->second);
    if (std::find(pending_faces.begin(), pending_faces.end(), mesh) == pending_faces.end())
        pending_faces.push_back(mesh);
    return true;
}

void SkinState::clear_face(std::uint64_t mesh) {
    faces.erase(mesh);
    face_poses.erase(mesh);
}

void SkinState::set_pose(std::uint64_t mesh, const SkinPose& pose) {
    poses.insert_or_assign(mesh, pose);
    if (faces.count(mesh)) face_poses.insert_or_assign(mesh, pose);
}

void SkinState::clear_poses(std::uint64_t mesh) {
    poses.erase(mesh);
    face_poses.erase(mesh);
    pending_poses.erase(mesh);
}

bool SkinState::has_work() const {
    if (!pending_poses.empty() || !pending_faces.empty()) return true;
    for (const auto& entry : poses)
        if (!entry.second.palette.empty()) return true;
    for (const auto& entry : face_poses)
        if (!entry.second.palette.empty()) return true;
    return false;
}

std::vector<std::uint64_t> SkinState::posed_meshes() const {
    std::vector<std::uint64_t> out;
    for (const auto* map : {&poses, &face_poses, &pending_poses})
        for (const auto& entry : *map) out.push_back(entry.first);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace face_slots {

void free(FaceSlots& slots, std::uint64_t mesh) {
    auto it = slots.slots.find(mesh);
    if (it == slots.slots.end()) return;
    if (it->second < slots.records.size()) slots.records[it->second].fill(0);
    slots.slots.erase(it);
    slots.changed = true;
}

std::optional<std::uint32_t> assign(FaceSlots& slots, std::uint64_t mesh, const FaceMorph& morph) {
    const FaceHead none;
    const FaceHead& head = morph.head ? *morph.head : none;
    const bool any_param = std::any_of(morph.params.begin(), morph.params.end(), [](float p) { return p > 0.01f; });
    if (!head.slot_flag && (head.mode == 0 || !any_param)) {
        free(slots, mesh);
        return std::nullopt;
    }
    std::optional<std::uint32_t> slot;
    if (auto it = slots.slots.find(mesh); it != slots.slots.end()) {
        slot = it->second;
    } else {
        for (std::uint32_t s = 0; s < slots.records.size() && !slot; ++s) {
            const bool owned = std::any_of(slots.slots.begin(), slots.slots.end(),
                                           [&](const auto& entry) { return entry.second == s; });
            if (!owned) slot = s;
        }
        if (!slot) return std::nullopt;  // all eight owned by other meshes: nothing changes
    }
    slots.slots[mesh] = *slot;
    auto& record = slots.records[*slot];
    record.fill(0);
    if (!(head.slot_flag && (head.mode & 1) == 0)) std::memcpy(record.data(), head.fields.data(), head.fields.size());
    if (head.mode != 0) {
        for (std::size_t i = 0; i < 3; ++i) {
            const float p = morph.params[i];
            const float v = p > 0 ? std::min(p, 1.0f) : 0.0f;  // NaN gives 0
            std::memcpy(record.data() + head.fields.size() + 4 * i, &v, 4);
        }
    }
    slots.changed = true;
    return slot;
}

}  // namespace face_slots

SkinVisibility skin_reach(const Mat4& view_proj, const std::array<Vec4, 6>& camera,
                          const std::optional<std::array<Vec4, 6>>& mirror, float reach, Vec3 eye, Vec3 centre,
                          float radius, float height) {
    SkinVisibility v;
    const float grown = 1.25f * radius;
    const float dx = centre[0] - eye[0], dy = centre[1] - eye[1], dz = centre[2] - eye[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const bool seen = sphere_in(camera, centre, grown) || (mirror && sphere_in(*mirror, centre, grown));
    v.within_reach = radius > 0 && distance - grown <= reach && seen;
    // Clip w of the centre (row 3 of the column-major matrix) and the projection's y scale.
    const float w = view_proj[3] * centre[0] + view_proj[7] * centre[1] + view_proj[11] * centre[2] + view_proj[15];
    const float scale = std::sqrt(view_proj[1] * view_proj[1] + view_proj[5] * view_proj[5] +
                                  view_proj[9] * view_proj[9]);
    const float measure = std::max(height, radius) * scale / std::max(w, 0.1f);
    v.screen_size = std::max(measure, 0.4f * height * scale / std::max(w, 0.1f));
    return v;
}

void Renderer::write_mesh_vertices(const gpu::Queue& queue, std::uint64_t mesh, std::uint64_t first,
                                   std::span<const ObjectVertex> vertices) {
    if (mesh >= mesh_ranges.size() || !mesh_ranges[mesh].vertices) return;
    if (first == 0) {
        std::lock_guard lock(skin_lock);
        skin_state.clear_poses(mesh);
    }
    const MeshRange& range = mesh_ranges[mesh];
    if (first >= range.vertex_count || vertices.empty()) return;
    const std::uint64_t n = std::min<std::uint64_t>(range.vertex_count - first, vertices.size());
    queue.write_buffer(range.vertices, (range.base_vertex + first) * sizeof(ObjectVertex),
                       {reinterpret_cast<const std::uint8_t*>(vertices.data()), n * sizeof(ObjectVertex)});
    last_vertex_write_ = n;
}

void Renderer::update_skinned_node(const gpu::Queue& queue, const SkinnedMeshUpdate& update) {
    const bool valid = update.mesh < mesh_ranges.size() && static_cast<bool>(mesh_ranges[update.mesh].vertices);
    if (update.face_change != FaceChange::Keep && valid) {
        std::lock_guard skin(skin_lock);
        std::lock_guard slots(face_slot_lock);
        if (update.face_change == FaceChange::Clear) {
            skin_state.clear_face(update.mesh);
            face_slots::free(face_slots, update.mesh);
        } else if (update.face) {
            skin_state.set_face(update.mesh, *update.face);
            face_slots::assign(face_slots, update.mesh, *update.face);
        }
    }
    if (update.pose) {
        if (valid) {
            std::lock_guard skin(skin_lock);
            skin_state.set_pose(update.mesh, *update.pose);
        }
        return;
    }
    if (update.face_change == FaceChange::Keep || !update.vertices.empty())
        write_mesh_vertices(queue, update.mesh, update.first_vertex, update.vertices);
}

void Renderer::encode_skinning(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                               const FrameView& view, const MirrorView& mirror) {
    std::lock_guard lock(skin_lock);
    if (!skin_state.has_work()) return;
    std::map<std::uint64_t, SkinVisibility> seen;
    const Frustum camera = frustum_planes(view.view_proj);
    std::optional<Frustum> mirror_planes;
    if (mirror.valid) mirror_planes = frustum_planes(mirror.view_proj);
    for (const std::uint64_t mesh : skin_state.posed_meshes()) {
        const auto node = skinned_index_.find(mesh);
        if (node == skinned_index_.end() || node->second >= node_transforms.size() || mesh >= mesh_bounds.size() ||
            (mesh_bounds[mesh].flags & 1) == 0)
            continue;
        const Mat4& m = node_transforms[node->second];
        const MeshBounds& b = mesh_bounds[mesh];
        const Vec3 centre = mat4_transform_point(m, b.centre);
        const float scale = largest_axis(m);
        const float half = mesh < half_heights.size() ? half_heights[mesh] : b.radius;
        seen[mesh] = skin_reach(view.view_proj, camera, mirror_planes, view.reach, view.camera.eye, centre,
                                b.radius * scale, half * scale);
    }
    skin_state.visibility = std::move(seen);
    ++skin_state.encodes;
    if (skin_state.encoder) {
        const SkinEncodeInputs inputs{device, queue, encoder, mesh_ranges, skinned_index_, node_transforms};
        skin_state.encoder(skin_state, inputs);
    }
}

}  // namespace ks::render
