// The window's drawing state and its presentation: the `Renderer` of the current scene, the
// window surface, the frame texture every frame is drawn into (the surface's size and format;
// presenting copies it into the swap chain's image, and screenshots and snapshots read it back),
// the live depth target and the interface layers.
//
// `WindowDrawing` is owned by the render thread, or by the event-loop thread when drawing inline;
// one thread at a time. The helpers below it are pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/surface.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/ui_window/presenter.hpp"
#include "ks/render/wind/link.hpp"
#include "ks/render/wind/scene_change.hpp"

namespace ks::render::wind {

// The surface's format choice: the first format offered (bgra8unorm-srgb when none) in sRGB;
// with HDR auto or on, rgba16float in extended sRGB linear, else rgb10a2unorm in BT.2100 PQ.
struct SurfaceChoice {
    std::string name;
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8UnormSrgb;
    gpu::ColourSpace space = gpu::ColourSpace::Srgb;
    bool hdr = false;
};
SurfaceChoice choose_surface_format(const gpu::SurfaceCapabilities& caps, HdrMode mode);
std::string_view hdr_mode_word(HdrMode mode);
// The boot's surface line (without the line end).
std::string surface_line(const SurfaceChoice& choice, HdrMode mode, bool bloom, float paper_white);
// A side as configured: 1 for 0, else at most the device's largest 2D dimension (0 counts as 1).
std::uint32_t surface_side(std::uint32_t side, std::uint32_t max_dimension);
// The frame's node values: the table emptied, then grown with zeros up to each index, each
// entry max(value, 0).
void apply_node_values(std::vector<float>& table, std::span<const std::pair<std::uint64_t, float>> values);
// HALVENDOR_VIEW: exactly six comma-separated numbers (blanks around each allowed): eye and target.
std::optional<std::pair<Vec3, Vec3>> parse_view(std::string_view text);
// The camera of a frame: the scenario's override, else HALVENDOR_VIEW (field of view 50, the
// tuning near and far planes), else the frame's own.
std::optional<Camera> frame_camera(const std::optional<Camera>& own);

class WindowDrawing final : public Drawing {
  public:
    struct Parts {
        gpu::Gpu gpu;
        gpu::Surface surface;
        Scene scene;
        std::unique_ptr<Renderer> renderer;
        bool surface_readable = false;
        bool profile = false;
    };
    // Makes the frame texture and the live depth target at the surface's configured size.
    explicit WindowDrawing(Parts parts);
    ~WindowDrawing() override;

    std::vector<std::uint8_t> sync_scene_frame(SceneFrame frame) override;
    FrameReport draw_world_frame(FramePacket packet) override;
    UiFrameReply draw_ui_frame(UiFramePacket packet) override;
    std::pair<std::uint32_t, std::uint32_t> resize(std::uint32_t width, std::uint32_t height) override;
    void set_vsync(bool vsync) override;
    void attach_effects(std::shared_ptr<const void> feed) override;
    SceneAnswer poll_scene(double slice_ms, bool wait) override;
    Result<void> start_scene(SceneRequest request) override;
    bool profile() const override { return parts_.profile; }

    Renderer& renderer() { return *parts_.renderer; }
    gpu::Surface& surface() { return parts_.surface; }
    const std::vector<float>& node_values() const { return node_values_; }
    void set_surface_readable(bool readable) { parts_.surface_readable = readable; }
    std::uint64_t effects_attached() const { return effects_attached_; }
    ui_window::UiPresenter* presenter() { return presenter_.get(); }

  private:
    SceneChanger::Target scene_target();
    void make_targets();
    // Presents the frame texture (a capture frame retries with a reconfiguration three times);
    // answers whether an image was obtained.
    bool present(bool capture);
    // The screenshot and snapshot of the frame texture, after it was presented.
    void finish(std::optional<ScreenshotRequest> screenshot, bool snapshot, std::optional<ScreenshotResult>& shot,
                std::optional<std::vector<std::uint8_t>>& thumb);
    Result<std::vector<std::uint8_t>> read_frame_rgba();

    Parts parts_;
    gpu::Texture frame_;
    gpu::TextureView frame_view_;
    gpu::TextureView depth_;
    std::vector<float> node_values_;
    std::optional<ScreenshotRequest> pending_screenshot_;
    bool snapshot_wanted_ = false;
    std::shared_ptr<const void> feed_;
    std::uint64_t effects_attached_ = 0;
    std::unique_ptr<ui_window::UiPresenter> presenter_;
    // After parts_: a build still running is waited for before the renderer goes.
    SceneChanger changer_;
};

}  // namespace ks::render::wind
