// Monument production, the player caps and army levels, and the farming and regrowth of the
// economy phase, one by one and inside `World::step`.
#include <gtest/gtest.h>

#include <memory>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

constexpr std::uint16_t kPlayer = 2;
constexpr std::uint16_t kMonument = 40;

World monument_world() {
    World w = World::create(testsupport::open_grid(48), JobTable{});
    for (std::uint16_t job = 0; job < kJobRows; ++job) w.jobs.rows[job] = std::uint32_t{2} << 16;
    Monument& m = w.rts.monuments[kMonument];
    m.object = kMonument;
    m.kind = 771;
    m.cell = {20, 20};
    m.owner = kPlayer;
    m.timer = 5;
    auto ids = std::make_shared<EngineIdMap>();
    ids->unit_production[137] = UnitProduction{0, {}, 1000};  // 10 ticks
    w.engine_ids = ids;
    return w;
}

void add_finished(World& w, std::uint16_t id, std::uint8_t kind, bool finished = true) {
    BuildingRecord& b = w.rts.building_records[id];
    b.owner = kPlayer;
    b.kind = kind;
    b.flags = finished ? 0x03 : 0x02;
}

TEST(EconomyMonument, WorkerIsProducedInWorldStep) {
    World w = monument_world();
    w.rts.monuments[kMonument].exit = Cell{30, 20};
    const ProduceAnswer a = w.order_production(kPlayer, kMonument, production::Worker{});
    ASSERT_TRUE(a.ordered());
    const FigureRecord* f = w.figure(a.figure);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->state_flags & figure_flags::kInactive, 0u);  // waits hidden
    RoutePlanner planner;
    for (int t = 0; t < 9; ++t) w.step(planner);
    EXPECT_NE(w.figure(a.figure)->state_flags & figure_flags::kInactive, 0u);
    w.step(planner);
    EXPECT_EQ(w.figure(a.figure)->state_flags & figure_flags::kInactive, 0u);
    EXPECT_TRUE(w.rts.monuments[kMonument].queue.empty());
    EXPECT_EQ(w.player_stats.entry(kPlayer).created_units, 1u);
    EXPECT_EQ(w.rts.rune_power[kPlayer].first, 10000u - 400u + 0u);
    // It walks to a free cell at the rally point.
    EXPECT_EQ(w.figure(a.figure)->job, 38);
    EXPECT_EQ(w.figure(a.figure)->walk_to, (Cell{30, 20}));
}

TEST(EconomyMonument, PowerScalesWorkerTime) {
    struct Case {
        std::uint32_t power;
        std::uint16_t ticks;
    };
    for (const Case c : {Case{10000, 10}, Case{5000, 20}, Case{500, 200}, Case{100, 200}}) {
        World w = monument_world();
        w.rts.rune_power[kPlayer] = {c.power, 10000};
        ASSERT_TRUE(w.order_production(kPlayer, kMonument, production::Worker{}).ordered());
        w.tick = 1;  // not a power regeneration tick
        w.step_economy();
        EXPECT_EQ(w.rts.monuments[kMonument].duration, c.ticks) << c.power;
    }
}

TEST(EconomyMonument, OrderRefusals) {
    using economy::ProduceRefusal;
    World w = monument_world();
    EXPECT_EQ(w.order_production(kPlayer, 99, production::Worker{}).refusal, ProduceRefusal::NoSuchMonument);
    EXPECT_EQ(w.order_production(7, kMonument, production::Worker{}).refusal, ProduceRefusal::NotOwner);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(w.order_production(kPlayer, kMonument, production::Worker{}).ordered());
    const ProduceAnswer full = w.order_production(kPlayer, kMonument, production::Worker{});
    EXPECT_EQ(full.refusal, ProduceRefusal::QueueFull);
    EXPECT_EQ(economy::refusal_text(*full.refusal), "The monument's queue is full");
    // Cancelling gives the waiting figure back.
    const std::uint16_t last = w.rts.monuments[kMonument].queue.back().figure;
    EXPECT_TRUE(w.cancel_last_production(kPlayer, kMonument));
    EXPECT_TRUE(w.figure(last) == nullptr || w.figure(last)->removed());
    EXPECT_FALSE(w.cancel_last_production(7, kMonument));

    World capped = monument_world();
    for (std::uint16_t id = 1; id <= 20; ++id) {
        FigureRecord& f = capped.figures.insert(id, FigureRecord{});
        f.owner = kPlayer;
        f.race = 1;
        f.kind = 2;
    }
    const ProduceAnswer none = capped.order_production(kPlayer, kMonument, production::Worker{});
    EXPECT_EQ(none.refusal, ProduceRefusal::TooManyWorkers);
    EXPECT_EQ(economy::refusal_text(*none.refusal), "No more workers: build a headquarters");
    EXPECT_FALSE(capped.figures.contains(21));
}

