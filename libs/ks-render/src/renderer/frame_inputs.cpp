// The fog veil's overlay hand-over and the ambient particle count (see frame_inputs.hpp).
#include "ks/render/renderer/frame_inputs.hpp"

#include <atomic>

namespace ks::render {

namespace {
std::atomic<std::uint8_t> g_ambient_mode{0};
std::atomic<std::uint32_t> g_ambient_count{0};
std::atomic<std::uint32_t> g_ambient_draws{0};
}  // namespace

void fog_veil::set_overlay(FogVeilOverlay& veil, const OverlayHandles& overlay) {
    if (veil.overlay == overlay) return;
    veil.overlay = overlay;
    ++veil.changes;
}

std::uint32_t ambient::update(AmbientParticles& particles, const Scene&, Vec3, double, std::uint8_t mode) {
    ++particles.updates;
    // The particle system spawns nothing yet in any mode: the draw gets no instances.
    (void)mode;
    return 0;
}

void set_ambient_particle_mode(std::uint8_t mode) {
    g_ambient_mode.store(mode, std::memory_order_relaxed);
}
std::uint8_t ambient_particle_mode() {
    const std::uint8_t m = g_ambient_mode.load(std::memory_order_relaxed);
    return m == 1 || m == 2 ? m : 0;
}
std::pair<std::uint32_t, std::uint32_t> ambient_counts() {
    return {g_ambient_count.load(std::memory_order_relaxed), g_ambient_draws.load(std::memory_order_relaxed)};
}
void store_ambient_count(std::uint32_t count) {
    g_ambient_count.store(count, std::memory_order_relaxed);
    g_ambient_draws.store(0, std::memory_order_relaxed);
}
void add_ambient_draw() {
    g_ambient_draws.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ks::render
