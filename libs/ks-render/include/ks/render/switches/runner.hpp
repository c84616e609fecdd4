// The window runner's process-wide switches and run-time values, shared by the runner, the
// renderer's frame preparation, the program and the scenario driver.
//
// Environment switches read at every call (`wind::hud_freeze`, `wind::upload_slice_ms`,
// `render::hdr_mode`) read the switch table each time; the others are once-read render switches
// (switches.hpp). The run-time values are set by the program and the scenario driver:
// single bytes are atomics, records sit behind their own locks, and the whole-uploads value
// belongs to each thread. Everything here may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ks/render/math/math.hpp"

namespace ks::render {

namespace wind {

// Late poses: true unless HALVENDOR_LATE_POSES is exactly "0" when `wind::run` starts
// (`init_late_poses`); the stress pass may set it.
void init_late_poses();
bool late_poses();
void set_late_poses(bool on);

// HALVENDOR_HUD_FREEZE at every call: false only for exactly "0".
bool hud_freeze();

// Hands the window to the user: raises the handed-over flag (never cleared) and the one-shot
// hand-over notice that the redraw takes.
void hand_over();
bool handed_over();
bool take_hand_over_notice();
// HALVENDOR_INJECT_ONLY is present and the run is not handed over.
bool injection_only();

// The display settings the program asks for (12 bytes).
struct DisplaySettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t window_mode = 0;  // 0, 1 or 2
    std::uint8_t vsync = 2;        // 0 off, 1 on, 2 unset
    friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};
// Stored unless HALVENDOR_WINDOW_PHYSICAL is present or injection-only input applies.
void set_display_settings(const DisplaySettings& settings);
DisplaySettings display_settings();

// HALVENDOR_UPLOAD_SLICE_MS at every call, as written (untrimmed); 60.0 when unset or unreadable.
double upload_slice_ms();
// One upload slice's budget (bytes, ms): (0, infinity) while this thread's whole-uploads value is
// set; else HALVENDOR_UPLOAD_SLICE_MB MiB (96 when absent or unparsable) and `default_ms`. At
// boot an absent MiB switch gives 256 MiB and an absent HALVENDOR_UPLOAD_SLICE_MS 200 ms.
std::pair<std::uint64_t, double> upload_slice_budget(bool boot, double default_ms);

// The calling thread's whole-uploads value (0 off): uploads are not cut into slices while set.
std::uint32_t whole_uploads();
void set_whole_uploads(std::uint32_t value);

// Sets the warm-forget request; answers whether it was already set. `take_forget_warm` is the
// frame preparation's side: it answers the request and clears it.
bool request_forget_warm();
bool take_forget_warm();

}  // namespace wind

namespace cursor {
// True when HALVENDOR_HARDWARE_CURSOR is present; else false while injection-only input
// applies; else true unless HALVENDOR_SOFTWARE_CURSOR is present.
bool hardware_cursor_enabled();
}  // namespace cursor

namespace camera {
// The scenario's camera override: eye and target; the answer has up (0, 1, 0), a 55-degree
// vertical field of view, near 0.4 and far 30000.
void set_view_override(bool present, Vec3 eye, Vec3 target);
std::optional<Camera> view_override();
}  // namespace camera

// HDR output setting: 0 off, 1 auto, 2 on; 255 unset.
enum class HdrMode : std::uint8_t { Off = 0, Auto = 1, On = 2, Unset = 255 };
// "off", "auto" or "on", trimmed, any ASCII case; anything else Unset.
HdrMode parse_hdr_mode(std::string_view text);
// The word in HALVENDOR_HDR when it holds one (read at every call), else the stored setting,
// else auto.
HdrMode hdr_mode();
void set_hdr_mode(std::uint8_t mode);

// The run-time hour: `set_hour` stores the day fraction of the hours (none clears it);
// `set_hours_off` switches the whole hour off. `effective_hour`: none while hours are off, else
// the stored hour, else `render::hour` (HALVENDOR_HOUR).
void set_hour(std::optional<float> hours);
void set_hours_off(bool off);
std::optional<float> effective_hour();

namespace snapshot {
// Whether a save snapshot picture has been made since the process started.
bool taken();
void set_taken();
}  // namespace snapshot

}  // namespace ks::render
