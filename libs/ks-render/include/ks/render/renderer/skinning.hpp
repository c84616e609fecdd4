// Skinned figures: the per-frame updates the program sends for its figures (a pose for the GPU
// skinning, a face morph with its face slot, or finished vertices written straight into the
// figure's vertex range), the skin state that keeps poses and face morphs from frame to frame,
// and the reach test that tells the skinning which figures are worth skinning this frame.
//
// The skinning computation itself (bone palettes applied to the figure's rest vertices on the
// GPU) belongs to the figure code; until it is attached through `SkinState::encoder`, a figure
// draws the vertices last written into its range. Everything here is guarded by the renderer's
// `skin_lock`, taken before `face_slot_lock` when both are needed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ks/render/math/math.hpp"
#include "ks/render/scene/scene.hpp"

namespace ks::render {

// A figure's skeletal pose as the skinning reads it: the bone palette, the parts (palette
// offset, bone count, flags) and the handles the figure code keeps with it.
struct SkinPose {
    std::vector<Mat4> palette;
    std::vector<std::array<std::uint32_t, 3>> parts;
    std::shared_ptr<const void> source;
    std::uint64_t source_word = 0;
    std::shared_ptr<const void> extra;
    std::uint32_t extra_word = 0;
};

// The face model a face morph belongs to, as far as the face slots read it: its slot flag, its
// mode word and the 116 bytes of its slot fields.
struct FaceHead {
    bool slot_flag = false;
    std::uint32_t mode = 0;
    std::array<std::uint8_t, 116> fields{};
};

// A face morph: target weights (at most 64), its head, and three parameters (clamped to 0..1
// in the face slot).
struct FaceMorph {
    std::vector<float> weights;
    std::shared_ptr<const FaceHead> head;
    std::array<float, 3> params{};
};

enum class FaceChange : std::uint8_t { Keep, Clear, Set };

// One skinned mesh update of a frame packet, applied in packet order.
struct SkinnedMeshUpdate {
    std::vector<ObjectVertex> vertices;
    std::optional<SkinPose> pose;
    FaceChange face_change = FaceChange::Keep;
    std::optional<FaceMorph> face;  // with FaceChange::Set
    std::uint64_t mesh = 0;
    std::uint64_t first_vertex = 0;
};

// What the skinning stage finds of one posed figure this frame.
struct SkinVisibility {
    float screen_size = 0;
    bool within_reach = false;
};

// What the GPU skinning receives each frame (besides the state itself).
struct SkinEncodeInputs;

// The stored poses and face morphs of the figure meshes, and the frame's visibility map.
struct SkinState {
    std::map<std::uint64_t, FaceMorph> faces;
    std::map<std::uint64_t, SkinPose> poses;       // plain poses
    std::map<std::uint64_t, SkinPose> face_poses;  // poses that carry a face morph
    std::map<std::uint64_t, SkinPose> pending_poses;
    std::vector<std::uint64_t> pending_faces;  // meshes whose morph changed
    std::map<std::uint64_t, SkinVisibility> visibility;
    // The GPU skinning of the figure code; none: nothing is encoded (the figures draw the
    // vertices last written into their ranges).
    std::function<void(SkinState&, const SkinEncodeInputs&)> encoder;
    std::uint64_t encodes = 0;  // frames whose skinning ran

    // Stores the face morph; answers false (nothing changes) when the head is the same and the
    // weights are equal (a NaN counts as a difference).
    bool set_face(std::uint64_t mesh, const FaceMorph& morph);
    void clear_face(std::uint64_t mesh);
    void set_pose(std::uint64_t mesh, const SkinPose& pose);
    void clear_poses(std::uint64_t mesh);
    // Whether the skinning stage has work: pending lists, or a stored pose with bones.
    bool has_work() const;
    // The mesh indices of all stored poses, ascending, each once.
    std::vector<std::uint64_t> posed_meshes() const;
};

// The eight face slots' assignment rules (the records live in the renderer's `FaceSlots`).
struct FaceSlots;
namespace face_slots {
// Gives the mesh a slot (the first it owns, else the first free one; none when all eight are
// owned by others) and fills its record, or frees the mesh's slots when the head asks for no
// slot. Answers the slot, or none.
std::optional<std::uint32_t> assign(FaceSlots& slots, std::uint64_t mesh, const FaceMorph& morph);
// Frees every slot the mesh owns (its record zeroed).
void free(FaceSlots& slots, std::uint64_t mesh);
}  // namespace face_slots

// The reach test of one posed figure: within reach when radius > 0, the distance from the eye
// to the centre minus 1.25 x radius is at most `reach`, and the sphere of 1.25 x radius meets
// the camera frustum or the mirror frustum; the screen size is at least 0.4 x height x the
// projection's vertical scale / max(clip w, 0.1).
SkinVisibility skin_reach(const Mat4& view_proj, const std::array<Vec4, 6>& camera,
                          const std::optional<std::array<Vec4, 6>>& mirror, float reach, Vec3 eye, Vec3 centre,
                          float radius, float height);

}  // namespace ks::render
