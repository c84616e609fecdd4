// The renderer's environment switches that are read once per process, and the HD asset state.
//
// Each getter reads its own variable from the process's switch table (ks::switches) on its
// first call from any thread, parses it and keeps the value for the rest of the process: a
// later change of the variable is not seen. A scenario run publishes its switches before the
// first read. The warm path is one check of a function-local static and a plain read, so the
// getters may sit in per-frame and per-node loops; they never allocate once warm.
//
// Readings: a text read treats a variable that is not valid UTF-8 as unset; a presence read
// only asks whether the variable exists (an empty value counts). Numbers are decimal digits with
// an optional leading "+" ("-" only for the window position); reals are decimal floating-point
// text with an optional sign and exponent, "inf", "infinity" and "nan" in any case. An invalid
// value gives the default; nothing is ever reported.
//
// Runner switches and run-time values (the hour override, the display settings, ...) are in
// runner.hpp; the lighting switch is lighting's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace ks::render {

// HALVENDOR_WINDOW_AT "x,y": split at the first comma, each side trimmed and read as i32.
std::optional<std::pair<std::int32_t, std::int32_t>> window_at();
// HALVENDOR_HOUR: the hour as a day fraction in [0, 1) (18 and -6 give 0.75); none when not a
// finite number. The switch value alone; the run-time override is `effective_hour`.
std::optional<float> hour();
// HALVENDOR_CLOCK: a fixed effect clock in seconds (any finite value).
std::optional<float> clock();
// HALVENDOR_CLOTH_BENCH: cloth solver repeats per frame, kept only when 2 or more.
std::optional<std::uint32_t> cloth_bench();
// HALVENDOR_EARLY_SUBMIT_MB (untrimmed): the early-submit budget in bytes; "0" gives none;
// unset or invalid 4 MiB.
std::optional<std::uint64_t> early_submit_bytes();
bool shadow_zoom();           // HALVENDOR_SHADOW_ZOOM, on unless "0"
bool inject_only();           // HALVENDOR_INJECT_ONLY, present
bool hidden();                // HALVENDOR_HIDDEN, present, non-empty and not "0"
bool hardware_cursor();       // HALVENDOR_HARDWARE_CURSOR, present
bool software_cursor();       // HALVENDOR_SOFTWARE_CURSOR, present
bool window_physical();       // HALVENDOR_WINDOW_PHYSICAL, present
bool ground_bc7();            // HALVENDOR_GROUND_BC7, on unless "0"
bool mirror_log();            // HALVENDOR_MIRROR_LOG, "1"
bool sync_sweep();            // HALVENDOR_SYNC_SWEEP, present
bool terrain_late();          // HALVENDOR_TERRAIN_LATE, on unless "0"
bool cull_off();              // HALVENDOR_CULL, exactly "off"
bool decals_off();            // HALVENDOR_DECALS, exactly "off"
bool mirror_scissor();        // HALVENDOR_MIRROR_SCISSOR, on unless "0"
bool mirror_occlude();        // HALVENDOR_MIRROR_OCCLUDE, "1"
bool tree_shadow();           // HALVENDOR_TREE_SHADOW, on unless "0"
bool shadow_floor();          // HALVENDOR_SHADOW_FLOOR, on unless "0"
bool decal_order_distance();  // HALVENDOR_DECAL_ORDER, exactly "distance"
bool no_veil();               // HALVENDOR_NO_VEIL, present
bool gpu_profile();           // HALVENDOR_GPU_PROFILE, "1"
bool cutout_edge();           // HALVENDOR_CUTOUT_EDGE, on unless "0"
bool godrays();               // HALVENDOR_GODRAYS, on unless "0"
bool bounce();                // HALVENDOR_BOUNCE, on unless "0"
bool layer_spans();           // HALVENDOR_LAYER_SPANS, present
bool work_pose();             // HALVENDOR_WORK_POSE (trimmed), off for "0", "false", "off"
float clouds_debug();         // HALVENDOR_CLOUDS_DEBUG (trimmed), any f32, default 0
// HALVENDOR_NIGHT_EMISSION (trimmed), any f32; unset or invalid: the tuning value
// night_emission at the moment of the first read.
float night_emission();
// HALVENDOR_HD_RADIUS (trimmed): finite and not negative, else +infinity.
float hd_radius();
float water_debug();  // HALVENDOR_WATER_DEBUG (untrimmed), any f32, default 0
// HALVENDOR_MIRROR_GUARD (untrimmed): clamped to [1, 2]; invalid or NaN gives 1.15 (a NaN
// guard would make a 1 x 1 reflection target and a NaN projection).
float mirror_guard();
// HALVENDOR_COLLAPSE_CLONES (trimmed): u64, invalid 0.
std::uint64_t collapse_clones();
// HALVENDOR_SHADOW_SIDE (trimmed): u32 clamped to [256, 8192], rounded up to a power of two;
// invalid 4096.
std::uint32_t shadow_side();
// HALVENDOR_GROUND_TAPS (trimmed): 0 gives 1, above 16 gives 16; invalid 16.
std::uint32_t ground_taps();
// HALVENDOR_MIRROR_SCALE (untrimmed): 0 gives 1, above 4 gives 4; invalid 1.
std::uint32_t mirror_scale();

// HALVENDOR_RAIN and HALVENDOR_CLOUDS (trimmed): the rain and clouds switches as whole numbers
// 0..255; 2 when absent, empty or not a number.
std::uint8_t rain_mode();
std::uint8_t clouds_mode();

// The graphics switches the settings set at run time (off at start); the renderer reads the
// bloom switch at construction, the ambient-occlusion switch once a frame, the mip-skip switch
// for its world sampler. Lock-free; any thread.
void set_bloom_enabled(bool on);
bool bloom_enabled();
// The object fade distance level 0..3 (3 at start; above 3 is stored as 3), and the switch
// under which the node distance fade runs at 1.5 x near and 2 x far.
void set_fade_distance_level(std::uint8_t level);
std::uint8_t fade_distance_level();
void set_doubled_fade_distance(bool on);
bool doubled_fade_distance();
void set_ao_enabled(bool on);
bool ao_enabled();
void set_mip_skip_enabled(bool on);
bool mip_skip_enabled();

// The process-wide state of HD asset look-ups, built on first use. The texture streamer owns
// every later use: its setters change the two flags and empty both caches when a flag changes.
struct HdAssetState {
    std::optional<std::string> first_entry;
    std::optional<std::filesystem::path> gamedata_root;  // gamedata::root() at creation
    std::optional<std::string> second_entry;
    std::unordered_map<std::string, std::optional<std::filesystem::path>> model_cache;
    std::unordered_map<std::string, std::optional<std::filesystem::path>> texture_cache;
    std::uint64_t mounts = 0;  // mounts::current() at creation
    bool hd_models = false;    // HALVENDOR_HD_MODELS: "true"/"on" in any case, or "1"
    bool hd_extreme = false;
};

// The state under its lock; hold the lock only briefly.
struct LockedHdAssetState {
    std::unique_lock<std::mutex> lock;
    HdAssetState& state;
};
LockedHdAssetState hd_asset_state();

}  // namespace ks::render
