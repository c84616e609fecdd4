// The collapse timing log: while HALVENDOR_COLLAPSE_LOG_DIR is set, the frames in which
// collapses play form a window whose mean wall and update times are appended to collapse.log
// when the last collapse ends. A log that cannot be written is skipped silently.
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "../switches/switch_text.hpp"
#include "ks/render/collapse/collapse.hpp"

namespace ks::render::collapse {
namespace {

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void report(CollapseTiming& t) {
    const double n = std::max<std::uint32_t>(t.frames, 1);
    const double m = std::max<std::uint32_t>(t.idle_frames, 1);
    const std::string line = fmt::format(
        "perf: collapse window {} frames, wall {:.3f} ms/frame, updates cpu {:.4f} ms/frame (max {:.3f}); "
        "frames "
        "without a collapse so far {} at {:.3f} ms/frame",
        t.frames, t.wall_ms / n, t.update_ms / n, t.max_update_ms, t.idle_frames, t.idle_wall_ms / m);
    if (auto dir = switch_text::raw("HALVENDOR_COLLAPSE_LOG_DIR")) {
        const std::string path = *dir + "/collapse.log";
        if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
            const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            const std::string row = fmt::format("U {} {}\n", now_ms, line);
            std::fwrite(row.data(), 1, row.size(), f);
            std::fclose(f);
        }
    }
    t.frames = 0;
    t.wall_ms = t.update_ms = t.max_update_ms = 0;
}

}  // namespace

std::vector<VertexUpload> timed_update(Collapses& collapses, Scene& scene, const TerrainGrid* terrain,
                                       std::span<Mat4> renderer_nodes, std::uint64_t tick, float fraction) {
    if (!switch_text::raw("HALVENDOR_COLLAPSE_LOG_DIR"))
        return collapses.update(scene, terrain, renderer_nodes, tick, fraction);
    CollapseTiming& t = collapses.timing;
    const auto t0 = std::chrono::steady_clock::now();
    auto uploads = collapses.update(scene, terrain, renderer_nodes, tick, fraction);
    const double u = ms_between(t0, std::chrono::steady_clock::now());
    const bool active = !collapses.entries.empty();
    auto add_frame = [&](double wall) {
        ++t.frames;
        t.wall_ms += wall;
        t.update_ms += u;
        if (u > t.max_update_ms) t.max_update_ms = u;
    };
    if (!t.previous) {
        if (t.playing && !active) report(t);
    } else {
        const double w = ms_between(*t.previous, t0);
        if (active) {
            add_frame(w);
        } else if (t.playing) {
            add_frame(w);
            report(t);
        } else {
            ++t.idle_frames;
            t.idle_wall_ms += w;
        }
    }
    t.previous = t0;
    t.playing = active;
    return uploads;
}

}  // namespace ks::render::collapse
