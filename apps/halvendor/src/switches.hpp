// Diagnostic switches and other process-wide values of the game program.
//
// The switch table itself (the environment copy taken at start plus the values start-up
// publishes, handed to child programs as their environment) is the library's ks::switches;
// its calls are brought in here so the program reads `switches::env` like every other value.
//
// The diagnostic switches (HALVENDOR_PROFILE, HALVENDOR_TICK_PROFILE, ...) are computed from the
// table on first use and kept for the rest of the process: a later change has no effect on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/install/switches.hpp"

namespace halvendor::switches {

using ks::switches::child_environment;
using ks::switches::env;
using ks::switches::env_raw;
using ks::switches::init_from_environment;
using ks::switches::publish;
using ks::switches::reload_from_environment;

// Reading rules of the diagnostic switches.
// period: a decimal u32 with at most one leading "+"; 0 reads as 1; anything else is off.
std::optional<std::uint32_t> read_period(const std::optional<std::string>& value);
// not zero: on unless the value is exactly "0"; `absent` answers an absent variable.
bool read_not_zero(const std::optional<std::string>& value, bool absent);

// The walk-camera probe file: a CSV with a fixed header, rows appended by the play session.
class WalkcamProbe {
  public:
    static constexpr std::string_view kHeader =
        "wall,dt,tick,alpha,third,cell_x,cell_y,job,countdown,anim,curve_x,curve_y,drawn_x,drawn_y,body_z,"
        "cell_z,pivot_x,pivot_y,pivot_z,eye_x,eye_y,eye_z,yaw,pull,heading,screen_x,screen_y,rect_cx,"
        "rect_bottom,clip,clip_t,evading,goal_x,goal_y,dir_x,dir_y,drawn_dist,keys,flags,next_job,next_flags,"
        "walk_x,walk_y,direction,wait";
    // Creates the file anew with its header; none when it cannot be created or written.
    static std::shared_ptr<WalkcamProbe> open(const std::string& path);
    ~WalkcamProbe();
    // Appends one row (the caller formats the 45 values) and a line feed.
    void write_row(std::string_view row);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// The animation probe: lines "{counter},{ms since open:.3},{text}", flushed every 120 lines.
class AnimProbe {
  public:
    // An off probe (no file).
    AnimProbe() = default;
    // Opens the file anew; the probe stays off when it cannot be created.
    explicit AnimProbe(const std::string& path);
    ~AnimProbe();
    AnimProbe(const AnimProbe&) = delete;
    AnimProbe& operator=(const AnimProbe&) = delete;
    bool enabled() const { return file_ != nullptr; }
    void record(std::string_view text);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point opened_{};
    std::uint64_t counter_ = 0;
};

std::shared_ptr<WalkcamProbe> walkcam_probe();
std::optional<std::uint32_t> tick_profile();
AnimProbe& anim_probe();
bool fx_debug();
bool fx_parallel();
bool menu_timing();
bool profile();
bool movie_log();

// Lap timer whose laps print "profile: {label}, {step} {ms:.1} ms" when HALVENDOR_PROFILE is on.
class ProfileLap {
  public:
    explicit ProfileLap(std::string label);
    void lap(std::string_view step);

  private:
    std::string label_;
    std::chrono::steady_clock::time_point last_;
};

// FNV-1a 64 of the running program's file (0 when unreadable; a hash of 0 is stored as 1).
std::uint64_t exe_fingerprint();
std::uint64_t fnv1a64(const std::uint8_t* data, std::size_t size);
// The monotonic clock reading at the first request.
std::chrono::steady_clock::time_point reference_instant();

}  // namespace halvendor::switches
