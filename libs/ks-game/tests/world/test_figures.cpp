// The figure table's rules, stats, free cells and spawning, and the figure operations.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ks/game/data/battle_rules.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

World open_world(std::uint16_t side = 32) {
    return World::create(ks::testsupport::open_grid(side), JobTable{});
}

FigureRecord live(std::uint16_t owner, Cell cell = {}, std::uint8_t kind = 11) {
    FigureRecord f;
    f.owner = owner;
    f.cell = cell;
    f.kind = kind;
    return f;
}

// One unit row of level `level` whose every stat base is 100 (creature 1, race 1).
std::shared_ptr<FigureTables> level_tables(std::uint16_t unit, std::uint8_t level) {
    auto t = std::make_shared<FigureTables>();
    UnitRecord u;
    u.unit_id = unit;
    u.creature_id = 1;
    u.level = level;
    u.race = 1;
    u.stats.fill(100);
    t->unit_records[unit] = u;
    return t;
}

}  // namespace

TEST(FigureTable, FreeIdsAreTheSmallestAbsentOrRemoved) {
    World w = open_world();
    EXPECT_EQ(w.free_figure_id(), (std::pair<bool, std::uint16_t>{true, 1}));
    for (std::uint16_t id = 1; id <= 3; ++id) w.figures.insert(id, live(2));
    EXPECT_EQ(w.free_figure_id().second, 4);
    w.figures[2].owner = kRemovedOwner;
    EXPECT_EQ(w.free_figure_id().second, 2);
}

TEST(FigureTable, AFullTableRefusesEveryCreator) {
    World w = open_world();
    for (std::uint16_t id = 1; id <= kMaxFigureId; ++id) w.figures.insert(id, live(2, Cell{1, 1}));
    EXPECT_EQ(w.free_figure_id(), (std::pair<bool, std::uint16_t>{false, 8192}));
    const FigureTable before = w.figures;
    EXPECT_EQ(w.spawn_unit(5, 3, 3, 2), (std::pair<bool, std::uint16_t>{false, 8192}));
    EXPECT_FALSE(w.spawn_unit_near(2, 1, 5, 3, 3, 166));
    EXPECT_TRUE(w.figures == before);
    EXPECT_EQ(w.player_stats.get(2), nullptr);
}

TEST(FigureTable, LeadersRacesNpcIdsAndTeams) {
    World w = open_world();
    FigureRecord plain = live(3, {}, 11);  // unit 0, race 0: a leader only without a kind-10 one
    w.figures.insert(2, plain);
    FigureRecord lead = live(3, {}, 10);
    lead.race = 4;
    lead.npc = 77;
    w.figures.insert(7, lead);
    EXPECT_EQ(w.owner_leader(3), 7);
    w.figures[7].kind = 11;
    EXPECT_EQ(w.owner_leader(3), 2);
    EXPECT_EQ(w.owner_race(3), 4);  // the leader has race 0: the first figure with one

    w.figures.insert(9, live(5, {}, 9));  // kind 9, unit 0, race 0: no leader
    EXPECT_FALSE(w.owner_leader(5));
    EXPECT_FALSE(w.owner_leader(0));

    EXPECT_EQ(w.find_figure_by_npc_id(77), 7);
    EXPECT_FALSE(w.find_figure_by_npc_id(0));  // figure 2 has npc 0
    w.figures[7].owner = kRemovedOwner;
    EXPECT_FALSE(w.find_figure_by_npc_id(77));

    w.party_teams[200] = 2;
    w.party_teams[4] = 3;
    w.party_teams[5] = 4;
    EXPECT_EQ(w.party_team(200), 0);
    EXPECT_EQ(w.party_team(4), 3);
    EXPECT_EQ(w.party_team(5), 0);
    EXPECT_EQ(w.party_team(0), 0);
}

TEST(FigureTable, FingerprintIgnoresRemovedRecordsAndFollowsTheTick) {
    World a = open_world();
    a.figures.insert(1, live(2, Cell{4, 5}));
    World b = open_world();
    b.figures.insert(1, live(2, Cell{4, 5}));
    FigureRecord removed = live(kRemovedOwner, Cell{9, 9});
    removed.job = 77;
    b.figures.insert(3, removed);
    EXPECT_EQ(a.figures_fingerprint(), b.figures_fingerprint());
    b.figures[1].job = 42;
    EXPECT_NE(a.figures_fingerprint(), b.figures_fingerprint());
    World empty = open_world();
    const std::uint64_t at0 = empty.figures_fingerprint();
    empty.tick = 1;
    EXPECT_NE(empty.figures_fingerprint(), at0);
}

