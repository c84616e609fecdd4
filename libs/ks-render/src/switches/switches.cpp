// One function-local static per switch: C++ guarantees that its initialiser runs once, that
// other threads wait for it, and that later reads are a guard check and a plain load. Each
// initialiser reads only its own variable.
#include "ks/render/switches/switches.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "ks/assets/archive/gamedata_mount.hpp"
#include "ks/assets/install/gamedata_root.hpp"
#include "ks/game/world/tuning.hpp"
#include "switch_text.hpp"

namespace ks::render {
namespace st = switch_text;

namespace {

bool present(std::string_view name) {
    return st::raw(name).has_value();
}
bool one_turns_on(std::string_view name) {
    return st::exact_word(name, "1");
}

std::optional<float> trimmed_real(std::string_view name) {
    auto value = st::text(name);
    if (!value) return std::nullopt;
    return st::parse_f32(st::trim(*value));
}
std::optional<float> untrimmed_real(std::string_view name) {
    auto value = st::text(name);
    if (!value) return std::nullopt;
    return st::parse_f32(*value);
}
std::optional<std::uint64_t> count(std::string_view name, bool trimmed, std::uint64_t max) {
    auto value = st::text(name);
    if (!value) return std::nullopt;
    return st::parse_unsigned(trimmed ? st::trim(*value) : std::string_view(*value), max);
}
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::optional<std::pair<std::int32_t, std::int32_t>> read_window_at() {
    auto value = st::text("HALVENDOR_WINDOW_AT");
    if (!value) return std::nullopt;
    const auto comma = value->find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = st::parse_i32(st::trim(std::string_view(*value).substr(0, comma)));
    auto y = st::parse_i32(st::trim(std::string_view(*value).substr(comma + 1)));
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

std::optional<float> read_hour() {
    auto h = trimmed_real("HALVENDOR_HOUR");
    if (!h || !std::isfinite(*h)) return std::nullopt;
    return st::day_fraction_of_hours(*h);
}

std::uint32_t read_shadow_side() {
    auto n = count("HALVENDOR_SHADOW_SIDE", true, kU32Max);
    if (!n) return 4096;
    const auto clamped = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*n, 256, 8192));
    return std::bit_ceil(clamped);
}

bool read_hd_models() {
    auto value = st::text("HALVENDOR_HD_MODELS");
    if (!value) return false;
    std::string lower = *value;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "true" || lower == "on" || *value == "1";
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> window_at() {
    static const auto v = read_window_at();
    return v;
}
std::optional<float> hour() {
    static const auto v = read_hour();
    return v;
}
std::optional<float> clock() {
    static const auto v = [] {
        auto c = trimmed_real("HALVENDOR_CLOCK");
        return c && std::isfinite(*c) ? c : std::nullopt;
    }();
    return v;
}
std::optional<std::uint32_t> cloth_bench() {
    static const auto v = []() -> std::optional<std::uint32_t> {
        auto n = count("HALVENDOR_CLOTH_BENCH", true, kU32Max);
        if (!n || *n < 2) return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }();
    return v;
}
std::optional<std::uint64_t> early_submit_bytes() {
    static const auto v = []() -> std::optional<std::uint64_t> {
        constexpr std::uint64_t kMiB = 1048576;
        auto n = count("HALVENDOR_EARLY_SUBMIT_MB", false, std::numeric_limits<std::uint64_t>::max() / kMiB);
        if (!n) return 4 * kMiB;
        if (*n == 0) return std::nullopt;
        return *n * kMiB;
    }();
    return v;
}

#define KS_ONCE_FLAG(getter, expr)  \
    bool getter() {                 \
        static const bool v = expr; \
        return v;                   \
    }
KS_ONCE_FLAG(shadow_zoom, st::on_unless_zero("HALVENDOR_SHADOW_ZOOM"))
KS_ONCE_FLAG(inject_only, present("HALVENDOR_INJECT_ONLY"))
KS_ONCE_FLAG(hidden, [] {
    auto raw = st::raw("HALVENDOR_HIDDEN");
    return raw && !raw->empty() && *raw != "0";
}())
KS_ONCE_FLAG(hardware_cursor, present("HALVENDOR_HARDWARE_CURSOR"))
KS_ONCE_FLAG(software_cursor, present("HALVENDOR_SOFTWARE_CURSOR"))
KS_ONCE_FLAG(window_physical, present("HALVENDOR_WINDOW_PHYSICAL"))
KS_ONCE_FLAG(ground_bc7, st::on_unless_zero("HALVENDOR_GROUND_BC7"))
KS_ONCE_FLAG(mirror_log, one_turns_on("HALVENDOR_MIRROR_LOG"))
KS_ONCE_FLAG(sync_sweep, present("HALVENDOR_SYNC_SWEEP"))
KS_ONCE_FLAG(terrain_late, st::on_unless_zero("HALVENDOR_TERRAIN_LATE"))
KS_ONCE_FLAG(cull_off, st::exact_word("HALVENDOR_CULL", "off"))
KS_ONCE_FLAG(decals_off, st::exact_word("HALVENDOR_DECALS", "off"))
KS_ONCE_FLAG(mirror_scissor, st::on_unless_zero("HALVENDOR_MIRROR_SCISSOR"))
KS_ONCE_FLAG(mirror_occlude, one_turns_on("HALVENDOR_MIRROR_OCCLUDE"))
KS_ONCE_FLAG(tree_shadow, st::on_unless_zero("HALVENDOR_TREE_SHADOW"))
KS_ONCE_FLAG(shadow_floor, st::on_unless_zero("HALVENDOR_SHADOW_FLOOR"))
KS_ONCE_FLAG(decal_order_distance, st::exact_word("HALVENDOR_DECAL_ORDER", "distance"))
KS_ONCE_FLAG(no_veil, present("HALVENDOR_NO_VEIL"))
KS_ONCE_FLAG(gpu_profile, one_turns_on("HALVENDOR_GPU_PROFILE"))
KS_ONCE_FLAG(cutout_edge, st::on_unless_zero("HALVENDOR_CUTOUT_EDGE"))
KS_ONCE_FLAG(godrays, st::on_unless_zero("HALVENDOR_GODRAYS"))
KS_ONCE_FLAG(bounce, st::on_unless_zero("HALVENDOR_BOUNCE"))
KS_ONCE_FLAG(layer_spans, present("HALVENDOR_LAYER_SPANS"))
KS_ONCE_FLAG(work_pose, [] {
    auto value = st::text("HALVENDOR_WORK_POSE");
    if (!value) return true;
    const auto t = st::trim(*value);
    return !(t == "0" || t == "false" || t == "off");
}())
#undef KS_ONCE_FLAG

namespace {
std::uint8_t mode_switch(const char* name) {
    auto value = st::text(name);
    if (!value) return 2;
    auto n = st::parse_unsigned(st::trim(*value), 255);
    return n ? static_cast<std::uint8_t>(*n) : 2;
}
std::atomic<bool> g_bloom{false}, g_ao{false}, g_mip_skip{false};
std::atomic<std::uint8_t> g_fade_level{3};
std::atomic<bool> g_doubled_fade{false};
}  // namespace

std::uint8_t rain_mode() {
    static const std::uint8_t v = mode_switch("HALVENDOR_RAIN");
    return v;
}
std::uint8_t clouds_mode() {
    static const std::uint8_t v = mode_switch("HALVENDOR_CLOUDS");
    return v;
}
void set_bloom_enabled(bool on) {
    g_bloom = on;
}
bool bloom_enabled() {
    return g_bloom;
}
void set_fade_distance_level(std::uint8_t level) {
    g_fade_level = std::min<std::uint8_t>(level, 3);
}
std::uint8_t fade_distance_level() {
    return g_fade_level;
}
void set_doubled_fade_distance(bool on) {
    g_doubled_fade = on;
}
bool doubled_fade_distance() {
    return g_doubled_fade;
}
void set_ao_enabled(bool on) {
    g_ao = on;
}
bool ao_enabled() {
    return g_ao;
}
void set_mip_skip_enabled(bool on) {
    g_mip_skip = on;
}
bool mip_skip_enabled() {
    return g_mip_skip;
}

float clouds_debug() {
    static const float v = trimmed_real("HALVENDOR_CLOUDS_DEBUG").value_or(0.0f);
    return v;
}
float night_emission() {
    static const float v = [] {
        if (auto x = trimmed_real("HALVENDOR_NIGHT_EMISSION")) return *x;
        return game::tuning::value(game::tuning::light::night_emission);
    }();
    return v;
}
float hd_radius() {
    static const float v = [] {
        auto x = trimmed_real("HALVENDOR_HD_RADIUS");
        if (x && std::isfinite(*x) && !(*x < 0)) return *x;
        return std::numeric_limits<float>::infinity();
    }();
    return v;
}
float water_debug() {
    static const float v = untrimmed_real("HALVENDOR_WATER_DEBUG").value_or(0.0f);
    return v;
}
float mirror_guard() {
    static const float v = [] {
        auto x = untrimmed_real("HALVENDOR_MIRROR_GUARD");
        if (!x || std::isnan(*x)) return 1.15f;
        return std::clamp(*x, 1.0f, 2.0f);
    }();
    return v;
}
std::uint64_t collapse_clones() {
    static const std::uint64_t v =
        count("HALVENDOR_COLLAPSE_CLONES", true, std::numeric_limits<std::uint64_t>::max()).value_or(0);
    return v;
}
std::uint32_t shadow_side() {
    static const std::uint32_t v = read_shadow_side();
    return v;
}
std::uint32_t ground_taps() {
    static const std::uint32_t v = [] {
        auto n = count("HALVENDOR_GROUND_TAPS", true, kU32Max);
        if (!n) return 16u;
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*n, 1, 16));
    }();
    return v;
}
std::uint32_t mirror_scale() {
    static const std::uint32_t v = [] {
        auto n = count("HALVENDOR_MIRROR_SCALE", false, kU32Max);
        if (!n) return 1u;
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*n, 1, 4));
    }();
    return v;
}

LockedHdAssetState hd_asset_state() {
    static std::mutex mutex;
    static HdAssetState state = [] {
        HdAssetState s;
        s.gamedata_root = gamedata::root();
        s.mounts = mounts::current();
        s.hd_models = read_hd_models();
        return s;
    }();
    return LockedHdAssetState{std::unique_lock(mutex), state};
}

}  // namespace ks::render
