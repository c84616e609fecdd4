// Building occupants and the destruction of a building: who is kept inside, who dies with it,
// what comes back of an unfinished building and how the loss is counted.
#include <gtest/gtest.h>

#include <variant>

#include "fight_fixture.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

using fight::fighter;
using fight::open_world;

BuildingRecord standing(std::uint16_t owner, Cell cell, std::uint8_t race = 1) {
    BuildingRecord b;
    b.cell = cell;
    b.owner = owner;
    b.race = race;
    b.kind = 9;
    b.health = 100;
    b.flags = 0x05;  // finished and working
    return b;
}

FigureRecord& occupant(World& w, std::uint16_t id, std::uint16_t building, Cell cell) {
    FigureRecord& f = fighter(w, id, 1, cell);
    f.state_flags |= figure_flags::kInBuilding;
    f.building = building;
    return f;
}

TEST(Occupants, KeptInsideAndTakenOffTheirWay) {
    World w = open_world();
    w.rts.building_records[3] = standing(1, {10, 10});
    occupant(w, 1, 3, {10, 10});
    EXPECT_FALSE(w.building_occupant_check(1));  // idle at job 42, no formation, path or master
    EXPECT_EQ(w.figure(1)->job, 42);

    // With a path it loses its order and pending route and stays inside.
    FigureRecord& f = *w.figure(1);
    f.path = std::vector<Cell>{{11, 10}};
    f.order.job = 38;
    f.job_flags = 0x400;
    f.state_flags |= figure_flags::kWaiting;
    w.figure_lists[1] = {7};
    EXPECT_TRUE(w.building_occupant_check(1));
    EXPECT_EQ(w.figure(1)->order, FigureOrder{});
    EXPECT_EQ(w.figure(1)->job, 42);
    EXPECT_EQ(w.figure(1)->job_flags, 0);
    EXPECT_FALSE(w.figure_lists.contains(1));
    EXPECT_EQ(w.figure(1)->state_flags & figure_flags::kWaiting, 0u);

    // Standing beside its building it is put on the building's cell.
    FigureRecord& g = occupant(w, 2, 3, {11, 10});
    g.job = 38;
    g.move_progress = 9;
    EXPECT_TRUE(w.building_occupant_check(2));
    EXPECT_EQ(w.figure(2)->cell, (Cell{10, 10}));
    EXPECT_EQ(w.figure(2)->move_progress, 0u);
    EXPECT_EQ(w.figure(2)->job, 42);  // not a building job: idle

    // Dead, or outside, it is no occupant.
    occupant(w, 4, 3, {10, 10}).state_flags |= figure_flags::kDead;
    w.figure(4)->job = 38;
    EXPECT_FALSE(w.building_occupant_check(4));
    EXPECT_FALSE(w.building_occupant_check(99));
}

TEST(Occupants, CastBandFromTheUnitsSpells) {
    World w = open_world();
    for (const auto& [id, range] : {std::pair{20, 300}, std::pair{21, 12}}) {
        SpellRecord s;
        s.spell_id = static_cast<std::uint16_t>(id);
        s.range_max = static_cast<std::uint16_t>(range);
        w.spell_tables.spells[s.spell_id] = s;
    }
    w.spell_tables.unit_spells[5] = {20, 99, 21};  // 99 is no spell: passed over
    fighter(w, 1, 1, {5, 5}).unit = 5;
    w.reset_cast_band(1);
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{0, 12}));
    w.spell_tables.unit_spells[5] = {20};
    w.reset_cast_band(1);
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{0, 255}));
    w.figure(1)->unit = 6;  // no spell list
    w.reset_cast_band(1);
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{0, 0}));
}

