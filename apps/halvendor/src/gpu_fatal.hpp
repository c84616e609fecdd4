// Fatal GPU errors: the renderer's unrecoverable errors (out of GPU memory 87, device lost 88,
// any other 101) become an orderly end of the process: the event-loop thread writes an
// emergency save on request, a graphics error report is written, the box is shown and the
// process ends with the renderer's code.
//
// The thread that met the error and the event-loop thread meet through a save request, a slot
// for the save's outcome and time limits: a non-event-loop thread waits up to 5 seconds for the
// save; the event-loop side has a watchdog that ends the process 5 seconds after an error that
// no frame handled. A save that has begun (`begin_emergency_save`) gets a bounded extension of
// these limits, so the process is not ended while the save file is half written.
//
// All functions are thread-safe; the frame functions run on the event-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crash.hpp"

namespace halvendor::crash {

// The time limits (tests shorten them).
struct GpuFatalTimings {
    std::chrono::milliseconds save_wait{5000};        // waiting for the save / the watchdog
    std::chrono::milliseconds save_extension{10000};  // more time for a save that has begun
    std::chrono::milliseconds report_wait{3000};      // exit_after_emergency_save waiting for a report
};
void set_gpu_fatal_timings(const GpuFatalTimings& timings);

void mark_event_thread();

// True: the event-loop thread will save and end the process. False: reported here; the caller
// ends the process with the code.
bool on_gpu_fatal(std::string_view message, std::int32_t code);

// The frame's side: whether a save was requested, and with which exit code.
std::optional<std::int32_t> save_requested();
// The emergency save has started writing (extends the time limits).
void begin_emergency_save();
void publish_emergency_save(const SaveOutcome& outcome);
[[noreturn]] void exit_after_emergency_save(std::int32_t code);

struct PendingGpuError {
    bool handled = false;
    std::int32_t code = 0;
};
PendingGpuError take_pending_gpu_error();

void report_gpu_error(std::string_view message, std::int32_t code, const std::optional<SaveOutcome>& outcome);
std::string gpu_error_advice(std::int32_t code);

}  // namespace halvendor::crash
