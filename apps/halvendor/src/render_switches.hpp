// The renderer's process-wide switches that start-up sets from the settings, and the window's
// start configuration. Until the renderer exists they are plain values here; each is written
// whole (atomics), on the event-loop thread, and may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace halvendor::render {

enum class LightingMode : std::uint8_t { Old = 0, Modern = 1 };

struct Switches {
    std::atomic<std::uint8_t> classic_look{0};  // water 1, sky 2, light 4; 0x80 marks it as set
    std::atomic<std::uint8_t> lighting_mode{static_cast<std::uint8_t>(LightingMode::Modern)};
    std::atomic<bool> plain_lighting{false};
    std::atomic<std::uint8_t> shadow_level{2};
    std::atomic<bool> no_reflections{false};
    std::atomic<bool> low_reflections{false};
    std::atomic<bool> low_textures{false};
    std::atomic<std::uint16_t> anisotropy{4};
    std::atomic<bool> post_aa{false};
    std::atomic<std::uint8_t> sharpening{0};
    std::atomic<bool> foliage_backlight{false};
    std::atomic<bool> object_snow_detail{false};
    std::atomic<std::uint8_t> adornment_mode{3};
    std::atomic<std::uint8_t> normal_map_level{0};
    std::atomic<bool> ambient_occlusion{false};
    std::atomic<bool> bloom{false};
    std::atomic<bool> ground_sharp_mip_bias{false};
    std::atomic<bool> ground_triplanar{true};
    std::atomic<std::uint8_t> hdr_mode{1};
};
Switches& switches();

// A scenario's normal-map level override; 255 clears it.
void set_normal_map_level_override(std::uint8_t level);
std::optional<std::uint8_t> normal_map_level_override();

// The window runner's start configuration.
struct WindowStart {
    std::uint8_t mode = 1;  // 0, 1 or 2
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    bool vsync = true;
    friend bool operator==(const WindowStart&, const WindowStart&) = default;
};
void set_window_start(const WindowStart& start);
std::optional<WindowStart> window_start();

// Reads ground words ("engine"/"stock"/"sharp", "planar"/"flat"/"off"/"triplanar"/"slope"/"on",
// split at spaces, commas and semicolons, any letter case): (sharp mip bias, triplanar).
std::pair<bool, bool> parse_ground_options(std::string_view text);

}  // namespace halvendor::render
