// Frame reports on the runner's side: the profile statistics kept while HALVENDOR_PROFILE is set
// (intervals, sums, stage rows, a summary on the error stream at most every 2.0 s), one row per
// frame into the frame log named by HALVENDOR_FRAME_LOG, the frame log's step note, the VRAM
// line and the last frame's weather note.
//
// `RedrawTimings` belongs to the event-loop thread. The frame log and the weather note are
// process-wide slots behind their own locks; any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/wind/app.hpp"

namespace ks::render::wind {

using ProfileClock = std::chrono::steady_clock;

struct RedrawTimings {
    std::vector<double> intervals;  // ms between finished reports since the last summary
    ProfileClock::time_point last_summary, last_report;
    double app = 0, scene = 0, hud = 0, acquire = 0, present = 0;
    double worst = 0;
    std::map<std::string, double> cpu, gpu;
    std::uint32_t count = 0;

    explicit RedrawTimings(ProfileClock::time_point start) : last_summary(start), last_report(start) {}
};

// p50, p95 and p99 of the intervals: sorted, k = ceil(len x q), index min(k, len) - 1 (0 for
// k = 0); 0 for an empty list.
std::array<double, 3> percentiles(std::vector<double> intervals);

// Adds a finished report at `now`; writes its frame-log row; answers the two summary lines when
// 2.0 s have passed since the last summary (and resets the statistics).
std::optional<std::pair<std::string, std::string>> add_report(RedrawTimings& timings, const FrameReport& report,
                                                              ProfileClock::time_point now, std::uint32_t width,
                                                              std::uint32_t height);

// The row of one report (without the note and the stage rows): "F {wall} wall {interval} app ...".
std::string frame_log_row(const FrameReport& report, std::uint64_t wall_ms, double interval);

namespace frame_log {
// Creates the file (replacing one) when no frame log is open yet; "frame log {}: {}" on failure.
void open(const std::filesystem::path& path);
bool is_open();
// Replaces the step note with "step {:.2} ticks {} laps [ {} ]" while the frame log is open.
void set_step_note(std::int32_t ticks, double step, const std::vector<std::string>& names);
// Appends the pending note and the stage rows to `row` and writes it with a line end.
void write(std::string row, const FrameReport& report);
// Tests: closes the frame log and forgets the note.
void close_for_tests();
}  // namespace frame_log

namespace weather_note {
// The last frame's weather line, or "(no weather frame yet)".
std::string frame_note();
void store(std::string note);
}  // namespace weather_note

// One "vram [label]: ..." line on the error stream while HALVENDOR_VRAM_LOG is present.
void vram_log(const gpu::Device& device, std::string_view label);

}  // namespace ks::render::wind
