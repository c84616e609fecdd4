#include <gtest/gtest.h>

#include "ks/render/hud/hud.hpp"

namespace ks::render {
namespace {

MenuLayer layer_of(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
    MenuLayer l;
    l.picture = std::make_shared<const LayerPicture>(
        LayerPicture{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, fill), w, h});
    l.generation = 5;
    l.base_generation = 2;
    l.rect = UiRect{0, 0, w, h};
    l.flags = 9;
    return l;
}

TEST(HudFreeze, CurrentHintLeavesTheBufferAlone) {
    MenuLayer l = layer_of(4, 4, 1);
    std::shared_ptr<LayerPicture> slot;
    const MenuLayer out = hud::freeze_layer_b(l, true, 5, slot);
    EXPECT_EQ(out.picture, l.picture);
    EXPECT_EQ(slot, nullptr);
}

TEST(HudFreeze, CopiesOnlyNewerDirtyAreaClipped) {
    MenuLayer l = layer_of(4, 4, 7);
    l.dirty = {{3, 0, 0, 4, 4}, {4, -2, 1, 3, 1}, {5, 3, 2, 5, 1}};
    std::shared_ptr<LayerPicture> slot;
    const MenuLayer out = hud::freeze_layer_b(l, true, 3, slot);
    ASSERT_TRUE(slot);
    EXPECT_EQ(out.rect, (UiRect{0, 1, 4, 2}));
    EXPECT_EQ(out.dirty, (std::vector<LayerDirtyEntry>{{5, 0, 1, 4, 2}}));
    EXPECT_EQ(out.base_generation, 3u);
    EXPECT_EQ(out.flags, 9);
    EXPECT_EQ(slot->bytes[0], 0);          // row 0 not copied
    EXPECT_EQ(slot->bytes[4 * 4], 7);      // row 1 copied
    EXPECT_EQ(slot->bytes[3 * 4 * 4], 0);  // row 3 not copied
}

TEST(HudFreeze, EntryLeftOfThePictureCopiesNothing) {
    MenuLayer l = layer_of(4, 4, 7);
    l.dirty = {{5, -10, 0, 3, 4}};
    std::shared_ptr<LayerPicture> slot;
    const MenuLayer out = hud::freeze_layer_b(l, true, 4, slot);
    EXPECT_EQ(out.rect.width, 0u);
    EXPECT_EQ(out.dirty.size(), 1u);
    EXPECT_EQ(slot->bytes, std::vector<std::uint8_t>(64, 0));
}

TEST(HudFreeze, ResizedPictureGetsAFreshBufferAndSharedBuffersAreCopied) {
    std::shared_ptr<LayerPicture> slot =
        std::make_shared<LayerPicture>(LayerPicture{std::vector<std::uint8_t>(16, 3), 2, 2});
    MenuLayer l = layer_of(4, 4, 7);
    const MenuLayer first = hud::freeze_layer_b(l, false, 0, slot);  // no hint: the layer's rectangle
    EXPECT_EQ(slot->width, 4u);
    EXPECT_EQ(first.base_generation, 0u);
    EXPECT_EQ(slot->bytes, std::vector<std::uint8_t>(64, 7));
    const LayerPicture* held = slot.get();
    MenuLayer again = layer_of(4, 4, 8);
    const MenuLayer second = hud::freeze_layer_b(again, true, 99, slot);  // outside: the whole picture
    EXPECT_NE(slot.get(), held);                                          // `first` still holds the old one
    EXPECT_EQ(first.picture->bytes, std::vector<std::uint8_t>(64, 7));
    EXPECT_EQ(second.picture->bytes, std::vector<std::uint8_t>(64, 8));
}

}  // namespace
}  // namespace ks::render
