// Pixel statistics of a texture that decide how its transparent edges are drawn: the dark fringe
// (a band of faint, dark pixels around transparent parts: at least one transparent pixel, more
// than 95 faint ones (alpha 1..48), at least 80 % of them dark (r + g + b < 153)) and the dim
// translucent picture (smoke, shadow, haze: at most 60 % of the visible pixels opaque, a mean
// colour of at most 110, at most half the picture transparent). A texture with a dark fringe
// that is not dim translucent is a black sheet. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ks/render/scene/scene.hpp"

namespace ks::render {

namespace image_tests {
// The tests on raw RGBA8 pixels; false unless the byte count is width × height × 4 with both
// sides non-zero.
bool has_dark_fringe(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
bool is_dim_translucent(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
}  // namespace image_tests

namespace art {
using SlotLoader = std::function<std::optional<TextureSlot>(std::string_view name)>;
// Loads the slot; false when the loader answers none, else dark fringe and not dim translucent.
bool fringe_verdict(const SlotLoader& loader, std::string_view name);
// The same verdict of a slot in hand.
bool fringe_verdict(const TextureSlot& slot);
}  // namespace art

}  // namespace ks::render