TEST(FigureStats, EffectiveValues) {
    struct Case {
        std::int16_t base, bonus;
        std::int8_t percent;
        std::uint16_t want;
    };
    const std::vector<Case> cases = {
        {10, -3, 50, 10},    // 7 * 150 / 100
        {10, -10, 0, 0},     // nothing left
        {100, 0, -128, 0},   // a percent below -100 leaves nothing, not 65,000-odd
        {100, 0, -100, 0},
        {100, 0, -99, 1},
    };
    for (const Case& c : cases) {
        FigureStat s{c.base, c.bonus, 0, c.percent};
        EXPECT_EQ(s.effective(), c.want) << c.base << " " << c.bonus << " " << int{c.percent};
    }
}

TEST(FreeCells, RingSearchesSkipClaimedCellsTheSmallSearchDoesNot) {
    World w = open_world(16);
    // Claim the centre and its ring of 8.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const auto x = static_cast<std::uint16_t>(8 + dx), y = static_cast<std::uint16_t>(8 + dy);
            w.grid.set_flags(x, y, static_cast<std::uint16_t>(*w.grid.cell_flags(x, y) | 0x100));
        }
    EXPECT_EQ(w.free_cell_near(8, 8, 0, 3), (Cell{6, 6}));  // ring 2, top-left first
    EXPECT_EQ(w.free_cell_in_sector(8, 8, 0, 3, 0xFFFF), (Cell{10, 8}));  // spiral entry 9
    EXPECT_EQ(w.find_free_cell_near(8, 8, {}), (Cell{8, 8}));
    EXPECT_EQ(w.find_free_cell_near(8, 8, {Cell{8, 8}, Cell{9, 8}}), (Cell{8, 9}));
    EXPECT_FALSE(w.free_cell_near(8, 8, 3, 2));  // max below min
}

TEST(FreeCells, OccupancyExclusionAndSectors) {
    World w = open_world(16);
    w.figures.insert(4, live(2, Cell{8, 8}));
    EXPECT_EQ(w.free_cell_near(8, 8, 0, 2), (Cell{7, 7}));
    EXPECT_EQ(w.free_cell_near_excluding(8, 8, 0, 2, 4), (Cell{8, 8}));
    FigureRecord dead = live(2, Cell{7, 7});
    dead.state_flags = figure_flags::kDead;
    w.figures.insert(5, dead);  // the dead do not occupy
    EXPECT_EQ(w.free_cell_near(8, 8, 0, 2), (Cell{7, 7}));
    EXPECT_EQ(w.find_free_cell_near(8, 8, {}), (Cell{9, 8}));

    // Min 1 never answers the centre; sector 0xFFFF never a cell of sector 0.
    World s = open_world(16);
    EXPECT_EQ(s.free_cell_in_sector(8, 8, 1, 2, 0xFFFF), (Cell{9, 8}));
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 0; x < 16; ++x)
            if (x != 3 || y != 3) s.grid.set_sector(x, y, 0);
    EXPECT_EQ(s.free_cell_in_sector(8, 8, 0, 20, 0xFFFF), (Cell{3, 3}));
    s.grid.set_sector(3, 3, 0);
    EXPECT_FALSE(s.free_cell_in_sector(8, 8, 0, 20, 0xFFFF));
}

TEST(Spawning, SpawnUnitPlacesAStoppedFigureAndReusesIdsClean) {
    World w = open_world();
    w.jobs.rows[42] = 7u << 16;
    w.figures.insert(1, live(2));
    FigureRecord old = live(kRemovedOwner);
    old.race = 9;
    old.stance = 10000;
    w.figures.insert(2, old);
    w.figure_lists[2] = {1, 2};
    w.figure_spells[2] = {4};
    w.corpse_items[2] = {100};

    const auto [made, id] = w.spawn_unit(4321, 5, 6, 3);
    ASSERT_TRUE(made);
    EXPECT_EQ(id, 2);
    const FigureRecord& f = *w.figure(2);
    EXPECT_EQ(f.unit, 4321);
    EXPECT_EQ(f.owner, 3);
    EXPECT_EQ(f.cell, (Cell{5, 6}));
    EXPECT_EQ(f.second_cell, (Cell{5, 6}));
    EXPECT_EQ(f.race, 0);
    EXPECT_EQ(f.stance, 0xFFFF);
    EXPECT_EQ(f.state_flags, figure_flags::kSpawned);
    EXPECT_EQ(f.job, 42);
    EXPECT_EQ(f.job_timer, 7);
    EXPECT_EQ(w.figure_lists.count(2), 0u);
    EXPECT_EQ(w.figure_spells.count(2), 0u);
    EXPECT_EQ(w.corpse_items.count(2), 0u);
    ASSERT_NE(w.player_stats.get(3), nullptr);  // the army count ran
}

