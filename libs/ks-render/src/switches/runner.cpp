// The runner's values: atomics for the bytes, a mutex per record, a thread_local for the
// whole-uploads value. The hour override is a float whose NaN means none, so a read is one load.
#include "ks/render/switches/runner.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "ks/render/switches/switches.hpp"
#include "switch_text.hpp"

namespace ks::render {
namespace st = switch_text;

namespace {
std::atomic<bool> g_late_poses{true};
std::atomic<bool> g_handed_over{false};
std::atomic<bool> g_hand_over_notice{false};
std::atomic<bool> g_forget_warm{false};
std::atomic<bool> g_snapshot_taken{false};
std::atomic<bool> g_hours_off{false};
std::atomic<float> g_hour_override{std::numeric_limits<float>::quiet_NaN()};
thread_local std::uint32_t t_whole_uploads = 0;

std::mutex g_display_mutex;
wind::DisplaySettings g_display;

std::mutex g_view_mutex;
std::optional<std::pair<Vec3, Vec3>> g_view;

std::mutex g_hdr_mutex;
HdrMode g_hdr = HdrMode::Unset;
}  // namespace

namespace wind {

void init_late_poses() {
    g_late_poses = st::on_unless_zero("HALVENDOR_LATE_POSES");
}
bool late_poses() {
    return g_late_poses;
}
void set_late_poses(bool on) {
    g_late_poses = on;
}

bool hud_freeze() {
    return st::on_unless_zero("HALVENDOR_HUD_FREEZE");
}

void hand_over() {
    g_handed_over = true;
    g_hand_over_notice = true;
}
bool handed_over() {
    return g_handed_over;
}
bool take_hand_over_notice() {
    return g_hand_over_notice.exchange(false);
}
bool injection_only() {
    return render::inject_only() && !handed_over();
}

void set_display_settings(const DisplaySettings& settings) {
    if (render::window_physical() || injection_only()) return;
    std::lock_guard lock(g_display_mutex);
    g_display = settings;
}
DisplaySettings display_settings() {
    std::lock_guard lock(g_display_mutex);
    return g_display;
}

double upload_slice_ms() {
    auto value = st::text("HALVENDOR_UPLOAD_SLICE_MS");
    if (!value) return 60.0;
    return st::parse_f64(*value).value_or(60.0);
}

std::pair<std::uint64_t, double> upload_slice_budget(bool boot, double default_ms) {
    if (t_whole_uploads != 0) return {0, std::numeric_limits<double>::infinity()};
    constexpr std::uint64_t kMiB = 1ull << 20;
    const auto mb_text = st::raw("HALVENDOR_UPLOAD_SLICE_MB");
    std::uint64_t bytes = 96 * kMiB;
    if (mb_text) {
        if (auto mb = st::parse_unsigned(*mb_text, std::numeric_limits<std::uint64_t>::max()))
            bytes = *mb > std::numeric_limits<std::uint64_t>::max() / kMiB ? std::numeric_limits<std::uint64_t>::max()
                                                                           : *mb * kMiB;
    } else if (boot) {
        bytes = 256 * kMiB;
    }
    double ms = default_ms;
    if (boot && !st::raw("HALVENDOR_UPLOAD_SLICE_MS")) ms = 200.0;
    return {bytes, ms};
}

std::uint32_t whole_uploads() {
    return t_whole_uploads;
}
void set_whole_uploads(std::uint32_t value) {
    t_whole_uploads = value;
}

bool request_forget_warm() {
    return g_forget_warm.exchange(true);
}
bool take_forget_warm() {
    return g_forget_warm.exchange(false);
}

}  // namespace wind

namespace cursor {
bool hardware_cursor_enabled() {
    if (render::hardware_cursor()) return true;
    if (wind::injection_only()) return false;
    return !render::software_cursor();
}
}  // namespace cursor

namespace camera {
void set_view_override(bool present, Vec3 eye, Vec3 target) {
    std::lock_guard lock(g_view_mutex);
    if (present)
        g_view = std::pair{eye, target};
    else
        g_view.reset();
}
std::optional<Camera> view_override() {
    std::lock_guard lock(g_view_mutex);
    if (!g_view) return std::nullopt;
    return Camera{g_view->first, g_view->second, {0, 1, 0}, 55.0f, 0.4f, 30000.0f};
}
}  // namespace camera

HdrMode parse_hdr_mode(std::string_view text) {
    const auto t = st::trim(text);
    auto equals = [&](std::string_view word) {
        if (t.size() != word.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equals("off")) return HdrMode::Off;
    if (equals("auto")) return HdrMode::Auto;
    if (equals("on")) return HdrMode::On;
    return HdrMode::Unset;
}

HdrMode hdr_mode() {
    if (auto value = st::text("HALVENDOR_HDR")) {
        const auto parsed = parse_hdr_mode(*value);
        if (parsed != HdrMode::Unset) return parsed;
    }
    std::lock_guard lock(g_hdr_mutex);
    return g_hdr == HdrMode::Unset ? HdrMode::Auto : g_hdr;
}
void set_hdr_mode(std::uint8_t mode) {
    std::lock_guard lock(g_hdr_mutex);
    g_hdr = mode <= 2 ? static_cast<HdrMode>(mode) : HdrMode::Unset;
}

void set_hour(std::optional<float> hours) {
    g_hour_override = hours && std::isfinite(*hours) ? st::day_fraction_of_hours(*hours)
                                                     : std::numeric_limits<float>::quiet_NaN();
}
void set_hours_off(bool off) {
    g_hours_off = off;
}
std::optional<float> effective_hour() {
    if (g_hours_off) return std::nullopt;
    const float stored = g_hour_override;
    if (!std::isnan(stored)) return stored;
    return hour();
}

namespace snapshot {
bool taken() {
    return g_snapshot_taken;
}
void set_taken() {
    g_snapshot_taken = true;
}
}  // namespace snapshot

}  // namespace ks::render
