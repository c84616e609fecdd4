// The save handshake. Lock order: the outcome slot, then the request; no other function holds
// two locks. The "save in progress" mark is an atomic: when a deadline passes while it is set,
// the waiter extends its deadline once by the extension and keeps waiting for the outcome.
#include "gpu_fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "clock_text.hpp"
#include "gamelog.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace halvendor::crash {
namespace {

std::mutex g_timing_mutex;
GpuFatalTimings g_timings;

GpuFatalTimings timings() {
    std::lock_guard lock(g_timing_mutex);
    return g_timings;
}

std::mutex g_event_mutex;
std::optional<std::thread::id> g_event_thread;

struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<SaveOutcome> outcome;
    bool filled = false;
};
Slot g_slot;

struct Request {
    std::mutex m;
    bool requested = false;
    std::int32_t code = 0;
};
Request g_request;

std::mutex g_pending_mutex;
std::optional<std::pair<std::string, std::int32_t>> g_pending;

std::atomic<bool> g_in_progress{false};
std::atomic<bool> g_report_done{false};
std::atomic<bool> g_saving{false};

bool on_event_thread() {
    std::lock_guard lock(g_event_mutex);
    return g_event_thread && *g_event_thread == std::this_thread::get_id();
}

void set_request(bool on, std::int32_t code) {
    std::lock_guard lock(g_request.m);
    g_request.requested = on;
    if (on) g_request.code = code;
}

[[noreturn]] void end_process(std::int32_t code) {
    std::fflush(stdout);
    std::fflush(stderr);
    gamelog::close();
    std::_Exit(code);
}

// Waits on the slot until it is filled or the deadline passes; a save that has begun gets the
// extension once. Called with the slot's lock held.
bool wait_for_outcome(std::unique_lock<std::mutex>& lock) {
    auto t = timings();
    auto deadline = std::chrono::steady_clock::now() + t.save_wait;
    if (g_slot.cv.wait_until(lock, deadline, [] { return g_slot.filled; })) return true;
    if (!g_saving.load()) return false;
    return g_slot.cv.wait_until(lock, deadline + t.save_extension, [] { return g_slot.filled; });
}

void watchdog() {
    {
        std::unique_lock lock(g_slot.m);
        wait_for_outcome(lock);
    }
    // A frame that saved calls exit itself; give it no race by taking the pending error here.
    auto taken = take_pending_gpu_error();
    if (taken.handled) end_process(taken.code);
}

}  // namespace

void set_gpu_fatal_timings(const GpuFatalTimings& t) {
    std::lock_guard lock(g_timing_mutex);
    g_timings = t;
}

void mark_event_thread() {
    std::lock_guard lock(g_event_mutex);
    g_event_thread = std::this_thread::get_id();
}

bool on_gpu_fatal(std::string_view message, std::int32_t code) {
    gamelog::line(fmt::format("FATAL: {} (exit code {})", message, code));
    if (on_event_thread()) {
        if (g_in_progress.load()) {
            std::lock_guard lock(g_pending_mutex);
            if (g_pending) return true;
        } else {
            g_in_progress.store(true);
            {
                std::lock_guard lock(g_slot.m);
                g_slot.filled = false;
                g_slot.outcome.reset();
            }
            {
                std::lock_guard lock(g_pending_mutex);
                g_pending = std::make_pair(std::string(message), code);
            }
            set_request(true, code);
            std::thread(watchdog).detach();
            return true;
        }
    }
    std::optional<SaveOutcome> outcome;
    bool was = g_in_progress.exchange(true);
    if (!was && !on_event_thread()) {
        std::unique_lock lock(g_slot.m);
        g_slot.filled = false;
        g_slot.outcome.reset();
        set_request(true, code);
        if (wait_for_outcome(lock)) {
            outcome = g_slot.outcome;
        } else {
            set_request(false, 0);
        }
    }
    report_gpu_error(message, code, outcome);
    g_report_done.store(true);
    return false;
}

std::optional<std::int32_t> save_requested() {
    std::lock_guard lock(g_request.m);
    if (!g_request.requested) return std::nullopt;
    return g_request.code;
}

void begin_emergency_save() {
    g_saving.store(true);
}

void publish_emergency_save(const SaveOutcome& outcome) {
    std::lock_guard lock(g_slot.m);
    g_slot.outcome = outcome;
    g_slot.filled = true;
    set_request(false, 0);
    g_saving.store(false);
    g_slot.cv.notify_all();
}

void exit_after_emergency_save(std::int32_t code) {
    auto taken = take_pending_gpu_error();
    if (taken.handled) end_process(taken.code);
    auto until = std::chrono::steady_clock::now() + timings().report_wait;
    while (!g_report_done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    end_process(code);
}

PendingGpuError take_pending_gpu_error() {
    std::optional<std::pair<std::string, std::int32_t>> pending;
    {
        std::lock_guard lock(g_pending_mutex);
        pending.swap(g_pending);
    }
    if (!pending) return {};
    std::optional<SaveOutcome> outcome;
    {
        std::lock_guard lock(g_slot.m);
        if (g_slot.filled) outcome = g_slot.outcome;
    }
    report_gpu_error(pending->first, pending->second, outcome);
    return {true, pending->second};
}

std::string gpu_error_advice(std::int32_t code) {
    switch (code) {
        case 87:
            return "The graphics card ran out of memory.\n\nClose other programs that use the graphics card, "
                   "lower "
                   "the resolution or the graphics options (Options > Graphics), and start the game again.";
        case 88:
            return "The graphics device was lost (the driver was reset or the card was removed).\n\nStart "
                   "the game "
                   "again. If it keeps happening, update the graphics driver.";
        default:
            return "The graphics driver reported an error the game cannot continue from.\n\nStart the game "
                   "again. If "
                   "it keeps happening, update the graphics driver and send the files below.";
    }
}

void report_gpu_error(std::string_view message, std::int32_t code,
                      const std::optional<SaveOutcome>& outcome) {
    std::optional<fs::path> folder = gamelog::folder();
    if (!folder) folder = fallback_report_dir();
    auto log = gamelog::file_path();
    std::optional<fs::path> report;
    if (folder) {
        std::string save_line = "no emergency save\n";
        if (outcome) {
            if (auto* s = std::get_if<SavedTo>(&*outcome))
                save_line = fmt::format("emergency save written: {}\n", s->path.string());
            else
                save_line = fmt::format("emergency save failed: {}\n", std::get<SaveFailed>(*outcome).error);
        }
        std::string text = fmt::format(
            "{} graphics device error\ntime: {} UTC\nexit code: {}\n{}{}\ngame log: {}\n", product_line(),
            utc_stamp(unix_now()), code, save_line, message, log ? log->string() : "(none)");
        if (auto written = write_report(*folder, unix_now(), static_cast<std::uint32_t>(::getpid()), text))
            report = *written;
    }
    std::string body = fmt::format("Halvendor has stopped.\n\n{}\n\n({})\n", gpu_error_advice(code), message);
    body += files_note(report, log);
    body += outcome_note(outcome);
    show_error("Halvendor - graphics error", body);
}

}  // namespace halvendor::crash
