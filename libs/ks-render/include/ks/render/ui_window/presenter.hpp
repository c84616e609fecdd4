// The interface presenter: uploads the interface pictures into one texture per layer, only the
// rectangles that changed, and draws them over the frame: the marks layer, the HUD layer and the
// menu layer (with the menu's veil, or the integer menu composite that reproduces the CPU
// compositor) in one pass, the top layer in its own pass, and in frames without a world the
// screen picture with its changed area.
//
// Owned by the drawing thread (whoever holds the renderer); one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/gpu.hpp"
#include "ks/render/ui_window/layers.hpp"

namespace ks::render::ui_window {

struct LayerTexture {
    gpu::Texture texture;
    gpu::TextureView raw;   // rgba8unorm: the stored (encoded) values
    gpu::TextureView srgb;  // decoded when sampled
    gpu::BindGroup group;
    std::uint32_t width = 0, height = 0;
};

class UiPresenter {
  public:
    static Result<std::unique_ptr<UiPresenter>> create(const gpu::Device& device, const gpu::Queue& queue,
                                                       gpu::TextureFormat target);

    // The marks, HUD and menu layers over the target; a HUD picture that is not whole is refused
    // ("the HUD layer is not a whole RGBA8 picture") and nothing is drawn.
    Result<void> draw_ui_layer(const std::optional<LoggedLayer>& hud, const std::optional<PlacedLayer>& marks,
                               const std::optional<MenuLayer>& menu, const gpu::TextureView& target,
                               std::uint32_t width, std::uint32_t height);
    Result<void> draw_top_layer(const PlacedLayer& top, const gpu::TextureView& target, std::uint32_t width,
                                std::uint32_t height);
    // The screen picture (uploaded when its handle changes) with its changed area, replacing the
    // target's contents.
    Result<void> draw_screen_picture(const std::shared_ptr<const LayerPicture>& picture,
                                     const std::optional<ChangedArea>& area, const gpu::TextureView& target);

    // The generations the HUD and menu textures show (the report's layer facts).
    std::optional<std::uint64_t> hud_generation() const;
    std::optional<std::uint64_t> menu_generation() const;
    // Diagnostics: texels written, and how often the dim and menu pipelines were built.
    std::uint64_t copied_texels = 0;
    std::uint32_t dim_builds = 0;
    std::uint32_t menu_builds = 0;

  private:
    UiPresenter() = default;
    LayerTexture make_texture(std::uint32_t width, std::uint32_t height);
    void write_rect(const LayerTexture& texture, const LayerPicture& picture, const UiRect& rect);
    std::optional<LayerTexture> upload_placed(std::optional<LayerTexture> cached, const PlacedLayer& layer,
                                              std::vector<DirtyRect>& pending);
    gpu::RenderPipeline pipeline(const std::string& entry, const gpu::PipelineLayout& layout, bool premultiplied,
                                 std::optional<double> dim);

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::TextureFormat target_ = gpu::TextureFormat::Bgra8UnormSrgb;
    std::vector<DirtyRect> marks_pending_, top_pending_;
    std::optional<LayerTexture> screen_, hud_, marks_, top_, menu_;
    std::uint64_t hud_generation_ = 0, menu_generation_ = 0;
    gpu::Sampler sampler_;
    gpu::BindGroupLayout frame_layout_, menu_layout_;
    gpu::PipelineLayout layout_, menu_pipeline_layout_;
    gpu::ShaderModule module_;
    gpu::RenderPipeline replace_, premultiplied_;
    std::optional<std::pair<gpu::RenderPipeline, std::uint8_t>> dim_pipeline_, menu_pipeline_;
    std::shared_ptr<const LayerPicture> screen_picture_, marks_picture_;
    bool area_written_ = false;
    UiRect area_rect_;
};

}  // namespace ks::render::ui_window