TEST(EconomyCaps, WorkerAndArmyCapsFollowBuildings) {
    World w = monument_world();
    EXPECT_EQ(w.worker_cap(kPlayer, 1), 20);
    add_finished(w, 1, 2);  // race 1's first kind
    EXPECT_EQ(w.worker_cap(kPlayer, 1), 30);
    EXPECT_EQ(w.army_level_cap(kPlayer, 1), 4);
    add_finished(w, 2, 3, false);  // the third kind, still a site
    EXPECT_EQ(w.worker_cap(kPlayer, 1), 30);
    add_finished(w, 3, 3);
    EXPECT_EQ(w.worker_cap(kPlayer, 1), 50);
    EXPECT_EQ(w.army_level_cap(kPlayer, 1), 9);
    EXPECT_EQ(w.worker_cap(kPlayer, 7), 20);
    EXPECT_EQ(w.army_level_cap(kPlayer, 7), 0);
}

TEST(EconomyCaps, RaisingArmyLevelCosts) {
    World w = monument_world();
    w.army_levels[{kPlayer, 0}] = 3;
    w.stock_entry(kPlayer).blocks[0][5] = 999;
    EXPECT_FALSE(w.raise_army_level(kPlayer, 0, 5));
    EXPECT_EQ((w.army_levels[{kPlayer, 0}]), 3);
    w.stock_entry(kPlayer).blocks[0][5] = 1000;
    EXPECT_TRUE(w.raise_army_level(kPlayer, 0, 5));
    EXPECT_EQ((w.army_levels[{kPlayer, 0}]), 5);
    EXPECT_EQ(w.stock_of(kPlayer).blocks[0][5], 0u);
    EXPECT_FALSE(w.raise_army_level(kPlayer, 0, 5));
    EXPECT_FALSE(w.raise_army_level(kPlayer, 1, 0));
    EXPECT_EQ(w.worker_unit(kPlayer, 9), 137);
}

TEST(EconomyFarming, FieldsAgeAndYoungTreesGrow) {
    World w = monument_world();
    const std::uint16_t field = *w.rts.resources.next_free_id();
    ResourceObject plot = ResourceObject::make(768, 5, 5, 0, 50);
    plot.size = 0;
    w.rts.resources.resources[field] = plot;
    w.rts.resources.field_plots.push_back(field);
    w.rts.resources.field_plots.push_back(999);  // removed elsewhere: dropped on the next pass
    const std::uint16_t tree = *w.rts.resources.next_free_id();
    ResourceObject young = ResourceObject::make(0x200, 9, 9, 0, 300);
    young.size = 0;
    w.rts.resources.resources[tree] = young;
    w.rts.resources.trees.push_back(TreeRegrowth{tree, 0x200, {9, 9}, 0});
    std::uint64_t gone = 0;
    for (std::uint64_t t = 1; t <= 7400 && gone == 0; ++t) {
        w.tick = t;
        w.step_economy();
        if (t == 150) {
            EXPECT_EQ(w.rts.resources.field_plots.size(), 1u);
            EXPECT_EQ(w.rts.resources.resources.at(tree).amount, 10);  // size 1
        }
        if (t == 150 * 55) {
            EXPECT_EQ(w.rts.resources.resources.at(tree).amount, 170);  // size 55
        }
        if (!w.rts.resources.resources.contains(field)) gone = t;
    }
    EXPECT_EQ(gone, 7260u);
    // The monument regains power every slot period.
    EXPECT_EQ(w.rts.monuments[kMonument].power, 1000);
}

TEST(EconomyFarming, MonumentPowerRegrowsBySlot) {
    World w = monument_world();
    Monument& m = w.rts.monuments[kMonument];
    m.power = 0;
    m.power_max = 60;
    m.timer = 1;
    w.step_economy();
    EXPECT_EQ(m.power, 1);
    EXPECT_EQ(m.timer, w.tuning.slot_timer);
    m.power_max = 0;
    m.power = 0;
    m.timer = 0;
    w.step_economy();
    EXPECT_EQ(m.power, 0);
}

}  // namespace
}  // namespace ks::game
