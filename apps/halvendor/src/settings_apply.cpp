// Settings to switches. The defaults used when a key is not stored are the options' defaults
// for these rows (Graphic.Reflections 2, Anisotropy 3, TextureLevel 2, LightingLevel 1,
// ShadowLevel 2, WindowMode 1, VSync 1, Hdr 1, the rest 0; AdornMode 3).
#include "settings_apply.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ks/render/switches/runner.hpp"
#include "render_switches.hpp"
#include "switches.hpp"

namespace halvendor {
namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kResolutions[] = {
    {1920, 1080}, {1920, 1200}, {2560, 1080}, {2560, 1440}, {2560, 1600}, {3440, 1440}, {3840, 2160},
};

std::int32_t graphic(const Settings& s, std::string_view key, std::int32_t fallback) {
    return s.get_int("Graphic", key, fallback);
}

std::uint8_t level3(std::int32_t v) {
    return v <= 0 ? 0 : v == 1 ? 1 : 2;
}

}  // namespace

GraphicsSettings GraphicsSettings::from(const Settings& s) {
    GraphicsSettings g;
    g.classic_water = graphic(s, "ClassicWater", 0) != 0;
    g.classic_sky = graphic(s, "ClassicSky", 0) != 0;
    std::int32_t reflections = graphic(s, "Reflections", 2);
    g.reflections = (g.classic_water || reflections <= 0) ? 0 : reflections == 1 ? 1 : 2;
    g.low_textures = graphic(s, "TextureLevel", 2) <= 0;
    g.classic_lighting = graphic(s, "LightingLevel", 1) <= 0;
    g.shadows = level3(graphic(s, "ShadowLevel", 2));
    std::int32_t aniso = graphic(s, "Anisotropy", 3);
    g.anisotropy = aniso < 2 ? 1 : aniso == 2 ? 2 : aniso == 3 ? 4 : 8;
    g.adorn_mode = static_cast<std::uint32_t>(std::clamp(graphic(s, "AdornMode", 3), 0, 3));
    g.foliage_backlight = graphic(s, "FoliageBacklight", 0) != 0;
    g.object_snow_detail = graphic(s, "ObjectSnowDetail", 0) != 0;
    g.post_aa = graphic(s, "PostAA", 0) == 1;
    std::int32_t sharp = graphic(s, "Sharpness", 0);
    g.sharpness = sharp == 1 ? 1 : sharp > 1 ? 2 : 0;
    g.ao = graphic(s, "Ao", 0) != 0;
    g.bloom = graphic(s, "Bloom", 0) != 0;
    std::int32_t normal = graphic(s, "NormalMaps", 0);
    g.normal_maps = (normal >= 0 && normal <= 3) ? static_cast<std::uint8_t>(normal) : 0;
    return g;
}

void GraphicsSettings::apply() const {
    auto& r = render::switches();
    r.classic_look.store(static_cast<std::uint8_t>(0x80 | (classic_water ? 1 : 0) | (classic_sky ? 2 : 0) |
                                                   (classic_lighting ? 4 : 0)));
    if (!switches::env_raw("HALVENDOR_LIGHTING"))
        r.lighting_mode.store(static_cast<std::uint8_t>(classic_lighting ? render::LightingMode::Old
                                                                         : render::LightingMode::Modern));
    r.plain_lighting.store(classic_lighting);
    r.shadow_level.store(shadows);
    r.no_reflections.store(reflections == 0);
    r.low_reflections.store(reflections == 1);
    r.low_textures.store(low_textures);
    r.anisotropy.store(anisotropy);
    r.post_aa.store(post_aa);
    r.sharpening.store(sharpness);
    r.foliage_backlight.store(foliage_backlight);
    r.object_snow_detail.store(object_snow_detail);
    r.adornment_mode.store(static_cast<std::uint8_t>(std::min<std::uint32_t>(adorn_mode, 3)));
    r.normal_map_level.store(render::normal_map_level_override().value_or(normal_maps));
    r.ambient_occlusion.store(ao);
    r.bloom.store(bloom);
}

std::pair<std::uint32_t, std::uint32_t> screen_resolution(const Settings& s) {
    std::int32_t index = graphic(s, "ScreenResolution", 0);
    if (index < 1 || index > 6) index = 0;
    return kResolutions[index];
}

void apply_window(const Settings& s) {
    std::int32_t mode = graphic(s, "WindowMode", 1);
    auto [w, h] = screen_resolution(s);
    const render::WindowStart start{static_cast<std::uint8_t>(mode == 0   ? 0
                                                              : mode == 1 ? 1
                                                                          : 2),
                                    w, h, graphic(s, "VSync", 1) != 0};
    render::set_window_start(start);
    // The window runner applies the same display settings to its window and present mode.
    ks::render::wind::set_display_settings(
        {start.width, start.height, start.mode, static_cast<std::uint8_t>(start.vsync ? 1 : 0)});
}

void apply_hdr(const Settings& s) {
    ks::render::set_hdr_mode(hdr_mode(s));
}

std::string ground_text(const Settings& s) {
    return fmt::format("{} {}", graphic(s, "GroundMipBias", 0) == 0 ? "engine" : "sharp",
                       graphic(s, "GroundTriplanar", 1) != 0 ? "triplanar" : "planar");
}

void apply_ground(const Settings& s) {
    auto [sharp, triplanar] = render::parse_ground_options(ground_text(s));
    render::switches().ground_sharp_mip_bias.store(sharp);
    render::switches().ground_triplanar.store(triplanar);
}

std::uint8_t hdr_mode(const Settings& s) {
    std::int32_t v = graphic(s, "Hdr", 1);
    return v == 0 ? 0 : v == 2 ? 2 : 1;
}

}  // namespace halvendor
