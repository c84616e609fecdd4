// The nearest free candidate cell and the figure filters of orders, spells and the clan goals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {
namespace {

// The economy's claim test: one claimed cell.
struct OneClaim : WorldEngines {
    Cell claimed;
    bool cell_claimed(const World&, Cell c, std::uint16_t, std::uint16_t) override { return c == claimed; }
};

World region_world() {
    World w = World::create(MapGrid::new_square(16), JobTable{});
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 0; x < 16; ++x) w.grid.set_sector(x, y, x < 8 ? 1 : 2);
    return w;
}

TEST(Filters, NearestFreeCell) {
    World w = region_world();
    auto claims = std::make_shared<OneClaim>();
    claims->claimed = Cell{3, 3};
    w.engines = claims;
    const orders::BestCell start{Cell{7, 7}, 10};
    // (3, 3) is claimed, (9, 5) of another region; of (5, 5) and (5, 1) (both at distance 2 from
    // (5, 3)) the earlier stays.
    const std::vector<Cell> candidates = {{3, 3}, {9, 5}, {5, 5}, {5, 1}};
    const orders::BestCell best = orders::nearest_free_cell(w, candidates, start, 1, Cell{5, 3}, 0, 0);
    EXPECT_EQ(best.cell, (Cell{5, 5}));
    EXPECT_EQ(best.distance, 2);
    EXPECT_EQ(best.packed(), 5u | (5u << 16) | (std::uint64_t{2} << 32));
    // Off the grid: region 0, so it qualifies only when region 0 is wanted.
    const std::vector<Cell> off = {{40, 40}};
    EXPECT_EQ(orders::nearest_free_cell(w, off, {Cell{0, 0}, 65535}, 0, Cell{40, 41}, 0, 0).cell,
              (Cell{40, 40}));
    EXPECT_EQ(orders::nearest_free_cell(w, off, {Cell{0, 0}, 65535}, 1, Cell{40, 41}, 0, 0).distance, 65535);
    // The (0, 0) skip.
    const std::vector<Cell> origin = {{0, 0}};
    EXPECT_EQ(orders::nearest_free_cell(w, origin, {Cell{7, 7}, 50}, 1, Cell{1, 1}, 0, 0, true).cell,
              (Cell{7, 7}));
    EXPECT_EQ(orders::nearest_free_cell(w, origin, {Cell{7, 7}, 50}, 1, Cell{1, 1}, 0, 0).cell, (Cell{0, 0}));

    const std::vector<Cell> claimed_only = {{3, 3}, {9, 9}};
    EXPECT_FALSE(orders::any_free_cell(w, claimed_only, 1, 0, 0));
    EXPECT_TRUE(orders::any_free_cell(w, claimed_only, 2, 0, 0));
}

TEST(Filters, FigureFilters) {
    World w = region_world();
    auto put = [&](std::uint16_t id, std::uint16_t owner, Cell c) -> FigureRecord& {
        FigureRecord f;
        f.owner = owner;
        f.cell = c;
        f.stat(StatKind::Life).base = 100;
        return w.figures.insert(id, f);
    };
    const FigureRecord& me = put(1, 1, {5, 5});
    put(2, 1, {6, 5});
    put(3, 2, {7, 5}).kind = 22;  // never a fighting target
    put(4, 2, {8, 5});
    put(5, 1, {9, 5}).state_flags |= figure_flags::kDead;
    const std::vector<std::uint16_t> ids = {5, 4, 3, 2, 1, 99};

    EXPECT_EQ(orders::allied_targets(w, ids, 1, me), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(orders::next_figure_by_relation(w, ids, std::vector<std::uint16_t>{}, me, 1),
              std::optional<std::uint16_t>{2});
    EXPECT_EQ(orders::next_figure_by_relation(w, ids, std::vector<std::uint16_t>{}, me, 2),
              std::optional<std::uint16_t>{4});
    EXPECT_EQ(orders::next_figure_by_relation(w, ids, std::vector<std::uint16_t>{4}, me, 3),
              std::optional<std::uint16_t>{3});
    for (std::uint32_t mode : {0u, 4u})
        EXPECT_EQ(orders::next_figure_by_relation(w, ids, std::vector<std::uint16_t>{}, me, mode),
                  std::nullopt);

    // Wounded near: distance exactly 10 is passed over; negative life counts as wounded.
    FigureRecord& far = put(6, 2, {15, 5});
    far.stat(StatKind::Life).spent = 90;
    FigureRecord& near = put(7, 2, {14, 5});
    near.stat(StatKind::Life).spent = 95;
    const std::vector<std::uint16_t> hurt = {6, 7};
    EXPECT_EQ(orders::first_wounded_near(w, hurt, me, 5), std::optional<std::uint16_t>{7});
    EXPECT_EQ(orders::first_wounded_near(w, hurt, me, 4), std::nullopt);
    near.stat(StatKind::Life).base = 0;  // maximum 0, wounds 95: life -95
    EXPECT_EQ(orders::first_wounded_near(w, hurt, me, 0), std::optional<std::uint16_t>{7});

    // Unaffected: figure 2 carries a running spell of the weighed spell's line.
    SpellRecord s;
    s.spell_id = 30;
    s.line = 189;
    w.spell_tables.spells[30] = s;
    w.spell_table.slots[8] = RunningSpell{{}, SpellTarget::of_figure(2), {}, 8, 0, 30, 189, 0, 0};
    w.spell_table.lists[2] = {77, 8};  // 77 names no running spell
    const std::vector<std::uint16_t> around = {1, 2, 4, 6};
    EXPECT_EQ(orders::count_unaffected_in_range(w, around, me, 3, 30), 2u);  // 1 and 4; 6 is too far

    auto pruned = orders::prune_spell_keys(w, {{1, {77, 8}}, {2, {5}}, {3, {8}}});
    ASSERT_EQ(pruned.size(), 2u);
    EXPECT_EQ(pruned[0], (std::pair<std::uint16_t, std::vector<std::uint16_t>>{1, {8}}));
    EXPECT_EQ(pruned[1].first, 3);
}

}  // namespace
}  // namespace ks::game
