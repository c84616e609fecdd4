// The freeze computes the area to copy, makes the buffer the live picture's size and exclusively
// owned, copies row by row within both pictures, and answers the frozen layer.
#include "ks/render/hud/hud.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ks::render::hud {

MenuLayer freeze_layer_b(const MenuLayer& layer, bool hint_present, std::uint64_t hint,
                         std::shared_ptr<LayerPicture>& slot) {
    if (!layer.picture) return layer;
    const LayerPicture& live = *layer.picture;
    const std::int64_t pw = live.width, ph = live.height;
    UiRect area;
    if (hint_present && hint == layer.generation) return layer;
    if (hint_present && layer.base_generation <= hint && hint <= layer.generation) {
        std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
        std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
        bool any = false;
        for (const auto& e : layer.dirty) {
            if (e.generation <= hint) continue;
            any = true;
            min_x = std::min<std::int64_t>(min_x, e.x);
            min_y = std::min<std::int64_t>(min_y, e.y);
            max_x = std::max<std::int64_t>(max_x, static_cast<std::int64_t>(e.x) + e.width);
            max_y = std::max<std::int64_t>(max_y, static_cast<std::int64_t>(e.y) + e.height);
        }
        if (!any) return layer;
        const std::int64_t x0 = std::clamp<std::int64_t>(min_x, 0, pw), x1 = std::min(max_x, pw);
        const std::int64_t y0 = std::clamp<std::int64_t>(min_y, 0, ph), y1 = std::min(max_y, ph);
        area = UiRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                      static_cast<std::uint32_t>(std::max<std::int64_t>(x1 - x0, 0)),
                      static_cast<std::uint32_t>(std::max<std::int64_t>(y1 - y0, 0))};
    } else if (hint_present) {
        area = UiRect{0, 0, live.width, live.height};
    } else {
        area = layer.rect;
    }

    const std::uint64_t wide = static_cast<std::uint64_t>(live.width) * live.height;
    const std::size_t bytes = wide > std::numeric_limits<std::size_t>::max() / 4
                                  ? std::numeric_limits<std::size_t>::max()
                                  : static_cast<std::size_t>(wide * 4);
    if (!slot || slot->width != live.width || slot->height != live.height || slot->bytes.size() != bytes)
        slot = std::make_shared<LayerPicture>(
            LayerPicture{std::vector<std::uint8_t>(bytes, 0), live.width, live.height});
    if (slot.use_count() > 1) slot = std::make_shared<LayerPicture>(*slot);

    if (slot->width == live.width && slot->height == live.height && live.bytes.size() >= bytes) {
        const std::int64_t row0 = std::max<std::int64_t>(area.y, 0), col0 = std::max<std::int64_t>(area.x, 0);
        const std::int64_t row1 = std::min<std::int64_t>(row0 + area.height, ph);
        const std::int64_t col1 = std::min<std::int64_t>(col0 + area.width, pw);
        if (col0 < col1)
            for (std::int64_t y = row0; y < row1; ++y) {
                const auto at = static_cast<std::size_t>((y * pw + col0) * 4);
                std::memcpy(&slot->bytes[at], &live.bytes[at], static_cast<std::size_t>(col1 - col0) * 4);
            }
    }

    MenuLayer out;
    out.dirty = {LayerDirtyEntry{layer.generation, area.x, area.y, area.width, area.height}};
    out.picture = slot;
    out.generation = layer.generation;
    out.base_generation = hint_present ? hint : 0;
    out.rect = area;
    out.flags = layer.flags;
    return out;
}

}  // namespace ks::render::hud
