// The window runner: `wind::run` opens a window through the window and input shell (SDL2), the
// GPU and the window's surface, builds the first renderer and drives the program's `WindowApp`
// frame by frame until the program asks to exit, a frame bound is reached, the window is closed
// or a fatal error ends the run. Frames are drawn inline or on the "render" thread (link.hpp).
//
// `capture_window::run` is the bounded capture run's own, simpler runner: it draws a scene in a
// window for a number of frames and counts them.
//
// Call either on the process's main thread, one run at a time; the `WindowApp` is called on that
// thread only. The runner never reaches into the program: everything crosses `WindowApp`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ks/assets/error.hpp"
#include "ks/render/scene/scene.hpp"
#include "ks/render/wind/app.hpp"

namespace ks::render::wind {

// Runs the window (see the header comment). An io error whose one line says why the run failed:
// "event loop: ...", "create window: ...", "the render thread stopped".
Result<RunOutcome> run(const Scene& scene, const WindowConfig& config, WindowApp& app,
                       std::optional<std::uint64_t> frame_bound);

// The line a window close that the program declines writes to the error stream.
inline constexpr std::string_view kCloseIgnored = "ks-render: window close request ignored (unattended run)";

}  // namespace ks::render::wind

namespace ks::render::capture_window {

struct CaptureWindowApp {
    const Scene* scene = nullptr;
    std::string title;
    std::uint32_t width = 320;
    std::uint32_t height = 180;
    std::uint64_t frames_requested = 1;
    // Success: "adapter (backend)"; failure: the failure text ("the window never opened" until set-up).
    Result<std::string> outcome = Unexpected(KsError(ErrorKind::Io, "the window never opened"));
    std::uint64_t frames_presented = 0;
    std::uint64_t frame_counter = 0;
    // Called after each counted frame (tests close the window from here).
    std::function<void(std::uint64_t)> after_frame;
};

// Opens the window, the GPU, the surface and a renderer for the scene, and draws one frame per
// redraw until `frames_requested` frames were counted or the window is closed.
void run(CaptureWindowApp& app);
// Asks the running loop to close the window (as a close request of the window system).
void request_close();

}  // namespace ks::render::capture_window
