// Profile statistics, the frame log and the small diagnostic slots of the runner.
#include "ks/render/wind/reports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "ks/render/gpu/context.hpp"
#include "../switches/switch_text.hpp"

namespace ks::render::wind {

namespace {

struct FrameLogSlot {
    std::mutex mutex;
    std::optional<std::ofstream> file;
    std::optional<std::string> note;
};
FrameLogSlot& log_slot() {
    static FrameLogSlot slot;
    return slot;
}

struct WeatherSlot {
    std::mutex mutex;
    std::optional<std::string> note;
};
WeatherSlot& weather_slot() {
    static WeatherSlot slot;
    return slot;
}

std::string join_rows(const std::vector<std::pair<std::string, double>>& rows) {
    std::string out;
    for (const auto& [name, ms] : rows) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {:.2f}", name, ms);
    }
    return out;
}

}  // namespace

std::array<double, 3> percentiles(std::vector<double> v) {
    std::array<double, 3> out{};
    if (v.empty()) return out;
    std::sort(v.begin(), v.end());
    const double qs[] = {0.5, 0.95, 0.99};
    for (int i = 0; i < 3; ++i) {
        const double k = std::ceil(static_cast<double>(v.size()) * qs[i]);
        const std::size_t kk = (std::isnan(k) || k < 0) ? 0 : static_cast<std::size_t>(k);
        const std::size_t index = kk == 0 ? 0 : std::min(kk, v.size()) - 1;
        out[i] = v[index];
    }
    return out;
}

std::string frame_log_row(const FrameReport& r, std::uint64_t wall_ms, double interval) {
    return fmt::format(
        "F {} wall {:.2f} app {:.2f} pose {:.2f} scene {:.2f} hud {:.2f} acquire {:.2f} present {:.2f} job {:.2f} "
        "redraw {:.2f}",
        wall_ms, interval, r.runner_ms, r.pose_ms, r.encode_ms, r.hud_ms, r.acquire_ms, r.present_ms, r.total_ms,
        r.redraw_ms);
}

std::optional<std::pair<std::string, std::string>> add_report(RedrawTimings& t, const FrameReport& r,
                                                              ProfileClock::time_point now, std::uint32_t width,
                                                              std::uint32_t height) {
    ++t.count;
    for (const auto& [name, ms] : r.cpu_rows) t.cpu[name] += ms;
    for (const auto& [name, ms] : r.gpu_rows) t.gpu[name] += ms;
    t.app += r.runner_ms;
    t.scene += r.encode_ms;
    t.hud += r.hud_ms;
    t.acquire += r.acquire_ms;
    t.present += r.present_ms;
    const double interval = std::chrono::duration<double, std::milli>(now - t.last_report).count();
    t.worst = std::max(t.worst, interval);
    t.last_report = now;
    t.intervals.push_back(interval);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto wall = since_epoch.count() < 0
                          ? 0
                          : std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    frame_log::write(frame_log_row(r, static_cast<std::uint64_t>(wall), interval), r);
    const double s = std::chrono::duration<double>(now - t.last_summary).count();
    if (s < 2.0) return std::nullopt;
    const double n = std::max<double>(t.count, 1);
    const auto p = percentiles(t.intervals);
    const auto& c = r.counters;
    std::string summary = fmt::format(
        "profile {}x{}: {:.1f} fps, frame {:.2f} ms (p50 {:.2f}, p95 {:.2f}, p99 {:.2f}, worst {:.1f}) = app {:.2f} + "
        "scene {:.2f} + hud {:.2f} + acquire {:.2f} + present {:.2f} ms; {} draws, {} triangles, {} nodes, {} casters "
        "({} shadow draws), {} terrain chunks, shadow map redrawn {}, {} pipeline changes",
        width, height, n / s, s * 1000.0 / n, p[0], p[1], p[2], t.worst, t.app / n, t.scene / n, t.hud / n,
        t.acquire / n, t.present / n, c.draw_calls, c.main_triangles, c.main_nodes, c.shadow_casters,
        c.shadow_draw_calls, c.terrain_tiles, c.still_map_redrawn, 0);
    std::string stages = "profile render cpu [";
    const double count = std::max<double>(t.count, 1);
    for (const auto& [name, sum] : t.cpu) stages += fmt::format(" {} {:.2f}", name, sum / count);
    stages += " ]";
    if (!t.gpu.empty()) {
        double all = 0;
        for (const auto& [name, sum] : t.gpu) all += sum;
        stages += fmt::format(" gpu {:.2f} [", all / count);
        for (const auto& [name, sum] : t.gpu) stages += fmt::format(" {} {:.2f}", name, sum / count);
        stages += " ]";
    }
    t.intervals.clear();
    t.cpu.clear();
    t.gpu.clear();
    t.app = t.scene = t.hud = t.acquire = t.present = t.worst = 0;
    t.count = 0;
    t.last_summary = ProfileClock::now();
    t.last_report = now;
    return std::pair{std::move(summary), std::move(stages)};
}

void frame_log::open(const std::filesystem::path& path) {
    auto& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.file) return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::fprintf(stderr, "frame log %s: %s\n", path.string().c_str(), std::strerror(errno));
        return;
    }
    slot.file.emplace(std::move(file));
}

bool frame_log::is_open() {
    auto& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    return slot.file.has_value();
}

void frame_log::set_step_note(std::int32_t ticks, double step, const std::vector<std::string>& names) {
    auto& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.file) return;
    std::string joined;
    for (const auto& n : names) {
        if (!joined.empty()) joined += ", ";
        joined += n;
    }
    slot.note = fmt::format("step {:.2f} ticks {} laps [ {} ]", step, ticks, joined);
}

void frame_log::write(std::string row, const FrameReport& report) {
    auto& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.file) return;
    if (slot.note) {
        row += " " + *slot.note;
        slot.note.reset();
    }
    if (!report.cpu_rows.empty()) row += " render [ " + join_rows(report.cpu_rows) + " ]";
    if (!report.gpu_rows.empty()) row += " gpu [ " + join_rows(report.gpu_rows) + " ]";
    row += "\n";
    slot.file->write(row.data(), static_cast<std::streamsize>(row.size()));
    slot.file->flush();
    slot.file->clear();
}

void frame_log::close_for_tests() {
    auto& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    slot.file.reset();
    slot.note.reset();
}

std::string weather_note::frame_note() {
    auto& slot = weather_slot();
    std::lock_guard lock(slot.mutex);
    return slot.note.value_or("(no weather frame yet)");
}

void weather_note::store(std::string note) {
    auto& slot = weather_slot();
    std::lock_guard lock(slot.mutex);
    slot.note = std::move(note);
}

void vram_log(const gpu::Device& device, std::string_view label) {
    if (!switch_text::raw("HALVENDOR_VRAM_LOG")) return;
    const auto report = gpu::allocator_report(device);
    if (!report) {
        std::fprintf(stderr, "%s", fmt::format("vram [{}]: no allocator report\n", label).c_str());
        return;
    }
    std::fprintf(stderr, "%s",
                 fmt::format("vram [{}]: {:.1f} MiB allocated, {:.1f} MiB reserved | total {} blocks\n", label,
                             report->allocated / 1048576.0, report->reserved / 1048576.0, report->blocks)
                     .c_str());
}

}  // namespace ks::render::wind
