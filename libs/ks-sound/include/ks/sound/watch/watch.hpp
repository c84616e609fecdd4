// The watch area of the sound library: `DeviceWatch`, which keeps sound playing through the life
// of the program. Devices get unplugged, drivers stop asking for samples, the user moves the
// system's default output elsewhere; the watch finds out by polling the current output's failed
// flag and counters, drops a dead or outdated output and opens the default output again at a
// bounded pace (2 to 5 seconds apart, without limit). A fresh output counts as playing only once
// it has asked for at least half the frames its time is worth (judged from 1.2 s on); then the
// watch looks at the system's default device every 2 seconds. It reports in log lines — some
// rate-limited (the first six, then one per 30 s until sound plays again), some always — and it
// tells the sound system how long the output was silent.
//
// The watch reaches devices only through an `OutputBackend`, and takes the time from its caller,
// so a stand-in backend and a simulated clock can drive it.
//
// Threads: the game thread only; it crosses threads only through the `OutputStream` operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ks/sound/device/device.hpp"

namespace ks::sound {

using WatchClock = std::chrono::steady_clock;
using Instant = WatchClock::time_point;

class DeviceWatch {
  public:
    // The state after a first opening: `first` is current, every instant is `now`.
    DeviceWatch(OpenedOutput first, Instant now, std::unique_ptr<OutputBackend> backend,
                std::shared_ptr<SharedMixer> mixer);

    // One step of the watch at `now`.
    void poll(Instant now);
    // The rate-limited log: dropped when six lines passed since sound last played and the last one
    // went through fewer than 30 whole seconds ago.
    void log(Instant now, std::string line);

    // The lines not yet taken, in order; the watch keeps none.
    std::vector<std::string> take_lines();
    // The milliseconds the output was silent, set when sound came back after a loss.
    std::optional<std::uint64_t> take_outage_ms();

    const OpenedOutput* current() const { return current_ ? &*current_ : nullptr; }
    bool confirmed() const { return confirmed_; }
    std::uint32_t attempts() const { return attempts_; }
    std::uint32_t logged() const { return logged_; }
    Instant retry_at() const { return retry_at_; }
    const std::optional<std::string>& lost_name() const { return lost_name_; }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    void poll_closed(Instant now);
    void poll_open(Instant now);

    std::optional<std::uint64_t> outage_ms_;
    std::vector<std::string> lines_;
    std::optional<OpenedOutput> current_;
    std::optional<std::string> lost_name_;
    Instant last_progress_;
    Instant opened_at_;
    Instant last_default_check_;
    Instant retry_at_;
    std::optional<Instant> lost_since_;
    std::optional<Instant> last_log_;
    std::unique_ptr<OutputBackend> backend_;
    std::shared_ptr<SharedMixer> mixer_;
    std::uint64_t last_callbacks_ = 0;
    std::uint32_t attempts_ = 0;
    std::uint32_t logged_ = 0;
    bool confirmed_ = false;
};

}  // namespace ks::sound
