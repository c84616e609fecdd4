// Once-read switches: each case runs the driver as a fresh process with only the variables of
// the case, so the first read sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "ks/assets/install/switches.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/child_process.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

// Runs the switch driver with exactly `env` and answers its standard output.
std::string run_switches(const std::map<std::string, std::string>& env,
                         const std::vector<std::string>& args) {
    return ts::run_with_environment(KS_RENDER_SWITCHES_PATH, args, env).out;
}

std::string one(const char* var, const char* value, const char* getter) {
    return run_switches({{var, value}}, {getter});
}

TEST(RenderSwitches, ValuesAsAFreshProcessReadsThem) {
    struct Row {
        const char* var;
        const char* value;
        const char* getter;
        const char* expect;
    };
    const Row rows[] = {
        {"HALVENDOR_SHADOW_SIDE", "1", "shadow_side", "256"},
        {"HALVENDOR_SHADOW_SIDE", "257", "shadow_side", "512"},
        {"HALVENDOR_SHADOW_SIDE", "8192", "shadow_side", "8192"},
        {"HALVENDOR_SHADOW_SIDE", "99999", "shadow_side", "8192"},
        {"HALVENDOR_SHADOW_SIDE", "-1", "shadow_side", "4096"},
        {"HALVENDOR_EARLY_SUBMIT_MB", "+2", "early_submit_bytes", "2097152"},
        {"HALVENDOR_EARLY_SUBMIT_MB", " 2", "early_submit_bytes", "4194304"},
        {"HALVENDOR_EARLY_SUBMIT_MB", "many", "early_submit_bytes", "4194304"},
        {"HALVENDOR_EARLY_SUBMIT_MB", "0", "early_submit_bytes", "none"},
        {"HALVENDOR_HOUR", "30", "hour", "0.25"},
        {"HALVENDOR_HOUR", "-6", "hour", "0.75"},
        {"HALVENDOR_HOUR", "inf", "hour", "none"},
        {"HALVENDOR_HOUR", "noon", "hour", "none"},
        {"HALVENDOR_CULL", "OFF", "cull_off", "false"},
        {"HALVENDOR_CULL", "off", "cull_off", "true"},
        {"HALVENDOR_WINDOW_AT", "10 , -20", "window_at", "(10, -20)"},
        {"HALVENDOR_WINDOW_AT", "10", "window_at", "none"},
        {"HALVENDOR_WINDOW_AT", "1,2,3", "window_at", "none"},
        {"HALVENDOR_WINDOW_AT", "5,", "window_at", "none"},
        {"HALVENDOR_UPLOAD_SLICE_MS", " 40", "upload_slice_ms", "60"},
        {"HALVENDOR_UPLOAD_SLICE_MS", "40", "upload_slice_ms", "40"},
        {"HALVENDOR_GROUND_TAPS", "0", "ground_taps", "1"},
        {"HALVENDOR_GROUND_TAPS", "40", "ground_taps", "16"},
        {"HALVENDOR_MIRROR_SCALE", "0", "mirror_scale", "1"},
        {"HALVENDOR_MIRROR_SCALE", "3", "mirror_scale", "3"},
        {"HALVENDOR_MIRROR_SCALE", "9", "mirror_scale", "4"},
        {"HALVENDOR_MIRROR_GUARD", "0.5", "mirror_guard", "1"},
        {"HALVENDOR_MIRROR_GUARD", "3", "mirror_guard", "2"},
        {"HALVENDOR_MIRROR_GUARD", "wide", "mirror_guard", "1.15"},
        {"HALVENDOR_MIRROR_GUARD", "NaN", "mirror_guard", "1.15"},  // not a NaN target size
        {"HALVENDOR_HD_RADIUS", "-1", "hd_radius", "inf"},
        {"HALVENDOR_HD_RADIUS", "0", "hd_radius", "0"},
        {"HALVENDOR_HD_RADIUS", "nan", "hd_radius", "inf"},
        {"HALVENDOR_CLOTH_BENCH", "1", "cloth_bench", "none"},
        {"HALVENDOR_CLOTH_BENCH", "2", "cloth_bench", "2"},
        {"HALVENDOR_INJECT_ONLY", "", "inject_only", "true"},
        {"HALVENDOR_HIDDEN", "", "hidden", "false"},
        {"HALVENDOR_HIDDEN", "0", "hidden", "false"},
        {"HALVENDOR_HIDDEN", "yes", "hidden", "true"},
        {"HALVENDOR_HD_MODELS", "TRUE", "hd_models", "true"},
        {"HALVENDOR_WORK_POSE", "False", "work_pose", "true"},
        {"HALVENDOR_WORK_POSE", " off ", "work_pose", "false"},
        {"HALVENDOR_HUD_FREEZE", "00", "hud_freeze", "true"},
        {"HALVENDOR_HUD_FREEZE", "0", "hud_freeze", "false"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(one(r.var, r.value, r.getter), std::string(r.getter) + "=" + r.expect + "\n")
            << r.var << "=\"" << r.value << "\"";
}

TEST(RenderSwitches, DefaultsWhenUnset) {
    EXPECT_EQ(
        run_switches({}, {"shadow_side", "early_submit_bytes", "hour", "mirror_guard", "upload_slice_ms"}),
        "shadow_side=4096\nearly_submit_bytes=4194304\nhour=none\nmirror_guard=1.15\nupload_slice_ms=60\n");
}

TEST(RenderSwitches, NotValidUtf8CountsAsUnset) {
    EXPECT_EQ(one("HALVENDOR_SHADOW_SIDE",
                  "\xff"
                  "512",
                  "shadow_side"),
              "shadow_side=4096\n");
}

TEST(RenderSwitches, LaterChangeIsNotSeen) {
    EXPECT_EQ(run_switches({{"HALVENDOR_SHADOW_SIDE", "300"}, {"HALVENDOR_UPLOAD_SLICE_MS", "20"}},
                           {"shadow_side", "upload_slice_ms", "set:HALVENDOR_SHADOW_SIDE=1024",
                            "set:HALVENDOR_UPLOAD_SLICE_MS=30", "shadow_side", "upload_slice_ms"}),
              // the slice budget is read at every call; the shadow side once
              "shadow_side=512\nupload_slice_ms=20\nshadow_side=512\nupload_slice_ms=30\n");
}

TEST(RenderSwitches, HourOverrideAndHoursOff) {
    EXPECT_EQ(run_switches({{"HALVENDOR_HOUR", "6"}}, {"effective_hour"}), "effective_hour=0.25\n");
    set_hours_off(false);
    set_hour(18.0f);
    EXPECT_EQ(effective_hour(), 0.75f);
    set_hour(-30.0f);  // -1.25 days: 0.75
    EXPECT_EQ(effective_hour(), 0.75f);
    set_hours_off(true);
    EXPECT_EQ(effective_hour(), std::nullopt);
    set_hours_off(false);
    set_hour(std::nullopt);
    EXPECT_EQ(effective_hour(), hour());
}

// Counts allocations of the calling thread, to show that a warm getter allocates nothing.
[[maybe_unused]] thread_local std::size_t t_allocations = 0;

// The slice budget reads its switches at every call and applies the boot defaults only to the
// switches that are absent.
TEST(RenderSwitches, UploadSliceBudget) {
    constexpr std::uint64_t kMiB = 1ull << 20;
    const auto with = [](const char* mb, const char* ms, bool boot) {
        const auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        ks::switches::publish("HALVENDOR_UPLOAD_SLICE_MB", opt(mb));
        ks::switches::publish("HALVENDOR_UPLOAD_SLICE_MS", opt(ms));
        auto b = wind::upload_slice_budget(boot, wind::upload_slice_ms());
        ks::switches::publish("HALVENDOR_UPLOAD_SLICE_MB", std::nullopt);
        ks::switches::publish("HALVENDOR_UPLOAD_SLICE_MS", std::nullopt);
        return b;
    };
    struct Row {
        const char* mb;
        const char* ms;
        bool boot;
        std::uint64_t bytes;
        double ms_expect;
    };
    const Row rows[] = {
        {"+64", nullptr, false, 64 * kMiB, 60},     {"-64", nullptr, false, 96 * kMiB, 60},
        {"", nullptr, false, 96 * kMiB, 60},        {"64MB", nullptr, false, 96 * kMiB, 60},
        {"64MB", nullptr, true, 96 * kMiB, 200},    {nullptr, nullptr, true, 256 * kMiB, 200},
        {nullptr, nullptr, false, 96 * kMiB, 60},   {nullptr, "30", true, 256 * kMiB, 30},
        {"99999999999999999999", nullptr, false, 96 * kMiB, 60},
    };
    for (const auto& r : rows) {
        const auto [bytes, ms] = with(r.mb, r.ms, r.boot);
        EXPECT_EQ(bytes, r.bytes) << (r.mb ? r.mb : "(absent)") << " boot " << r.boot;
        EXPECT_EQ(ms, r.ms_expect) << (r.mb ? r.mb : "(absent)") << " boot " << r.boot;
    }
    wind::set_whole_uploads(1);
    const auto whole = with("+64", "30", true);
    wind::set_whole_uploads(0);
    EXPECT_EQ(whole.first, 0u);
    EXPECT_EQ(whole.second, std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace ks::render

// AddressSanitizer brings its own allocator, whose pairing checks a replacement would upset.
#if defined(__SANITIZE_ADDRESS__)
#define KS_COUNTS_ALLOCATIONS 0
#else
#define KS_COUNTS_ALLOCATIONS 1
void* operator new(std::size_t size) {
    ++ks::render::t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace ks::render {
namespace {

TEST(RenderSwitches, WarmGetterDoesNotAllocate) {
    if (!KS_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    (void)shadow_side();
    (void)window_at();
    (void)mirror_guard();
    (void)hd_radius();
    const auto before = t_allocations;
    std::uint64_t sum = 0;
    for (int i = 0; i < 1000; ++i) {
        sum += shadow_side();
        sum += window_at().has_value();
        sum += static_cast<std::uint64_t>(mirror_guard());
        sum += static_cast<std::uint64_t>(hd_radius() > 0);
    }
    EXPECT_EQ(t_allocations, before);
    EXPECT_GT(sum, 0u);
}

TEST(RunnerSwitches, DisplaySettingsAndHandOver) {
    wind::DisplaySettings s{1280, 720, 2, 1};
    wind::set_display_settings(s);
    EXPECT_EQ(wind::display_settings(), s);
    EXPECT_FALSE(wind::take_hand_over_notice());
    wind::hand_over();
    EXPECT_TRUE(wind::handed_over());
    EXPECT_TRUE(wind::take_hand_over_notice());
    EXPECT_FALSE(wind::take_hand_over_notice());
    EXPECT_FALSE(wind::request_forget_warm());
    EXPECT_TRUE(wind::request_forget_warm());
    EXPECT_TRUE(wind::take_forget_warm());
    EXPECT_FALSE(wind::take_forget_warm());
}

TEST(RunnerSwitches, HdrWordsAndViewOverride) {
    EXPECT_EQ(parse_hdr_mode(" AUTO "), HdrMode::Auto);
    EXPECT_EQ(parse_hdr_mode("On"), HdrMode::On);
    EXPECT_EQ(parse_hdr_mode("maybe"), HdrMode::Unset);
    camera::set_view_override(true, {1, 2, 3}, {4, 5, 6});
    auto cam = camera::view_override();
    ASSERT_TRUE(cam);
    EXPECT_EQ(*cam, (Camera{{1, 2, 3}, {4, 5, 6}, {0, 1, 0}, 55.0f, 0.4f, 30000.0f}));
    camera::set_view_override(false, {}, {});
    EXPECT_FALSE(camera::view_override());
}

}  // namespace
}  // namespace ks::render
