// The device watch's poll. Without an output it waits for the retry instant, tries one opening and
// spaces failures min(max(attempts, 2), 5) seconds apart. With an output it notes progress of the
// callback counter, declares the output lost on its failed flag or after more than 2.5 s without a
// callback (spacing the reopening min(attempts + 2, 5) seconds), confirms a fresh output from 1.2 s
// on once it asked for half the frames its time is worth, and, once confirmed, looks at the
// default device every 2 s. Seconds in log lines go through 32-bit floats, whole seconds plus
// nanoseconds; every time difference saturates at 0.
#include <algorithm>

#include <fmt/format.h>

#include "ks/sound/watch/watch.hpp"

namespace ks::sound {
namespace {

using Nanos = std::chrono::nanoseconds;

Nanos watch_elapsed(Instant now, Instant then) {
    return now > then ? std::chrono::duration_cast<Nanos>(now - then) : Nanos{0};
}

float watch_seconds(Nanos d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
}

std::uint64_t whole_ms(Nanos d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

Instant after_seconds(Instant now, std::uint64_t seconds) {
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - now).count();
    if (static_cast<std::uint64_t>(room) <= seconds) return Instant::max();
    return now + std::chrono::seconds(seconds);
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::uint32_t incremented(std::uint32_t v) {
    return v == UINT32_MAX ? v : v + 1;
}

}  // namespace

DeviceWatch::DeviceWatch(OpenedOutput first, Instant now, std::unique_ptr<OutputBackend> backend,
                         std::shared_ptr<SharedMixer> mixer)
    : current_(std::move(first)),
      last_progress_(now),
      opened_at_(now),
      last_default_check_(now),
      retry_at_(now),
      backend_(std::move(backend)),
      mixer_(std::move(mixer)) {}

void DeviceWatch::log(Instant now, std::string line) {
    if (logged_ >= 6 && last_log_ && watch_elapsed(now, *last_log_) < std::chrono::seconds(30)) return;
    logged_ = incremented(logged_);
    last_log_ = now;
    lines_.push_back(std::move(line));
}

std::vector<std::string> DeviceWatch::take_lines() {
    return std::exchange(lines_, {});
}

std::optional<std::uint64_t> DeviceWatch::take_outage_ms() {
    return std::exchange(outage_ms_, std::nullopt);
}

void DeviceWatch::poll(Instant now) {
    if (current_) {
        poll_open(now);
    } else {
        poll_closed(now);
    }
}

void DeviceWatch::poll_closed(Instant now) {
    if (now < retry_at_) return;
    attempts_ = incremented(attempts_);
    auto opened = backend_->open(mixer_);
    if (!opened) {
        retry_at_ = after_seconds(now, std::clamp<std::uint32_t>(attempts_, 2, 5));
        const float silent = lost_since_ ? watch_seconds(watch_elapsed(now, *lost_since_)) : 0.0f;
        log(now, fmt::format("sound: audio still lost after {:.0f} s (attempt {}): {}", silent, attempts_,
                             opened.error().to_string()));
        return;
    }
    std::string line =
        lost_since_
            ? fmt::format("sound: opened the output again (attempt {}, {:.1f} s silent): {}", attempts_,
                          watch_seconds(watch_elapsed(now, *lost_since_)), opened->description)
            : fmt::format("sound: now playing on the new default output: {}", opened->description);
    if (!lost_name_ || *lost_name_ != opened->name) {
        lines_.push_back(std::move(line));
    } else {
        log(now, std::move(line));
    }
    lost_name_.reset();
    current_ = std::move(*opened);
    last_callbacks_ = 0;
    last_progress_ = now;
    opened_at_ = now;
    confirmed_ = false;
}

void DeviceWatch::poll_open(Instant now) {
    // The failed flag first: asking it may record why the layer stopped the stream.
    const bool failed = current_->stream->is_failed();
    const OutputStatsSnapshot stats = current_->stream->stats();
    if (stats.callbacks_started != last_callbacks_) {
        last_callbacks_ = stats.callbacks_started;
        last_progress_ = now;
    }

    const Nanos quiet = watch_elapsed(now, last_progress_);
    if (failed || quiet > std::chrono::milliseconds(2500)) {
        const std::string reason =
            stats.last_error ? fmt::format("the device reported an error: {}", *stats.last_error)
                             : fmt::format("the device asked for no samples for {} ms ({} callbacks so far)",
                                           whole_ms(quiet), stats.callbacks_started);
        OpenedOutput lost = std::move(*current_);
        current_.reset();
        if (!lost_since_) lost_since_ = last_progress_;
        lost_name_ = lost.name;
        confirmed_ = false;
        retry_at_ = after_seconds(now, std::min<std::uint64_t>(std::uint64_t{attempts_} + 2, 5));
        log(now, fmt::format(
                     "sound: audio lost: {} (was {}); opening the default output again every {}-{} s until "
                     "it plays",
                     reason, lost.description, 2, 5));
        return;  // `lost` goes here, and its stream stops
    }

    if (!confirmed_) {
        const Nanos t = watch_elapsed(now, opened_at_);
        if (t < std::chrono::milliseconds(1200)) return;
        std::uint64_t worth = 0;
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(current_->sample_rate), whole_ms(t), &worth))
            worth = UINT64_MAX;
        const std::uint64_t asked = stats.frames > UINT64_MAX / 2 ? UINT64_MAX : stats.frames * 2;
        if (asked < worth / 1000) return;
        confirmed_ = true;
        attempts_ = 0;
        logged_ = 0;
        last_log_.reset();
        lost_name_.reset();
        if (!lost_since_) {
            lines_.push_back(fmt::format("sound: audio playing on {} ({} frames mixed in {:.1f} s)",
                                         current_->description, stats.frames, watch_seconds(t)));
        } else {
            const Nanos silent = watch_elapsed(now, *lost_since_);
            outage_ms_ = std::min<std::uint64_t>(whole_ms(silent), INT64_MAX);
            lines_.push_back(fmt::format("sound: audio back on {} after {:.1f} s silent ({} frames mixed)",
                                         current_->description, watch_seconds(silent), stats.frames));
            lost_since_.reset();
        }
    }

    if (watch_elapsed(now, last_default_check_) < std::chrono::seconds(2)) return;
    last_default_check_ = now;
    const std::optional<std::string> name = backend_->default_device_name();
    if (!name || same_name_ignoring_case(*name, current_->name)) return;
    lines_.push_back(fmt::format("sound: the default output device changed to {} (was {}); opening it", *name,
                                 current_->description));
    current_.reset();
    lost_since_.reset();
    last_callbacks_ = 0;
    last_progress_ = now;
    opened_at_ = now;
    confirmed_ = false;
    attempts_ = 0;
    retry_at_ = now;
}

}  // namespace ks::sound
