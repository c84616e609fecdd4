// The pump profile (see profile.hpp).
#include "ks/scriptapi/pump/profile.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace ks::scriptapi::plap {

bool switch_on(const char* value) { return value != nullptr && std::strcmp(value, "0") != 0; }

bool profile_enabled() {
    static const bool on = switch_on(std::getenv("HALVENDOR_PUMP_PROFILE"));
    return on;
}

void Profiler::start_pump(Clock::time_point now) {
    started_ = true;
    mark_ = now;
}

void Profiler::lap(std::string_view label, Clock::time_point now) {
    if (!started_) return;
    const double ms = std::chrono::duration<double, std::milli>(now - mark_).count();
    mark_ = now;
    for (Lap& l : laps_)
        if (l.label == label) {
            l.total += ms;
            if (ms > l.max) l.max = ms;
            return;
        }
    laps_.push_back(Lap{std::string(label), ms, ms});
}

void Profiler::add(std::string_view name, double ms) {
    auto it = samples_.find(name);
    if (it == samples_.end()) it = samples_.emplace(std::string(name), Sample{}).first;
    ++it->second.count;
    it->second.total += ms;
}

void Profiler::finish_pump(const Sink& sink) {
    if (!started_) return;
    if (++pumps_ < kReportEvery) return;
    std::string line = fmt::format("pump profile ({} pumps, mean/max ms):", pumps_);
    for (const Lap& l : laps_) line += fmt::format(" {} {:.3f}/{:.2f},", l.label, l.total / pumps_, l.max);
    sink(line + "\n");
    struct Row {
        std::string_view name;
        Sample s;
    };
    std::vector<Row> rows;
    for (const auto& [name, s] : samples_) rows.push_back(Row{name, s});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.s.total > b.s.total; });
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < rows.size() && i < kTopSamples; ++i)
        parts.push_back(fmt::format("{} {:.3f}ms/pump x{}", rows[i].name, rows[i].s.total / pumps_,
                                    rows[i].s.count / pumps_));
    sink(fmt::format("pump profile top: {}\n", fmt::join(parts, " | ")));
    samples_.clear();
    laps_.clear();
    pumps_ = 0;
}

Profiler& thread_profiler() {
    thread_local Profiler profiler;
    return profiler;
}

void start_pump() {
    if (profile_enabled()) thread_profiler().start_pump(Profiler::Clock::now());
}
void lap(std::string_view label) { thread_profiler().lap(label, Profiler::Clock::now()); }
void add(std::string_view name, double ms) { thread_profiler().add(name, ms); }
void finish_pump() {
    thread_profiler().finish_pump([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
}

}  // namespace ks::scriptapi::plap
