// The pump profile: a diagnostic timer of the script side of the tick, on while the environment
// variable HALVENDOR_PUMP_PROFILE is set to anything but "0" (read once per process). The pump
// marks the end of each of its phases ("laps") and books each machine's time under its label;
// every 300 pumps two lines go to standard error: the mean and maximum of every lap, and the 26
// samples that took the most time.
//
// Per-thread state; nothing is shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ks::scriptapi::plap {

// Whether the switch is on (read once per process).
bool profile_enabled();
// The switch value's meaning: set and not "0".
bool switch_on(const char* value);

// One thread's profile; the free functions below use the calling thread's.
class Profiler {
  public:
    static constexpr std::uint32_t kReportEvery = 300;
    static constexpr std::size_t kTopSamples = 26;
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(std::string_view)>;

    void start_pump(Clock::time_point now);
    void lap(std::string_view label, Clock::time_point now);
    void add(std::string_view name, double ms);
    // Counts one pump; every 300th writes both report lines to the sink.
    void finish_pump(const Sink& sink);

  private:
    struct Lap {
        std::string label;
        double total = 0;
        double max = 0;
    };
    struct Sample {
        std::uint64_t count = 0;
        double total = 0;
    };
    bool started_ = false;
    std::vector<Lap> laps_;
    Clock::time_point mark_{};
    std::uint32_t pumps_ = 0;
    std::map<std::string, Sample, std::less<>> samples_;
};

Profiler& thread_profiler();
void start_pump();
void lap(std::string_view label);
void add(std::string_view name, double ms);
void finish_pump();

}  // namespace ks::scriptapi::plap