TEST(Destruction, InsideDieOutsideIdleEffectsEndLossCounted) {
    World w = open_world();
    w.jobs.rows[1] = 4u << 16;
    auto& engines = fight::record_engines(w);
    w.rts.building_records[3] = standing(2, {10, 10});
    occupant(w, 1, 3, {10, 10}).npc = 77;
    FigureRecord& outside = fighter(w, 2, 2, {14, 12});
    outside.building = 3;
    outside.good = 4;
    VisualEffect fire;
    fire.kind = 32;
    fire.target = effect_target::AtCell{{10, 10}};
    const std::uint32_t burning = w.visual_effects.add(fire);
    fire.target = effect_target::AtCell{{11, 10}};
    const std::uint32_t elsewhere = w.visual_effects.add(fire);
    w.tick = 500;
    w.player_stats.building_attacker = 1;

    w.destroy_building(3);
    const FigureRecord& in = *w.figure(1);
    EXPECT_TRUE(in.dead());
    EXPECT_EQ(in.job, 105);
    EXPECT_EQ(in.job_timer, 599);
    EXPECT_EQ(in.npc, 0u);
    EXPECT_EQ(in.state_flags & figure_flags::kInBuilding, 0u);
    EXPECT_EQ(in.building, 0);
    const FigureRecord& out = *w.figure(2);
    EXPECT_FALSE(out.dead());
    EXPECT_EQ(out.job, 1);
    EXPECT_EQ(out.walk_to, (Cell{14, 12}));
    EXPECT_EQ(out.good, 0);
    EXPECT_EQ(engines.released, (std::vector<std::uint16_t>{1, 2}));

    EXPECT_EQ(w.visual_effects.records[burning].stopped, std::optional<std::uint64_t>{500});
    EXPECT_FALSE(w.visual_effects.records[elsewhere].stopped);
    EXPECT_EQ(w.player_stats.get(2)->buildings_lost, 1u);
    EXPECT_EQ(w.player_stats.get(1)->buildings_destroyed, 1u);
    EXPECT_EQ(w.rts.removal_ticks.at(3), 560u);
    EXPECT_EQ(w.rts.building_records[3].flags, 0x01);
    EXPECT_EQ(w.rts.economy_out.back(), (EconomyEvent{economy::Fallen{2, 3, 9, {10, 10}}}));
}

TEST(Destruction, OwnBlowCountsALossButNoDestruction) {
    World w = open_world();
    w.rts.building_records[3] = standing(2, {10, 10});
    w.player_stats.building_attacker = 2;
    w.destroy_building(3);
    EXPECT_EQ(w.player_stats.get(2)->buildings_lost, 1u);
    EXPECT_EQ(w.player_stats.get(2)->buildings_destroyed, 0u);
}

TEST(Destruction, UnfinishedBuildingRefundsItsBuiltShare) {
    struct Case {
        std::uint16_t progress;
        std::uint16_t cost;
        std::uint8_t race;
        std::uint32_t refund;
        std::size_t block;
    };
    for (const Case c : {Case{100, 100, 1, 40, 0}, Case{200, 500, 1, 450, 0}, Case{0, 500, 4, 0, 1},
                         Case{200, 500, 4, 450, 1}}) {
        World w = open_world();
        auto ids = std::make_shared<EngineIdMap>();
        BuildingEntry entry;
        entry.costs = {GoodAmount{2, c.cost}};
        ids->buildings[9] = entry;
        w.engine_ids = ids;
        BuildingRecord b = standing(2, {10, 10}, c.race);
        b.flags = 0;
        b.build_max = 200;
        b.build_up = c.progress;
        w.rts.building_records[3] = b;
        w.destroy_building(3);
        EXPECT_EQ(w.stock_of(2).blocks[c.block][2], c.refund) << c.progress << " " << c.cost;
    }
}

TEST(Destruction, TearingDownIsForTheOwnerOnce) {
    World w = open_world();
    w.rts.building_records[3] = standing(2, {10, 10});
    EXPECT_FALSE(w.destroy_building_command(1, 3));
    EXPECT_FALSE(w.destroy_building_command(2, 4));
    EXPECT_TRUE(w.destroy_building_command(2, 3));
    w.rts.building_records[3].health = 50;  // listed for removal already
    EXPECT_FALSE(w.destroy_building_command(2, 3));
}

TEST(Destruction, TheBuildingsUpgradeGoesWithIt) {
    World w = open_world();
    w.rts.building_records[3] = standing(2, {10, 10});
    w.rts.upgrades[3] = BuildingUpgrade{18, 0, 0};
    w.rts.party_upgrades[2] = {{18, 1}, {19, 1}};
    w.destroy_building(3);
    EXPECT_FALSE(w.rts.upgrades.contains(3));
    EXPECT_EQ(w.rts.party_upgrades[2], (std::map<std::uint16_t, std::uint8_t>{{19, 1}}));
}

}  // namespace
}  // namespace ks::game