TEST(Spawning, SpawnUnitNearScalesStatsToTheLevel) {
    struct Case {
        std::uint16_t unit;
        std::uint8_t level;
        std::uint16_t scale;
        std::int16_t want;
    };
    const std::vector<Case> cases = {
        {500, 10, 183, 68},                    // (1830 + 5000) * 100 / 10000
        {500, 30, 166, (4980 + 5000) / 100},   // level 30: no extra
        {500, 31, 166, (5146 + 5000) / 100 + 2},
        {1099, 31, 166, (5146 + 5000) / 100 + 4},  // a special army unit
    };
    for (const Case& c : cases) {
        World w = open_world();
        w.figure_tables = level_tables(c.unit, c.level);
        ASSERT_TRUE(w.spawn_unit_near(2, 6, c.unit, 10, 10, c.scale));
        const FigureRecord& f = *w.figure(1);
        EXPECT_EQ(f.stat(StatKind::Strength).base, c.want) << c.unit << " level " << int{c.level};
        EXPECT_EQ(f.race, 6);
        EXPECT_EQ(f.kind, 11);
        EXPECT_EQ(f.level, c.level);
        EXPECT_EQ(f.cell, (Cell{10, 10}));
        EXPECT_EQ(f.state_flags & figure_flags::kSpawned, 0u);
    }
}

TEST(Spawning, SpawnUnitNearStaysInTheSectorFirst) {
    World w = open_world(16);
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 0; x < 16; ++x) w.grid.set_sector(x, y, x < 8 ? 1 : 2);
    w.figures.insert(1, live(2, Cell{7, 7}));
    ASSERT_TRUE(w.spawn_unit_near(2, 1, 9, 7, 7, 166));
    EXPECT_EQ(w.figure(2)->cell, (Cell{7, 8}));  // spiral entry 2 stays in sector 1
    EXPECT_EQ(w.figure(2)->level, 1);            // no game data: the engine record at level 1
}

TEST(Spawning, LargestArmyCountsWeightedGroups) {
    World w = open_world();
    auto unit = [](std::uint16_t u, std::uint8_t race) {
        FigureRecord f = live(2, {}, 11);
        f.unit = u;
        f.race = race;
        return f;
    };
    w.figures.insert(1, unit(2236, 1));  // weight 3
    w.figures.insert(2, unit(2237, 2));  // weight 1
    w.figures.insert(3, unit(500, 5));   // group 1
    w.figures.insert(4, unit(2223, 1));  // a worker: not counted
    w.figures.insert(5, unit(1099, 1));  // a special army unit: not counted
    w.figures.insert(6, unit(500, 8));   // race 8 unlisted: not counted
    w.note_largest_army(2);
    EXPECT_EQ(w.player_stats.get(2)->largest_army, 5u);
    w.figures[1].state_flags = figure_flags::kDead;
    w.note_largest_army(2);
    EXPECT_EQ(w.player_stats.get(2)->largest_army, 5u);  // never lowered
}

TEST(FigureOps, StopKillAndLife) {
    World w = open_world();
    FigureRecord f = live(2, Cell{3, 4});
    f.stance = 0;
    f.stance_arg = 0;
    f.spare_order.stance = 0;
    f.spare_order.stance_arg = 1;
    w.figures.insert(1, f);
    FigureRecord g = live(2);
    g.stance = 10000;
    w.figures.insert(2, g);
    w.stop_figure(1);
    w.stop_figure(2);
    EXPECT_EQ(w.figure(1)->stance, 0xFFFF);
    EXPECT_EQ(w.figure(1)->order.stance, 0xFFFF);
    EXPECT_EQ(w.figure(1)->spare_order.stance, 0);  // its companion word is not 0
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{3, 4}));
    EXPECT_EQ(w.figure(1)->job_flags, 0xA0);
    EXPECT_EQ(w.figure(2)->stance, 10000);

    w.figures[1].npc = 5;
    w.figures[1].master = 2;
    w.figures[1].order.extra = 9;
    w.figures[1].order.job = 38;
    w.kill_figure(1);
    const FigureRecord& k = *w.figure(1);
    EXPECT_TRUE(k.dead());
    EXPECT_EQ(k.job, 105);
    EXPECT_EQ(k.job_timer, 599);
    EXPECT_EQ(k.job_length, 600);
    EXPECT_EQ(k.npc, 0u);
    EXPECT_EQ(k.master, 0);
    EXPECT_EQ(k.order.job, 0);
    EXPECT_EQ(k.order.extra, 9);

    struct Case {
        std::uint16_t spent;
        std::uint16_t value;
        bool relative;
        std::uint16_t want;
    };
    const std::vector<Case> cases = {
        {5, 10, true, 15},
        {0, 30, false, 30},        // maximum (40 + 10) * 120 / 100 = 60
        {0, 90, false, 0},         // above the maximum: full life, not a wrapped spent
        {65530, 10, true, 65535},  // no wrap back to a healthy figure
    };
    for (const Case& c : cases) {
        w.figures[2].stat(StatKind::Life) = FigureStat{40, 10, c.spent, 20};
        w.set_figure_life(2, c.value, c.relative);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, c.want) << c.value << " " << c.relative;
    }
}

