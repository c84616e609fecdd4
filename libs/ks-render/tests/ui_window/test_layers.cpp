// Interface layers: changed rectangles and their merging, the HUD layer freeze, the screen
// picture checks, and the presenter's menu composite against the compositor's arithmetic.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "ks/render/ui_window/layers.hpp"
#include "ks/render/ui_window/presenter.hpp"

namespace ks::render {
namespace {

std::shared_ptr<const LayerPicture> picture(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) {
    return std::make_shared<const LayerPicture>(LayerPicture{std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill), w, h});
}

LoggedLayer logged(std::vector<LayerChange> changes, std::uint64_t generation, std::uint64_t oldest) {
    return {std::move(changes), picture(100, 100), generation, oldest};
}

TEST(ChangedRects, KnownGenerationsAndTheLog) {
    const auto layer = logged({{2, 0, 0, 10, 10}, {3, 50, 50, 10, 10}}, 3, 1);
    EXPECT_TRUE(hud::changed_rects(layer, 3).empty());
    EXPECT_EQ(hud::changed_rects(layer, std::nullopt), (std::vector<UiRect>{{0, 0, 100, 100}}));
    EXPECT_EQ(hud::changed_rects(layer, 0), (std::vector<UiRect>{{0, 0, 100, 100}}));
    EXPECT_EQ(hud::changed_rects(layer, 2), (std::vector<UiRect>{{50, 50, 10, 10}}));
    EXPECT_EQ(hud::changed_rects(layer, 1).size(), 2u);
}

TEST(ChangedRects, TouchingChangesMergeAndClipToThePicture) {
    const auto layer = logged({{2, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {2, 95, 95, 20, 20}, {2, -30, 0, 10, 10}}, 2, 1);
    EXPECT_EQ(hud::changed_rects(layer, 1), (std::vector<UiRect>{{0, 0, 20, 10}, {95, 95, 5, 5}}));
}

TEST(ChangedRects, NineDisjointChangesBecomeOneBoxEightStayEight) {
    std::vector<LayerChange> changes;
    for (int i = 0; i < 9; ++i) changes.push_back({2, i * 11, i * 11, 5, 5});
    auto eight = changes;
    eight.pop_back();
    EXPECT_EQ(hud::changed_rects(logged(eight, 2, 1), 1).size(), 8u);
    EXPECT_EQ(hud::changed_rects(logged(changes, 2, 1), 1), (std::vector<UiRect>{{0, 0, 93, 93}}));
    // Placed layers collapse at 65.
    std::vector<DirtyRect> many;
    for (std::uint32_t i = 0; i < 65; ++i) many.push_back({i * 3, 0, i * 3 + 1, 1});
    EXPECT_EQ(ui_window::merge_rects(many, 65), (std::vector<DirtyRect>{{0, 0, 193, 1}}));
    many.pop_back();
    EXPECT_EQ(ui_window::merge_rects(many, 65).size(), 64u);
}

TEST(HudFreeze, CopiesTheChangedRectanglesIntoTheSlot) {
    LayerPicture live{std::vector<std::uint8_t>(4 * 4 * 4, 0), 4, 4};
    for (std::size_t i = 0; i < live.bytes.size(); ++i) live.bytes[i] = static_cast<std::uint8_t>(i);
    LoggedLayer layer{{{5, 1, 1, 2, 1}}, std::make_shared<const LayerPicture>(live), 5, 4};
    std::shared_ptr<LayerPicture> slot;
    const auto frozen = hud::freeze_layer_a(layer, 4, slot);
    ASSERT_TRUE(slot);
    EXPECT_EQ(frozen.picture.get(), slot.get());
    EXPECT_EQ(frozen.generation, 5u);
    EXPECT_EQ(frozen.oldest, 4u);
    ASSERT_EQ(frozen.changes.size(), 1u);
    for (std::size_t i = 0; i < live.bytes.size(); ++i) {
        const std::size_t px = i / 4, x = px % 4, y = px / 4;
        const bool copied = y == 1 && (x == 1 || x == 2);
        EXPECT_EQ(slot->bytes[i], copied ? live.bytes[i] : 0) << i;
    }
    // The frozen picture is still held: the next freeze into the same slot copies it first.
    const LayerPicture* before = slot.get();
    (void)hud::freeze_layer_a(layer, std::nullopt, slot);
    EXPECT_NE(slot.get(), before);
    EXPECT_EQ(slot->bytes, live.bytes);
    // Nothing new: the live layer as it is.
    EXPECT_EQ(hud::freeze_layer_a(layer, 5, slot).picture, layer.picture);
}

TEST(ScreenPicture, ChecksWithThePresentersTexts) {
    LayerPicture short_picture{std::vector<std::uint8_t>(60), 4, 4};
    EXPECT_EQ(ui_window::check_screen_picture(short_picture).error().to_string(),
              "ks error [schema]: the presented frame is 4x4 needing 64 bytes, but holds 60");
    EXPECT_EQ(ui_window::check_screen_picture(LayerPicture{{}, 0, 0}).error().to_string(),
              "ks error [schema]: a presented frame needs a non-zero size");
    EXPECT_TRUE(ui_window::check_screen_picture(LayerPicture{std::vector<std::uint8_t>(64), 4, 4}).has_value());
    EXPECT_FALSE(ui_window::is_whole(short_picture));
}

TEST(MenuComposite, TheCompositorsArithmetic) {
    using P = std::array<std::uint8_t, 4>;
    EXPECT_EQ(ui_window::menu_composite_pixel(P{200, 100, 50, 255}, P{1, 2, 3, 255}, 128), (P{1, 2, 3, 255}));
    EXPECT_EQ(ui_window::menu_composite_pixel(P{200, 100, 50, 255}, P{0, 0, 0, 0}, 128), (P{100, 50, 25, 255}));
    EXPECT_EQ(ui_window::menu_composite_pixel(P{200, 100, 50, 0}, P{60, 0, 0, 128}, 0), (P{160, 50, 25, 128}));
}

// The presenter's menu composite over a black frame equals the CPU compositor within one step,
// and a new dim value rebuilds the pipelines once.
TEST_F(GpuTest, TheMenuCompositeMatchesTheCompositor) {
    constexpr std::uint32_t W = 16, H = 8;
    auto presenter = ui_window::UiPresenter::create(g().device, g().queue, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(presenter.has_value()) << presenter.error().to_string();
    auto target = g().device.create_texture({"target", {W, H, 1}, 1, 1, gpu::TextureDimension::D2,
                                             gpu::TextureFormat::Rgba8UnormSrgb,
                                             gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc});
    LayerPicture hud_pic{std::vector<std::uint8_t>(W * H * 4), W, H}, menu_pic = hud_pic;
    for (std::uint32_t i = 0; i < W * H; ++i) {
        for (int c = 0; c < 4; ++c) {
            hud_pic.bytes[i * 4 + c] = static_cast<std::uint8_t>((i * 37 + c * 71) % 256);
            menu_pic.bytes[i * 4 + c] = static_cast<std::uint8_t>((i * 53 + c * 29) % 256);
        }
        // Premultiplied menu pixels: no channel above alpha; some fully clear, some opaque.
        auto* m = &menu_pic.bytes[i * 4];
        m[3] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : m[3]);
        for (int c = 0; c < 3; ++c) m[c] = std::min(m[c], m[3]);
    }
    const std::optional<LoggedLayer> hud =
        LoggedLayer{{}, std::make_shared<const LayerPicture>(hud_pic), 1, 0};
    MenuLayer menu;
    menu.picture = std::make_shared<const LayerPicture>(menu_pic);
    menu.generation = 1;
    menu.rect = {0, 0, W, H};
    menu.dim = 128;
    auto& p = **presenter;
    ASSERT_TRUE(p.draw_ui_layer(hud, std::nullopt, menu, target.create_view(), W, H).has_value());
    auto bytes = gpu::read_back(g().device, g().queue, target, W, H, 4);
    ASSERT_TRUE(bytes.has_value());
    int worst = 0;
    for (std::uint32_t i = 0; i < W * H; ++i) {
        const std::array<std::uint8_t, 4> h{hud_pic.bytes[i * 4], hud_pic.bytes[i * 4 + 1], hud_pic.bytes[i * 4 + 2],
                                            hud_pic.bytes[i * 4 + 3]};
        const std::array<std::uint8_t, 4> m{menu_pic.bytes[i * 4], menu_pic.bytes[i * 4 + 1],
                                            menu_pic.bytes[i * 4 + 2], menu_pic.bytes[i * 4 + 3]};
        const auto want = ui_window::menu_composite_pixel(h, m, 128);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int((*bytes)[i * 4 + c]) - int(want[c])));
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(p.menu_builds, 1u);
    EXPECT_EQ(p.dim_builds, 1u);
    ASSERT_TRUE(p.draw_ui_layer(hud, std::nullopt, menu, target.create_view(), W, H).has_value());
    menu.dim = 200;
    ASSERT_TRUE(p.draw_ui_layer(hud, std::nullopt, menu, target.create_view(), W, H).has_value());
    ASSERT_TRUE(p.draw_ui_layer(hud, std::nullopt, menu, target.create_view(), W, H).has_value());
    EXPECT_EQ(p.dim_builds, 2u);
    EXPECT_EQ(p.menu_builds, 2u);
    // A HUD picture that is not whole is refused.
    const std::optional<LoggedLayer> broken = LoggedLayer{{}, picture(4, 4), 1, 0};
    auto torn = std::make_shared<LayerPicture>(*broken->picture);
    torn->bytes.resize(60);
    const std::optional<LoggedLayer> refused = LoggedLayer{{}, torn, 1, 0};
    EXPECT_EQ(p.draw_ui_layer(refused, std::nullopt, std::nullopt, target.create_view(), W, H).error().to_string(),
              "ks error [schema]: the HUD layer is not a whole RGBA8 picture");
}

}  // namespace
}  // namespace ks::render
