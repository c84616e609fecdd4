#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ks/render/models/models.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::render {
namespace {

TEST(ModelCaches, SkinningTableStaysInsideTheRecords) {
    AnimatedModel m;
    m.records.resize(4);
    Record32 item{};
    item[0] = 42;
    m.animations = {{1, 3, std::vector<Record32>{item}}, {3, 9, std::nullopt}};
    const auto table = m.skinning_table();
    ASSERT_EQ(table->table.size(), 4u);
    EXPECT_EQ(table->table[0].animation, 0xFFFF);
    EXPECT_EQ(table->table[1].animation, 0);
    EXPECT_EQ(table->table[1].has_data, 1u);
    EXPECT_EQ(table->table[1].data[0], 42);
    EXPECT_EQ(table->table[2].has_data, 0u);
    EXPECT_EQ(table->table[3].animation, 1);  // the range past the table writes only what exists
    EXPECT_EQ(table->counts, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(m.skinning_table(), table);  // built once
}

TEST(ModelCaches, BoundsIgnoreNanAndNeedRecords) {
    AnimatedModel empty;
    EXPECT_FALSE(empty.bounds().valid);
    AnimatedModel m;
    m.records = {ObjectVertex{{1, NAN, 3}}, ObjectVertex{{-1, 2, 5}}};
    EXPECT_TRUE(m.bounds().valid);
    EXPECT_EQ(m.bounds().min, (Vec3{-1, 2, 3}));
    EXPECT_EQ(m.bounds().max, (Vec3{1, 2, 5}));
}

TEST(ModelCaches, ConcurrentLazyCellsBuildOnce) {
    std::atomic<int> reads = 0;
    ScriptTablesCell cell([&] {
        ++reads;
        return ScriptTables{{"obj"}, {"bld"}};
    });
    AnimatedModel m;
    m.cloth_setup = [&](const AnimatedModel&) {
        ++reads;
        return std::shared_ptr<const ClothState>();
    };
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            EXPECT_EQ(objects::script_tables(cell).objects, std::vector<std::string>{"obj"});
            EXPECT_EQ(m.cloth(), nullptr);
        });
    threads.clear();
    EXPECT_EQ(reads, 2);
}

TEST(ModelCaches, GroundClassesOfACell) {
    game::MapGrid grid = ks::testsupport::open_grid(8);
    const std::vector<std::uint8_t> index(64, 1);
    const std::vector<ClassList> table = {{{5, 0.5f}}, {{1, 0.25f}, {2, 0.75f}}, {{3, 1.0f}}};
    EXPECT_EQ(scene_build::cell_classes(index, 8, table, grid, 2, 2), table[1]);
    EXPECT_EQ(scene_build::cell_classes(index, 8, table, grid, 9, 9), table[0]);  // outside the index grid
    ASSERT_TRUE(grid.set_flags(2, 2, 0x40));
    EXPECT_EQ(scene_build::cell_classes(index, 8, table, grid, 2, 2), (ClassList{{2, 1.0f}}));
    const std::vector<std::uint8_t> index3(64, 2);
    EXPECT_EQ(scene_build::cell_classes(index3, 8, table, grid, 2, 2), table[2]);
}

TEST(RendererHelpers, Searches) {
    struct KV {
        std::uint8_t kind;
        float value;
    };
    const KV records[] = {{1, 0.1f}, {2, 0.0f}, {1, 5.0f}, {1, 0.5f}};
    EXPECT_TRUE(iter::find_kind_one_below(std::span<const KV>(records), 1, 1.0f));
    EXPECT_FALSE(iter::find_kind_one_below(std::span<const KV>(records), 1, 0.5f));
    const std::uint8_t text[] = {'a', 'b', 'c'};
    EXPECT_EQ(iter::find_byte_in_sets(text, {'z'}, {std::uint16_t('b')}), 'b');
    EXPECT_EQ(iter::find_byte_in_sets(text, {}, {}), std::nullopt);
    const std::vector<std::vector<int>> one{{1}, {1, 2}}, two{{1}, {1, 2}}, three{{1, 1}, {1, 2}};
    std::size_t pos = 0;
    EXPECT_TRUE(iter::matching_lengths_run(std::span(one), std::span(two), std::span(three), 1, pos));
    EXPECT_EQ(pos, 1u);
    const std::uint64_t idx[] = {0, 1, 7};
    const iter::MeshResource meshes[] = {{10, 2}, {0, 2}};
    const auto [built, unbuilt] = iter::partition_unbuilt(idx, meshes);
    EXPECT_EQ(built, std::vector<std::uint64_t>{0});
    EXPECT_EQ(unbuilt, (std::vector<std::uint64_t>{1, 7}));
}

TEST(RendererHelpers, SpanOverlapTakesTheFirstShape) {
    const Camera cam{{0, 0, 0}, {0, 0, 10}, {0, 1, 0}};
    std::vector<iter::SpanCandidate> cands(3);
    cands[0].anchor = {0, 0, 5};  // behind nothing but not projectable
    cands[1].anchor = {1, 0, 5};  // projects, shape fails
    cands[2].anchor = {2, 0, 5};  // projects, shape built
    for (auto& c : cands) c.extents.fill(1);
    const iter::ScreenSpan spans[] = {{100, 50, 10, 1}};
    auto project = [](Vec3 p) -> std::optional<std::array<float, 2>> {
        if (p[0] == 0) return std::nullopt;
        return std::array<float, 2>{100 + p[0], 0};
    };
    auto shape = [](const iter::SpanCandidate& c) -> std::optional<int> {
        if (c.anchor[0] == 1) return std::nullopt;
        return static_cast<int>(c.anchor[0]);
    };
    EXPECT_EQ(iter::find_span_overlap<int>(cands, cam, 1.0f, spans, project, shape), 2);
}

}  // namespace
}  // namespace ks::render