TEST(FigureOps, MastersAndReferences) {
    World w = open_world();
    w.figures.insert(1, live(2));
    w.figures.insert(2, live(3, {}, 10));
    w.figures.insert(3, live(3));
    FigureRecord server = live(2, {}, 12);
    w.figures.insert(4, server);
    // Without rules: same owner only, whatever the npc or kind says.
    EXPECT_FALSE(w.can_serve(1, 2));
    EXPECT_FALSE(w.set_master(1, true, 2));
    EXPECT_TRUE(w.can_serve(3, 2));
    EXPECT_FALSE(w.can_serve(4, 1));  // kind 12 never serves through the guarded path
    EXPECT_FALSE(w.can_serve(2, 2));
    // Teams decide for different owners; then the race relation.
    w.battle_rules = BattleRules{};
    w.figures[2].npc = 8;
    w.set_owner_team(2, 1);
    w.set_owner_team(3, 1);
    EXPECT_TRUE(w.can_serve(1, 2));
    w.set_owner_team(3, 2);
    EXPECT_FALSE(w.can_serve(1, 2));
    w.figures[1].unit = 1373;
    EXPECT_FALSE(w.can_serve(1, 2));  // 1373 only skips the relation, not the team test

    EXPECT_TRUE(w.set_master(3, true, 2));
    EXPECT_EQ(w.figure(3)->master, 2);
    EXPECT_NE(w.figure(3)->state_flags & figure_flags::kServed, 0u);
    EXPECT_TRUE(w.set_master(3, true, 0));
    EXPECT_EQ(w.figure(3)->master, 0);
    EXPECT_EQ(w.figure(3)->state_flags & figure_flags::kServed, 0u);

    w.figures[1].aggro[0] = AggroEntry{9, 5, 5};
    w.figures[1].state_flags |= figure_flags::kHasAggro;
    w.figures[3].aggro[2] = AggroEntry{9, 5, 5};
    w.figures[3].aggro[4] = AggroEntry{8, 5, 5};
    w.figures[3].state_flags |= figure_flags::kHasAggro;
    w.figures.insert(9, live(4));
    w.set_figure_excluded(9, true);
    EXPECT_EQ(w.figure(1)->aggro[0], AggroEntry{});
    EXPECT_EQ(w.figure(1)->state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_NE(w.figure(3)->state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(w.figure(3)->aggro[4].figure, 8);
    EXPECT_NE(w.figure(9)->state_flags & figure_flags::kLeftAlone, 0u);
    w.set_figure_race(9, 6);
    EXPECT_EQ(w.figure(9)->race, 6);
}

TEST(Spawning, HeroStartCell) {
    World w = open_world(16);
    const std::vector<PlacedEntity> marked = {{Cell{2, 2}, 7, 0}, {Cell{5, 6}, 2435, 0}};
    const std::vector<Cell> starts = {Cell{9, 9}};
    EXPECT_EQ(w.hero_start_cell(marked, starts), (Cell{5, 4}));
    w.figures.insert(1, FigureRecord{});
    w.figures[1].owner = 2;
    w.figures[1].cell = {5, 4};
    EXPECT_EQ(w.hero_start_cell(marked, starts), (Cell{4, 3}));  // a free cell around it
    EXPECT_EQ(w.hero_start_cell({{Cell{5, 1}, 2435, 0}}, starts), (Cell{9, 9}));  // too near the edge
    EXPECT_FALSE(w.hero_start_cell({}, {}));
    EXPECT_FALSE(w.hero_start_cell({}, {Cell{40, 3}}));  // outside the grid

    w.arrival_mark = 1;
    w.arrival_cell = {12, 12};
    w.platform = 100;
    EXPECT_EQ(w.hero_start_cell({}, starts), (Cell{12, 12}));
    EXPECT_EQ(w.hero_start_cell(marked, starts), (Cell{4, 3}));  // a start object wins
    w.platform = 99;
    EXPECT_EQ(w.hero_start_cell({}, starts), (Cell{9, 9}));
}
