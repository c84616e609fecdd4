// HUD layers as the renderer takes them: the menu layer (layer B) record and its freeze, the
// copy of the live picture into one of the window runner's two snapshot buffers so that the
// render thread never reads a picture the event-loop thread is painting.
//
// Runs on the event-loop thread. The buffer handed to the render thread is shared; the freeze
// copies a buffer first when another holder still shares it (copy on write).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ks/render/surface/surface.hpp"

namespace ks::render {

struct LayerPicture {
    std::vector<std::uint8_t> bytes;  // RGBA8, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LayerDirtyEntry {
    std::uint64_t generation = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const LayerDirtyEntry&, const LayerDirtyEntry&) = default;
};

// The menu layer: the live picture with the rectangles painted since `base_generation`.
struct MenuLayer {
    std::vector<LayerDirtyEntry> dirty;
    std::shared_ptr<const LayerPicture> picture;
    std::uint64_t generation = 0;
    std::uint64_t base_generation = 0;
    UiRect rect;
    std::uint8_t flags = 0;
    std::uint8_t dim = 0;  // the veil over what lies under the menu: 0 none, else dim / 255
};

namespace hud {

// Copies what changed since the hint's generation (the whole picture when the hint lies outside
// the dirty list, the layer's own rectangle without a hint) into `slot` and answers a layer that
// points at it. A hint equal to the layer's generation, or no newer entry, answers the live
// layer unchanged and leaves the buffer alone.
MenuLayer freeze_layer_b(const MenuLayer& layer, bool hint_present, std::uint64_t hint,
                         std::shared_ptr<LayerPicture>& slot);

}  // namespace hud
}  // namespace ks::render
