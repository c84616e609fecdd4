// The renderer's inputs from outside the scene: the fog-of-war overlay kept for the fog veil, and
// the ambient particle count the prepare stage publishes.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/scene.hpp"

namespace ks::render {
namespace {

TEST(AmbientParticles, TheModeByteAsThePrepareStageReadsIt) {
    const std::pair<std::uint8_t, std::uint8_t> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}};
    for (const auto& [stored, read] : rows) {
        set_ambient_particle_mode(stored);
        EXPECT_EQ(ambient_particle_mode(), read) << int(stored);
    }
    set_ambient_particle_mode(0);
}

TEST(FogVeilOverlay, TakesEachNewOverlayOnce) {
    FogVeilOverlay veil;
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    fog_veil::set_overlay(veil, {a, b, 7});
    fog_veil::set_overlay(veil, {a, b, 7});
    EXPECT_EQ(veil.changes, 1u);
    EXPECT_EQ(veil.overlay.viewer, 7);
    EXPECT_EQ(a.use_count(), 2);  // the veil holds its own reference
    fog_veil::set_overlay(veil, {});
    EXPECT_EQ(veil.changes, 2u);
    EXPECT_EQ(a.use_count(), 1);
}

TEST_F(GpuTest, TheOverlayReachesTheVeilAndPrepareResetsTheAmbientDraws) {
    const Scene scene = testsupport::stand_in_world();
    auto r = Renderer::create(g(), scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    auto handle = std::make_shared<int>(3);
    (*r)->set_overlay_handles({handle, nullptr, 2});
    EXPECT_EQ((*r)->fog_veil_overlay.overlay.first, handle);
    EXPECT_EQ((*r)->fog_veil_overlay.overlay.viewer, 2);
    add_ambient_draw();
    set_ambient_particle_mode(2);
    auto frame = (*r)->capture(g().device, g().queue, scene, 64, 36, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(ambient_counts(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ((*r)->ambient_state.updates, 1u);
    set_ambient_particle_mode(0);
}

}  // namespace
}  // namespace ks::render
