// Layer change tracking: rectangles are clipped to the picture, merged while they overlap or
// touch (so a stroke of small paints becomes one upload), and collapsed into one bounding box
// when too many remain (many small uploads cost more than one larger one).
#include "ks/render/ui_window/layers.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ks/render/marks/marks.hpp"

namespace ks::render {

namespace {

DirtyRect bounding_of(const std::vector<DirtyRect>& list) {
    DirtyRect box = list.front();
    for (const auto& r : list)
        box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
    return box;
}

}  // namespace

PlacedLayer PlacedLayer::from_shared(std::shared_ptr<const LayerPicture> picture) {
    PlacedLayer layer;
    const std::uint32_t w = picture ? picture->width : 0, h = picture ? picture->height : 0;
    layer.dirty = {{0, 0, w, h}};
    layer.placement = {0, 0, w, h};
    layer.picture_width = w;
    layer.picture_height = h;
    layer.picture = std::move(picture);
    layer.shared = true;
    return layer;
}

PlacedLayer PlacedLayer::from_picture(LayerPicture picture) {
    PlacedLayer layer = from_shared(std::make_shared<const LayerPicture>(std::move(picture)));
    layer.shared = false;
    return layer;
}

bool ui_window::is_whole(const LayerPicture& p) {
    if (p.width == 0 || p.height == 0) return false;
    const std::uint64_t pixels = std::uint64_t{p.width} * p.height;
    if (pixels >= (1ull << 62)) return false;
    return p.bytes.size() == pixels * 4;
}

Result<void> ui_window::check_screen_picture(const LayerPicture& p) {
    const std::uint64_t pixels = std::uint64_t{p.width} * p.height;
    if (pixels >= (1ull << 62))
        return Unexpected(KsError(ErrorKind::Limit, "the presented frame has no representable byte size"));
    const std::uint64_t need = pixels * 4;
    if (p.bytes.size() != need)
        return Unexpected(KsError(ErrorKind::Schema,
                                  fmt::format("the presented frame is {}x{} needing {} bytes, but holds {}", p.width,
                                              p.height, need, p.bytes.size())));
    if (p.width == 0 || p.height == 0)
        return Unexpected(KsError(ErrorKind::Schema, "a presented frame needs a non-zero size"));
    return {};
}

std::vector<DirtyRect> ui_window::merge_rects(const std::vector<DirtyRect>& rects, std::size_t collapse_at) {
    // The marks canvases merge the same way (and collapse above 64 on their own).
    std::vector<PaintRect> paint;
    paint.reserve(rects.size());
    for (const auto& r : rects) paint.push_back({r.x0, r.y0, r.x1, r.y1});
    std::vector<DirtyRect> list;
    for (const auto& p : ks::render::merge_rects(paint)) list.push_back({p[0], p[1], p[2], p[3]});
    if (!list.empty() && list.size() >= collapse_at) return {bounding_of(list)};
    return list;
}

DirtyRect ui_window::to_dirty(const UiRect& r) {
    const std::uint32_t x0 = static_cast<std::uint32_t>(std::max(r.x, 0));
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::max(r.y, 0));
    const auto sat = [](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t s = std::uint64_t{a} + b;
        return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
    };
    return {x0, y0, sat(x0, r.width), sat(y0, r.height)};
}

UiRect ui_window::to_rect(const DirtyRect& r) {
    return {static_cast<std::int32_t>(r.x0), static_cast<std::int32_t>(r.y0), r.x1 - r.x0, r.y1 - r.y0};
}

std::array<std::uint8_t, 4> ui_window::menu_composite_pixel(const std::array<std::uint8_t, 4>& h,
                                                            const std::array<std::uint8_t, 4>& m, std::uint8_t dim) {
    const std::uint32_t d = dim, inv = 255 - d;
    std::array<std::uint32_t, 4> veiled{};
    for (int c = 0; c < 3; ++c) veiled[c] = (h[c] * inv + 127) / 255;
    veiled[3] = std::min<std::uint32_t>((d * 255 + h[3] * inv + 127) / 255, 255);
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 4; ++c) {
        if (m[3] == 255)
            out[c] = m[c];
        else if (m[3] == 0)
            out[c] = static_cast<std::uint8_t>(veiled[c]);
        else
            out[c] = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(m[c] + (veiled[c] * (255u - m[3]) + 127) / 255, 255));
    }
    return out;
}

std::vector<UiRect> hud::changed_rects(const LoggedLayer& layer, std::optional<std::uint64_t> known) {
    const std::uint32_t w = layer.picture ? layer.picture->width : 0;
    const std::uint32_t h = layer.picture ? layer.picture->height : 0;
    if (known && *known == layer.generation) return {};
    if (!known || *known < layer.oldest || *known > layer.generation) return {UiRect{0, 0, w, h}};
    std::vector<DirtyRect> list;
    for (const auto& change : layer.changes) {
        if (change.generation <= *known) continue;
        const std::int64_t x_end = std::int64_t{change.x} + change.width;
        const std::int64_t y_end = std::int64_t{change.y} + change.height;
        if (x_end < 0 || y_end < 0) continue;
        DirtyRect r{static_cast<std::uint32_t>(std::clamp<std::int64_t>(change.x, 0, w)),
                    static_cast<std::uint32_t>(std::clamp<std::int64_t>(change.y, 0, h)),
                    static_cast<std::uint32_t>(std::min<std::int64_t>(x_end, w)),
                    static_cast<std::uint32_t>(std::min<std::int64_t>(y_end, h))};
        if (!is_empty(r)) list.push_back(r);
    }
    list = ui_window::merge_rects(list, 9);
    std::vector<UiRect> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(ui_window::to_rect(r));
    return out;
}

LoggedLayer hud::freeze_layer_a(const LoggedLayer& layer, std::optional<std::uint64_t> known,
                                std::shared_ptr<LayerPicture>& slot) {
    const auto rects = changed_rects(layer, known);
    if (rects.empty() || !layer.picture) return {{}, layer.picture, layer.generation, layer.oldest};
    const LayerPicture& live = *layer.picture;
    if (!slot || slot->width != live.width || slot->height != live.height || slot->bytes.size() != live.bytes.size())
        slot = std::make_shared<LayerPicture>(LayerPicture{std::vector<std::uint8_t>(live.bytes.size()), live.width,
                                                           live.height});
    else if (slot.use_count() > 1)
        slot = std::make_shared<LayerPicture>(*slot);
    LayerPicture& out = *slot;
    const std::uint64_t row_bytes = std::uint64_t{live.width} * 4;
    for (const auto& r : rects) {
        const auto d = ui_window::to_dirty(r);
        for (std::uint32_t y = d.y0; y < d.y1; ++y) {
            const std::uint64_t start = y * row_bytes + std::uint64_t{d.x0} * 4;
            const std::uint64_t end = y * row_bytes + std::uint64_t{d.x1} * 4;
            if (end > live.bytes.size() || end > out.bytes.size() || start >= end) continue;
            std::memcpy(out.bytes.data() + start, live.bytes.data() + start, end - start);
        }
    }
    LoggedLayer frozen;
    for (const auto& r : rects) frozen.changes.push_back({layer.generation, r.x, r.y, r.width, r.height});
    frozen.picture = slot;
    frozen.generation = layer.generation;
    frozen.oldest = known.value_or(0);
    return frozen;
}

}  // namespace ks::render
