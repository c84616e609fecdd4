// Settings pushed into the window configuration and the render switches.
#include <gtest/gtest.h>

#include "ks/render/switches/runner.hpp"
#include "ks/testsupport/bytes.hpp"
#include "render_switches.hpp"
#include "settings_apply.hpp"
#include "switches.hpp"

using halvendor::GraphicsSettings;
using halvendor::Settings;
namespace render = halvendor::render;

TEST(SettingsApply, WindowModeAndResolution) {
    halvendor::apply_window(
        Settings::parse("Graphic.WindowMode = 7\nGraphic.ScreenResolution = 6\nGraphic.VSync = 0"));
    EXPECT_EQ(render::window_start(), (render::WindowStart{2, 3840, 2160, false}));
    EXPECT_EQ(ks::render::wind::display_settings(), (ks::render::wind::DisplaySettings{3840, 2160, 2, 0}));
    halvendor::apply_window(Settings::parse("Graphic.ScreenResolution = 9"));
    EXPECT_EQ(render::window_start(), (render::WindowStart{1, 1920, 1080, true}));
}

TEST(SettingsApply, GraphicsDefaultsAndDerivedValues) {
    auto d = GraphicsSettings::from(Settings{});
    EXPECT_EQ(d.reflections, 2);
    EXPECT_EQ(d.anisotropy, 4);
    EXPECT_EQ(d.adorn_mode, 3u);
    EXPECT_FALSE(d.classic_lighting || d.low_textures || d.post_aa);
    auto g = GraphicsSettings::from(Settings::parse(
        "Graphic.Reflections = 2\nGraphic.ClassicWater = 1\nGraphic.Anisotropy = -5\nGraphic.NormalMaps = 4\n"
        "Graphic.Sharpness = 7\nGraphic.PostAA = 2\nGraphic.AdornMode = -1\nGraphic.LightingLevel = 0"));
    EXPECT_EQ(g.reflections, 0);
    EXPECT_EQ(g.anisotropy, 1);
    EXPECT_EQ(g.normal_maps, 0);
    EXPECT_EQ(g.sharpness, 2);
    EXPECT_FALSE(g.post_aa);
    EXPECT_EQ(g.adorn_mode, 0u);
    g.apply();
    EXPECT_EQ(render::switches().classic_look.load(), 0x80 | 1 | 4);
    EXPECT_TRUE(render::switches().no_reflections.load());
    EXPECT_TRUE(render::switches().plain_lighting.load());
}

TEST(SettingsApply, LightingSwitchLeavesTheModeAlone) {
    auto modern = GraphicsSettings::from(Settings::parse("Graphic.LightingLevel = 2"));
    auto old = GraphicsSettings::from(Settings::parse("Graphic.LightingLevel = 0"));
    halvendor::switches::reload_from_environment();
    old.apply();
    EXPECT_EQ(render::switches().lighting_mode.load(), static_cast<std::uint8_t>(render::LightingMode::Old));
    {
        ks::testsupport::ScopedEnv env("HALVENDOR_LIGHTING", "old");
        halvendor::switches::reload_from_environment();
        modern.apply();
        EXPECT_EQ(render::switches().lighting_mode.load(),
                  static_cast<std::uint8_t>(render::LightingMode::Old));
    }
    halvendor::switches::reload_from_environment();
    modern.apply();
    EXPECT_EQ(render::switches().lighting_mode.load(),
              static_cast<std::uint8_t>(render::LightingMode::Modern));
}

TEST(SettingsApply, NormalMapOverrideAndGround) {
    render::set_normal_map_level_override(3);
    GraphicsSettings::from(Settings::parse("Graphic.NormalMaps = 1")).apply();
    EXPECT_EQ(render::switches().normal_map_level.load(), 3);
    render::set_normal_map_level_override(255);
    GraphicsSettings::from(Settings::parse("Graphic.NormalMaps = 1")).apply();
    EXPECT_EQ(render::switches().normal_map_level.load(), 1);

    EXPECT_EQ(halvendor::ground_text(Settings{}), "engine triplanar");
    EXPECT_EQ(
        halvendor::ground_text(Settings::parse("Graphic.GroundMipBias = 2\nGraphic.GroundTriplanar = 0")),
        "sharp planar");
    halvendor::apply_ground(Settings::parse("Graphic.GroundMipBias = 1\nGraphic.GroundTriplanar = 0"));
    EXPECT_TRUE(render::switches().ground_sharp_mip_bias.load());
    EXPECT_FALSE(render::switches().ground_triplanar.load());
    EXPECT_EQ(render::parse_ground_options("STOCK;slope"), std::make_pair(false, true));
    EXPECT_EQ(halvendor::hdr_mode(Settings::parse("Graphic.Hdr = 5")), 1);
    EXPECT_EQ(halvendor::hdr_mode(Settings::parse("Graphic.Hdr = 2")), 2);
    EXPECT_EQ(halvendor::hdr_mode(Settings::parse("Graphic.Hdr = 0")), 0);
    halvendor::apply_hdr(Settings::parse("Graphic.Hdr = 2"));
    EXPECT_EQ(ks::render::hdr_mode(), ks::render::HdrMode::On);
    halvendor::apply_hdr(Settings::parse("Graphic.Hdr = 0"));
    EXPECT_EQ(ks::render::hdr_mode(), ks::render::HdrMode::Off);
}
