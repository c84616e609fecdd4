// Both tests are one pass over the pixels with integer counts; the slot forms answer stored
// facts first and skip decoding for pictures that cannot have a transparent pixel.
#include "ks/render/scene/textures.hpp"

#include <algorithm>

namespace ks::render {

namespace image_tests {
namespace {
bool sized(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0 && rgba.size() == static_cast<std::uint64_t>(width) * height * 4;
}
}  // namespace

bool has_dark_fringe(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (!sized(rgba, width, height)) return false;
    std::uint64_t transparent = 0, faint = 0, dark_faint = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i + 3];
        if (a == 0) {
            ++transparent;
        } else if (a < 49) {
            ++faint;
            if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 153) ++dark_faint;
        }
    }
    return transparent >= 1 && faint > 95 &&
           static_cast<float>(dark_faint) >= 0.8f * static_cast<float>(faint);
}

bool is_dim_translucent(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (!sized(rgba, width, height)) return false;
    std::uint64_t visible = 0, opaque = 0, sum = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i + 3];
        if (a == 0) continue;
        ++visible;
        if (a == 255) ++opaque;
        sum += static_cast<std::uint64_t>(rgba[i]) + rgba[i + 1] + rgba[i + 2];
    }
    if (visible == 0) return false;
    const std::uint64_t total = rgba.size() / 4;
    const double v = static_cast<double>(visible);
    return static_cast<double>(opaque) / v <= 0.6 && static_cast<double>(sum) / (3.0 * v) <= 110.0 &&
           static_cast<double>(total - visible) / static_cast<double>(total) <= 0.5;
}
}  // namespace image_tests

namespace {

// None when the answer is known without pixels: stored facts, or a picture without alpha.
std::optional<bool> quick_answer(const TextureSlot& slot, std::uint8_t stored) {
    if (slot.facts.opaque != 2) return stored != 0;
    if (const auto* rgba = std::get_if<RgbaPixels>(&slot.pixels)) {
        if (*rgba) {
            bool all_opaque = true;
            for (std::size_t i = 3; i < (*rgba)->size(); i += 4)
                if ((**rgba)[i] != 255) {
                    all_opaque = false;
                    break;
                }
            if (all_opaque) return false;
        }
    } else if (const auto& block = std::get<BlockPixels>(slot.pixels)) {
        if (!block->has_transparent && !block->has_partial) return false;
    }
    return std::nullopt;
}

template <typename Test>
bool slot_test(const TextureSlot& slot, std::uint8_t stored, Test test) {
    if (auto quick = quick_answer(slot, stored)) return *quick;
    auto pixels = slot.decode_rgba();
    if (!pixels || !*pixels) return false;
    return test(std::span<const std::uint8_t>(**pixels), slot.width, slot.height);
}

}  // namespace

bool TextureSlot::has_dark_fringe() const {
    return slot_test(*this, facts.dark_fringe, image_tests::has_dark_fringe);
}
bool TextureSlot::is_dim_translucent() const {
    return slot_test(*this, facts.dark_veil, image_tests::is_dim_translucent);
}

namespace art {
bool fringe_verdict(const TextureSlot& slot) {
    return slot.has_dark_fringe() && !slot.is_dim_translucent();
}
bool fringe_verdict(const SlotLoader& loader, std::string_view name) {
    auto slot = loader(name);
    if (!slot) return false;
    return fringe_verdict(*slot);
}
}  // namespace art

}  // namespace ks::render
