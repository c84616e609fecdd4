// Start-up settings applied: the window's mode and synchronisation, the graphics rows as the
// renderer's process-wide switches, and the ground look. Called on the event-loop thread at
// start and whenever the options change.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "settings_store.hpp"

namespace halvendor {

// The values of the Graphic section that the renderer switches take.
struct GraphicsSettings {
    bool classic_water = false;
    bool classic_sky = false;
    bool classic_lighting = false;  // the lighting level is 0
    std::uint8_t shadows = 2;       // 0..2
    std::uint8_t reflections = 2;   // 0 none, 1 low, 2 full
    bool low_textures = false;
    std::uint16_t anisotropy = 4;  // 1, 2, 4 or 8
    bool post_aa = false;
    std::uint8_t sharpness = 0;  // 0..2
    bool foliage_backlight = false;
    bool object_snow_detail = false;
    std::uint32_t adorn_mode = 3;  // 0..3
    std::uint8_t normal_maps = 0;  // 0..3
    bool ao = false;
    bool bloom = false;

    // Reads the Graphic keys (stored values, else the options' defaults).
    static GraphicsSettings from(const Settings& settings);
    void apply() const;
};

// The screen resolution of Graphic.ScreenResolution (index 0..6; others read as 0).
std::pair<std::uint32_t, std::uint32_t> screen_resolution(const Settings& settings);

void apply_window(const Settings& settings);
// The ground text ("engine triplanar", ...) and its switches.
std::string ground_text(const Settings& settings);
void apply_ground(const Settings& settings);
// Graphic.Hdr mapped 0 -> 0, 2 -> 2, else 1.
std::uint8_t hdr_mode(const Settings& settings);
// Stores the HDR setting (`hdr_mode`) for the window runner's surface choice.
void apply_hdr(const Settings& settings);

}  // namespace halvendor
