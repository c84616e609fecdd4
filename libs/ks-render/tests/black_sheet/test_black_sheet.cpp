#include <gtest/gtest.h>

#include <atomic>

#include "ks/render/black_sheet/black_sheet.hpp"
#include "ks/testsupport/scene.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

std::vector<std::uint8_t> sheet_pixels() {
    std::vector<std::uint8_t> px(16 * 16 * 4, 255);
    for (int i = 0; i < 120; ++i) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 5;
        px[i * 4 + 3] = i < 4 ? 0 : 30;
    }
    return px;
}

TEST(BlackSheet, MarksMaterialsWithoutABlendKind) {
    ts::SceneBuilder b;
    const auto sheet = b.texture(TextureSlot::rgba("leaves", 16, 16, sheet_pixels()));
    const auto plain = b.solid_texture("wall", 4, 4, {90, 90, 90, 255});
    const auto m0 = b.material(sheet), m1 = b.material(sheet), m2 = b.material(sheet, 3),
               m3 = b.material(plain);
    BlackSheetState state;
    state.pending = {{m0, sheet}, {m1, sheet}, {m2, sheet}, {m3, plain}, {99, sheet}};
    state.flag = 1;
    black_sheet::mark_materials(state, b.scene(), {});
    const auto& mats = b.scene().materials;
    EXPECT_EQ(mats[m0].blend, 2);
    EXPECT_EQ(mats[m0].black_sheet, 1);
    EXPECT_EQ(mats[m1].black_sheet, 1);
    EXPECT_EQ(mats[m2].blend, 3);
    EXPECT_EQ(mats[m2].black_sheet, 0);
    EXPECT_EQ(mats[m3].blend, 0);
    EXPECT_EQ(state.verdicts, (std::map<std::uint64_t, std::uint8_t>{{sheet, 1}, {plain, 0}}));
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.flag, 0);
}

TEST(BlackSheet, ConcurrentJudgingByNameResolvesOnce) {
    ts::SceneBuilder b;
    TextureSlot waiting;
    waiting.name = "bush";
    const auto slot = b.texture(waiting);
    const auto m0 = b.material(slot), m1 = b.material(slot);
    std::atomic<int> finds = 0, loads = 0;
    black_sheet::ArtAccess art;
    art.find_texture_file = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        ++finds;
        return std::filesystem::path(std::string(name) + ".tga");
    };
    art.load_file = [&](const std::filesystem::path&) -> std::optional<TextureSlot> {
        ++loads;
        return TextureSlot::rgba("bush", 16, 16, sheet_pixels());
    };
    BlackSheetState state;
    state.pending = {{m0, slot}, {m1, slot}, {m0, 7}};
    state.slot_names = {{slot, "bush"}, {7, "bush"}};
    black_sheet::mark_materials(state, b.scene(), art);
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(loads, 2);  // slot 0 and the slot past the table, each judged once
    EXPECT_EQ(b.scene().materials[m1].black_sheet, 1);
    EXPECT_TRUE(state.slot_names.empty());
    // No pending pairs: nothing read, nothing changed.
    black_sheet::mark_materials(state, b.scene(), art);
    EXPECT_EQ(finds, 1);
}

TEST(BlackSheet, WorkerExceptionsReachTheCaller) {
    const std::vector<int> items{1, 2, 3, 4};
    EXPECT_EQ(black_sheet::judge_parallel(
                  std::span<const int>(items), [](int x) { return std::uint8_t(x * 2); }, 3),
              (std::vector<std::uint8_t>{2, 4, 6, 8}));
    EXPECT_THROW(black_sheet::judge_parallel(
                     std::span<const int>(items),
                     [](int x) -> std::uint8_t {
                         if (x == 3) throw std::runtime_error("bad");
                         return 0;
                     },
                     1),
                 std::runtime_error);
}

}  // namespace
}  // namespace ks::render
