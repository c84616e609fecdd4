// What the window runner asks of the program (`WindowApp`) and the records that cross between
// the program, the runner and the drawing thread: the program's frame result (`FrameOutput`),
// its scene half (`SceneFrame`, answered at once with the drawn flags) and its drawing half
// (`FramePacket`, answered later with a `FrameReport`), and the interface-only frame.
//
// Every `WindowApp` operation is called on the event-loop thread (the thread that called
// `wind::run`). Records move by value; pictures and handles inside them are shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ks/render/math/math.hpp"
#include "ks/render/renderer/frame_inputs.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/scene/scene.hpp"
#include "ks/render/ui_window/layers.hpp"
#include "ks/render/wind/input.hpp"

namespace ks::render::wind {

struct WindowConfig {
    std::string title;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    bool fullscreen = false;
};

// The answer of a run that ended normally: "adapter (backend)" (empty when boot never got that
// far) and the frames drawn.
struct RunOutcome {
    std::string adapter;
    std::uint64_t frames_drawn = 0;
};

struct ScreenshotRequest {
    std::string path;
    std::uint32_t tag = 0;
};
struct ScreenshotResult {
    std::string path;
    std::uint32_t tag = 0;
    std::optional<std::string> error;  // none: written
};

// A scene the program wants drawn. Kind 0: a whole scene (`scene`); its fresh-start flag forbids
// keeping the renderer's transient state. Kind 1: a growth of the scene the renderer last took,
// computed against `nodes` nodes and `textures` texture slots, with the nodes and slots to append.
struct SceneRequest {
    std::uint8_t kind = 0;
    std::uint64_t nodes = 0;
    std::uint64_t textures = 0;
    std::shared_ptr<Scene> scene;
    std::vector<SceneNode> grown_nodes;
    std::vector<TextureSlot> grown_textures;
    bool fresh_start = false;
};

// A colour cursor picture: RGBA8 pixels (shared), its id and hot spot.
struct CursorPicture {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint64_t id = 0;
    std::uint16_t hot_x = 0, hot_y = 0;
    std::uint16_t width = 0, height = 0;
};

// The program's result of one frame. A frame with a screen picture is an interface frame (only
// the screen picture, its patch and the marks layer are drawn); otherwise a world frame.
struct FrameOutput {
    std::vector<Mat4> node_transforms;
    std::vector<std::pair<std::uint64_t, float>> node_values;
    std::optional<LoggedLayer> hud;     // layer A
    std::optional<PlacedLayer> marks;
    std::optional<MenuLayer> menu;      // layer B
    std::optional<PlacedLayer> top;
    std::optional<ChangedArea> screen_patch;
    std::shared_ptr<const LayerPicture> screen;
    std::optional<std::string> title;
    std::optional<float> day_time;  // day fraction
    std::uint64_t tick = 0;
    std::optional<bool> raining;
    std::optional<Camera> camera;  // none: the renderer keeps its camera
    std::optional<float> distance_override;
    std::optional<float> fog_distance;
    std::optional<float> shadow_softness;
    std::optional<std::uint8_t> weather_kind;
    float weather_hold = 0;
    std::shared_ptr<const CursorPicture> cursor_picture;
    std::uint8_t cursor_mode = 0;  // 0 free, 1 held, 2 held at the centre
    bool hide_cursor = false;
};

// The scene half of a world frame.
struct SceneFrame {
    std::vector<Mat4> node_transforms;
    std::optional<float> day_time;
    OverlayHandles overlay;
    std::uint64_t tick = 0;
    std::optional<bool> raining;
    std::optional<Camera> camera;
    std::optional<std::uint8_t> weather_kind;
    float weather_hold = 0;
    std::uint32_t whole_uploads = 0;
};

// The drawing half of a world frame.
struct FramePacket {
    std::vector<std::pair<std::uint64_t, float>> node_values;
    std::optional<LoggedLayer> hud;
    std::optional<PlacedLayer> marks;
    std::optional<MenuLayer> menu;
    std::optional<PlacedLayer> top;
    std::optional<ScreenshotRequest> screenshot;
    std::optional<float> distance_override;
    std::optional<float> fog_distance;
    std::optional<float> shadow_softness;
    double runner_ms = 0;
    std::uint32_t whole_uploads = 0;
    bool snapshot_wanted = false;
};

// A HUD layer fact: the layer generation the drawing thread copied, when it drew the layer.
using LayerFact = std::optional<std::uint64_t>;

struct FrameReport {
    LayerFact layer_a, layer_b;
    std::vector<std::pair<std::string, double>> cpu_rows, gpu_rows;
    std::optional<ScreenshotResult> screenshot;
    std::optional<std::vector<std::uint8_t>> snapshot;
    FrameStats counters;
    double encode_ms = 0, hud_ms = 0, acquire_ms = 0, present_ms = 0, runner_ms = 0;
    double pose_ms = 0, redraw_ms = 0;  // filled by the runner's frame finish
    double total_ms = 0;
    bool skipped = false;
};

// The interface-only frame.
struct UiFramePacket {
    std::shared_ptr<const LayerPicture> screen;
    std::optional<ChangedArea> patch;
    std::optional<ScreenshotRequest> screenshot;
    std::optional<PlacedLayer> marks;
    bool snapshot_wanted = false;
};
struct UiFrameReply {
    std::optional<ScreenshotResult> screenshot;
    std::optional<std::vector<std::uint8_t>> snapshot;
};

// The answer of a scene-change poll: the time from the start of the change to its hand-over, the
// number of leading texture slots the renderer now holds, whether the renderer was grown in
// place, and the status: 0 handed over, 1 dropped, 2 not finished, 3 waiting for the worker.
struct SceneReply {
    std::uint8_t status = 0;
    double build_ms = 0;
    std::uint64_t texture_count = 0;
    bool extended = false;
};

// What the runner asks of the program, in the runner's slot order. The defaults describe a
// program without a game: no overlay, no scene requests, no screenshots.
class WindowApp {
  public:
    virtual ~WindowApp() = default;
    virtual OverlayHandles overlay_handles() { return {}; }
    virtual void input(const InputEvent& event, std::uint32_t width, std::uint32_t height) = 0;
    virtual FrameOutput frame(std::uint32_t width, std::uint32_t height) = 0;
    virtual bool should_exit(bool world_frame, bool interface_frame) = 0;
    virtual std::optional<SceneRequest> take_scene_request() { return std::nullopt; }
    virtual std::shared_ptr<const void> effects_feed() { return nullptr; }
    virtual std::optional<ScreenshotRequest> pending_screenshot() { return std::nullopt; }
    virtual bool take_snapshot_request() { return false; }
    virtual void snapshot_taken(std::vector<std::uint8_t> bytes) { (void)bytes; }
    virtual void screenshot_finished(const std::string& path, const std::optional<std::string>& error) {
        (void)path;
        (void)error;
    }
    virtual bool keep_window_open() { return false; }
    virtual void release_uploaded_textures(std::uint64_t count) { (void)count; }
    virtual void scene_swapped(bool extended) { (void)extended; }
    virtual void scene_request_dropped() {}
    virtual bool has_scene_source() { return false; }
    virtual std::vector<std::array<std::uint8_t, 72>> drawn_feedback(const std::vector<std::uint8_t>& drawn) {
        (void)drawn;
        return {};
    }
};

}  // namespace ks::render::wind
