// Two per-frame inputs of the renderer that come from outside the scene: the fog-of-war overlay
// the program hands over each frame (`WindowApp::overlay_handles`), kept for the fog veil, and the
// ambient particles the prepare stage updates, whose count is published process-wide.
//
// The fog veil and the particle system have no bodies of their own yet: the veil keeps the latest
// overlay for when it draws, and the particle system answers no particles. The process-wide
// values are atomics and may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "ks/render/math/math.hpp"

namespace ks::render {

struct Scene;

// The fog-of-war source: two shared handles (either may be empty) and the viewer's id; two empty
// handles and 0 when there is no overlay.
struct OverlayHandles {
    std::shared_ptr<const void> first;
    std::shared_ptr<const void> second;
    std::uint16_t viewer = 0;
    friend bool operator==(const OverlayHandles&, const OverlayHandles&) = default;
};

// The fog veil's side of the overlay: what its next frame uses, and how often it was replaced.
struct FogVeilOverlay {
    OverlayHandles overlay;
    std::uint64_t changes = 0;
};

namespace fog_veil {
// Takes a new reference to each handle; the veil uses them from its next frame on.
void set_overlay(FogVeilOverlay& veil, const OverlayHandles& overlay);
}  // namespace fog_veil

// The ambient particle system of a renderer.
struct AmbientParticles {
    std::uint64_t updates = 0;
};

namespace ambient {
// Updates the particles for a frame seen from `eye` at `clock` seconds in mode 0 (none), 1 or 2;
// answers the frame's particle count, the instance count of the ambient particle draw.
std::uint32_t update(AmbientParticles& particles, const Scene& scene, Vec3 eye, double clock, std::uint8_t mode);
}  // namespace ambient

// The ambient particle mode byte set from the settings: 1 and 2 select those modes, anything
// else none. `ambient_particle_mode` answers the mode as the prepare stage uses it (0, 1 or 2).
void set_ambient_particle_mode(std::uint8_t mode);
std::uint8_t ambient_particle_mode();
// (particle count, ambient draws) of the last frame: the prepare stage stores the count and
// sets the draws to 0; each ambient particle draw of the main pass adds 1.
std::pair<std::uint32_t, std::uint32_t> ambient_counts();
void store_ambient_count(std::uint32_t count);
void add_ambient_draw();

}  // namespace ks::render
