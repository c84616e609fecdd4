// The interface layers of a window frame, as the program hands them to the presentation: the
// HUD layer (a picture with its log of painted rectangles), the placed layers (marks and top:
// a picture with the rectangles that changed), the menu layer (hud.hpp) and the screen picture
// of frames without a world.
//
// Uploads follow the changes: `hud::changed_rects` answers the rectangles painted since a known
// generation, touching and overlapping ones merged, nine or more collapsed into their bounding
// box; `hud::freeze_layer_a` copies those rectangles into one of the runner's two snapshot
// buffers so that the render thread never reads a picture being painted. Pictures are shared
// read-only once handed over. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/hud/hud.hpp"

namespace ks::render {

// One painted rectangle of a picture, stamped with the picture's generation at the time.
using LayerChange = LayerDirtyEntry;

// Half-open rectangle (x1, y1 exclusive), the interface surface's dirty bounds.
using DirtyRect = DirtyBounds;
inline bool is_empty(const DirtyRect& r) {
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

// A picture with its change log, oldest change first; `oldest` is the oldest generation the log
// still covers.
struct LoggedLayer {
    std::vector<LayerChange> changes;
    std::shared_ptr<const LayerPicture> picture;
    std::uint64_t generation = 0;
    std::uint64_t oldest = 0;
};

// A picture placed on the screen with the rectangles that changed; `shared` marks a picture
// that never changes under the same handle.
struct PlacedLayer {
    std::vector<DirtyRect> dirty;
    std::shared_ptr<const LayerPicture> picture;
    UiRect placement;
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
    bool shared = false;

    static PlacedLayer from_shared(std::shared_ptr<const LayerPicture> picture);
    static PlacedLayer from_picture(LayerPicture picture);
};

// New pixels for a rectangle of the screen picture (frames without a world).
struct ChangedArea {
    std::vector<std::uint8_t> pixels;  // RGBA8
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
};

namespace ui_window {
// Non-zero sides, a representable size and exactly width x height x 4 bytes.
bool is_whole(const LayerPicture& picture);
// The screen picture's checks, with the presenter's error texts.
Result<void> check_screen_picture(const LayerPicture& picture);
// Merges rectangles: empty ones are dropped, each grows over every listed one it overlaps or
// touches; when `collapse_at` or more remain, their bounding box alone.
std::vector<DirtyRect> merge_rects(const std::vector<DirtyRect>& rects, std::size_t collapse_at);
DirtyRect to_dirty(const UiRect& rect);
UiRect to_rect(const DirtyRect& rect);

// The in-game menu over the HUD under the menu's veil, as the compositor computes it: the HUD
// pixel veiled by dim (straight blend of opaque black at dim), then the menu pixel over it
// premultiplied. RGBA bytes in and out.
std::array<std::uint8_t, 4> menu_composite_pixel(const std::array<std::uint8_t, 4>& hud,
                                                 const std::array<std::uint8_t, 4>& menu, std::uint8_t dim);
}  // namespace ui_window

namespace hud {
// The rectangles painted since `known` (see the header comment); the whole picture when `known`
// is absent or older than the log; none when `known` is the layer's generation.
std::vector<UiRect> changed_rects(const LoggedLayer& layer, std::optional<std::uint64_t> known);
// Copies the changed rectangles into `slot` (a new zero-filled picture when the slot's size
// differs; copied first when another holder still shares it) and answers a layer pointing at it.
LoggedLayer freeze_layer_a(const LoggedLayer& layer, std::optional<std::uint64_t> known,
                           std::shared_ptr<LayerPicture>& slot);
}  // namespace hud

}  // namespace ks::render
