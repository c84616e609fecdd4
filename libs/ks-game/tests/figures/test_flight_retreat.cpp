// Creature flight and retreat when hurt: who flees and where to, the health bands and draws of a
// retreat, the friends a figure counts on and the cell it retreats to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ks/game/figures/creature.hpp"
#include "ks/game/grid/proximity.hpp"
#include "sight_world.hpp"

namespace ks::game {
namespace {

using namespace sight_test;

constexpr std::uint32_t kEngaged = figure_flags::kEngaged;

FigureRecord& threat(World& w, std::uint16_t id, Cell at, std::uint8_t level) {
    FigureRecord& f = add_figure(w, id, 1, kRaceB, at);
    f.state_flags |= kEngaged;
    f.level = level;
    return f;
}

TEST(CreatureFlight, CourageDecides) {
    struct Case {
        std::uint16_t flee;
        std::uint8_t second_level;
        bool flees;
    };
    // Own level 10: with flee 50 the bound is 20.
    for (const Case c : {Case{50, 10, true}, Case{50, 11, false}, Case{100, 200, true}, Case{0, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.flee << " " << int{c.second_level});
        World w = sight_world();
        w.battle_rules->races[kRaceA].flee = c.flee;
        add_figure(w, 1, 0, kRaceA, {30, 30}).level = 10;
        threat(w, 2, {33, 30}, 10);
        threat(w, 3, {33, 32}, c.second_level);
        threat(w, 4, {60, 60}, 1);  // beyond flee_view
        EXPECT_EQ(creature::flee(w, 1), c.flees);
        if (c.flees) {
            const FigureRecord& f = *w.figure(1);
            EXPECT_EQ(f.job, 38);
            // Centre (33, 31): the target is (27, 29), free, so it is taken.
            EXPECT_EQ(f.walk_to, (Cell{27, 29}));
            EXPECT_NE(f.state_flags & figure_flags::kRestart, 0u);
        } else {
            EXPECT_EQ(w.figure(1)->job, 0);
        }
    }
}

TEST(CreatureFlight, WhoCountsAndWhoNeverFlees) {
    World w = sight_world();
    w.battle_rules->races[kRaceA].flee = 100;
    add_figure(w, 1, 0, kRaceA, {30, 30});
    threat(w, 2, {34, 30}, 50);
    EXPECT_FALSE(creature::flee(w, 1));    // a single threat never
    w.figure(1)->state_flags |= kEngaged;  // the creature itself counts
    EXPECT_TRUE(creature::flee(w, 1));
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{28, 30}));

    // Symmetric threats centre on the creature: nowhere to run.
    World s = sight_world();
    s.battle_rules->races[kRaceA].flee = 100;
    add_figure(s, 1, 0, kRaceA, {30, 30});
    threat(s, 2, {27, 30}, 1);
    threat(s, 3, {33, 30}, 1);
    EXPECT_FALSE(creature::flee(s, 1));

    // A figure of a player never flees; nor without battle rules.
    World p = sight_world();
    p.battle_rules->races[kRaceA].flee = 100;
    add_figure(p, 1, 3, kRaceA, {30, 30});
    threat(p, 2, {33, 30}, 1);
    threat(p, 3, {33, 31}, 1);
    EXPECT_FALSE(creature::flee(p, 1));
    p.figure(1)->owner = 0;
    p.battle_rules.reset();
    EXPECT_FALSE(creature::flee(p, 1));
}

TEST(CreatureFlight, TargetClampedIntoTheMapAndOwnCellPassedOver) {
    World w = sight_world(32);
    w.battle_rules->races[kRaceA].flee = 100;
    add_figure(w, 1, 0, kRaceA, {0, 0});
    threat(w, 2, {4, 0}, 1);
    threat(w, 3, {4, 2}, 1);
    // Centre (4, 1): the target (-4, -1) becomes (0, 0), the creature's own cell, which the
    // search passes over.
    ASSERT_TRUE(creature::flee(w, 1));
    const Cell to = w.figure(1)->walk_to;
    EXPECT_NE(to, (Cell{0, 0}));
    EXPECT_LE(std::max(to.x, to.y), 1);
}

TEST(WalkOrder, RefusalsLeaveTheFigureAlone) {
    World w = sight_world(32);
    w.grid.set_sector(20, 20, 2);
    struct Case {
        const char* name;
        std::uint32_t flags;
        Cell to;
        bool given;
    };
    const Case cases[] = {
        {"walks", 0, {10, 12}, true},
        {"outside the map", 0, {32, 3}, false},
        {"another sector", 0, {20, 20}, false},
        {"in a building", figure_flags::kInBuilding, {10, 12}, false},
        {"dead", figure_flags::kDead, {10, 12}, false},
        {"hidden", figure_flags::kInactive, {10, 12}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRecord& f = add_figure(w, 1, 1, kRaceA, {5, 5});
        f.state_flags = c.flags | figure_flags::kNoWay;
        f.job = 42;
        f.job_target = JobTarget{7, 1, 2, 1, 0};
        w.figure_lists[1] = {9};
        EXPECT_EQ(w.order_walk(1, c.to.x, c.to.y, 2), c.given);
        const FigureRecord& g = *w.figure(1);
        EXPECT_EQ(g.job, c.given ? 38 : 42);
        EXPECT_EQ(g.walk_to, c.given ? c.to : (Cell{5, 5}));
        EXPECT_EQ(w.figure_lists.count(1), c.given ? 0u : 1u);
        if (c.given) {
            EXPECT_EQ(g.move_mode, 2);
            EXPECT_EQ(g.job_target, JobTarget{});
            EXPECT_EQ(g.state_flags & (figure_flags::kNoWay | figure_flags::kRestart),
                      figure_flags::kRestart);
        }
    }
    EXPECT_FALSE(w.order_walk(99, 10, 10));
}

void set_health(FigureRecord& f, std::uint16_t percent) {
    FigureStat& life = f.stat(StatKind::Life);
    life.base = 200;
    life.spent = static_cast<std::uint16_t>(200 - 2 * percent);
}

World retreat_world(std::uint16_t on_damage, std::uint16_t follow) {
    World w = sight_world();
    w.battle_rules->races[kRaceA].retreat_on_damage = on_damage;
    w.battle_rules->races[kRaceA].retreat_follow = follow;
    FigureRecord& f = add_figure(w, 1, 1, kRaceA, {30, 30});
    f.kind = 1;
    set_health(f, 100);
    add_figure(w, 2, 2, kRaceB, {34, 30});
    f.state_flags |= figure_flags::kHasAggro;
    f.aggro[0] = {2, 500, 100};
    return w;
}

TEST(Retreat, HealthBandsAndDraws) {
    struct Case {
        const char* name;
        std::uint16_t health;
        bool retreating;
        std::uint8_t chances;
        std::uint16_t on_damage;
        std::uint16_t follow;
        bool retreats;
        int draws;
    };
    const Case cases[] = {
        {"badly hurt, never", 10, false, 0, 1, 0, false, 1},
        {"badly hurt, always", 10, false, 0, 101, 0, true, 1},
        {"badly hurt, retreating", 10, true, 0, 1, 0, true, 0},
        {"hurt, no chances", 20, false, 0, 100, 100, false, 0},
        {"hurt, three failing chances", 20, false, 3, 100, 1, false, 3},
        {"hurt, first chance", 20, false, 3, 100, 101, true, 1},
        {"hurt, retreating", 20, true, 0, 100, 0, true, 0},
        {"wounded", 30, false, 9, 100, 101, false, 0},
        {"wounded, retreating", 39, true, 0, 100, 0, true, 0},
        {"healed", 40, true, 0, 100, 101, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = retreat_world(c.on_damage, c.follow);
        FigureRecord& f = *w.figure(1);
        set_health(f, c.health);
        if (c.retreating) f.state_flags |= figure_flags::kRetreating;
        f.follow_chances = c.chances;
        GameRng expected = w.rng;
        for (int i = 0; i < c.draws; ++i) expected.roll(99);
        EXPECT_EQ(w.try_retreat(1), c.retreats);
        EXPECT_EQ(w.rng, expected);
        EXPECT_EQ((w.figure(1)->state_flags & figure_flags::kRetreating) != 0, c.retreats || c.retreating);
    }
}

TEST(Retreat, DamageBeyondTheMaximumReadsAsNoHealth) {
    World w = retreat_world(101, 0);
    FigureStat& life = w.figure(1)->stat(StatKind::Life);
    life.spent = 250;  // 50 more than the maximum of 200
    EXPECT_TRUE(w.try_retreat(1));
}

TEST(Retreat, WhoNeverRetreatsAndTheDemoralised) {
    World w = retreat_world(101, 0);
    set_health(*w.figure(1), 5);
    w.figure(1)->master = 7;
    EXPECT_FALSE(w.try_retreat(1));  // a served figure stays
    w.figure(1)->state_flags |= 0x40;
    give_line(w, 1, 128);
    set_health(*w.figure(1), 100);
    EXPECT_TRUE(w.try_retreat(1));  // demoralised: whatever its health and master

    World amok = retreat_world(101, 0);
    set_health(*amok.figure(1), 5);
    amok.figure(1)->state_flags |= 0x40;
    give_line(amok, 1, 79);
    EXPECT_FALSE(amok.try_retreat(1));

    for (const std::uint8_t kind : {std::uint8_t{10}, std::uint8_t{12}}) {
        World k = retreat_world(101, 0);
        set_health(*k.figure(1), 5);
        k.figure(1)->kind = kind;
        EXPECT_FALSE(k.try_retreat(1)) << int{kind};
    }
    World b = retreat_world(101, 0);
    set_health(*b.figure(1), 5);
    b.battle_rules.reset();
    EXPECT_FALSE(b.try_retreat(1));
}

TEST(Retreat, TheRetreatWalkAndFollowChances) {
    World w = retreat_world(101, 0);
    set_health(*w.figure(1), 5);
    add_figure(w, 3, 1, kRaceA, {29, 30}).follow_chances = 255;  // wraps
    add_figure(w, 4, 1, kRaceA, {28, 30}).follow_chances = 2;
    w.figure(1)->aggro[1] = {4, 0, 30};  // remembered as an enemy: not counted on
    w.figure(1)->follow_chances = 6;
    w.figure(1)->state_flags |= figure_flags::kNoWay;
    w.figure(1)->job_flags = 0xFFFF;
    w.figure_lists[1] = {1, 2, 3};
    w.ai.sight_lists.set_seen(1, {3, 4});
    EXPECT_EQ(w.visible_friends(1), (std::vector<std::uint16_t>{3, 1}));

    ASSERT_TRUE(w.try_retreat(1));
    const FigureRecord& f = *w.figure(1);
    EXPECT_EQ(f.follow_chances, 1);  // reset, then counted as its own friend
    EXPECT_EQ(w.figure(3)->follow_chances, 0);
    EXPECT_EQ(w.figure(4)->follow_chances, 2);
    EXPECT_EQ(f.job, 38);
    EXPECT_EQ(f.pathing_mode, 1);
    EXPECT_EQ(f.move_mode, 1);
    EXPECT_EQ(f.job_flags, 0xC71F & ~0x0400);
    EXPECT_EQ(f.job_target, JobTarget{});
    EXPECT_EQ(f.state_flags & figure_flags::kNoWay, 0u);
    const std::uint32_t set = figure_flags::kRestart | figure_flags::kEngaged | figure_flags::kRetreating;
    EXPECT_EQ(f.state_flags & set, set);
    EXPECT_EQ(w.figure_lists.count(1), 0u);
    // Away from the enemies at (34, 30) and (28, 30): their centre (31, 30) lies on its row.
    EXPECT_LT(f.walk_to.x, 30);
}

TEST(Retreat, VisibleFriendsFilters) {
    World w = sight_world();
    add_figure(w, 1, 1, kRaceA, {10, 10});
    add_figure(w, 2, 1, kRaceA, {11, 10}).state_flags |= figure_flags::kLeftAlone;
    add_figure(w, 3, 1, kRaceA, {12, 10});
    give_line(w, 3, 93);
    add_figure(w, 4, 1, kRaceA, {13, 10});
    w.ai.sight_lists.set_seen(1, {2, 3, 4, 4, 9, 1});  // 9 is not in the table: kept
    EXPECT_EQ(w.visible_friends(1), (std::vector<std::uint16_t>{4, 9, 1}));
    EXPECT_EQ(w.visible_friends(5), (std::vector<std::uint16_t>{5}));
}

// The first cell of the spiral around `target`, other than the target itself, inside the map.
Cell first_ring_cell(Cell target, std::uint16_t side) {
    for (const spiral::Offset& o : spiral::offsets()) {
        if (o.dx == 0 && o.dy == 0) continue;
        const std::int32_t x = target.x + o.dx, y = target.y + o.dy;
        if (x >= 0 && y >= 0 && x < side && y < side)
            return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
    }
    return target;
}

TEST(Retreat, RetreatCellPushesAwayFromTheEnemies) {
    // (1, 10) with its only enemy at (3, 10): m = 1, ox = -3, oy = -1, q = 10, k = 1, so the
    // target is (-2, 9), clamped to (0, 9); the search starts around it.
    World w = sight_world();
    FigureRecord& f = add_figure(w, 1, 1, kRaceA, {1, 10});
    f.state_flags |= figure_flags::kHasAggro;
    f.aggro[0] = {2, 0, 5};
    add_figure(w, 2, 2, kRaceB, {3, 10});
    EXPECT_EQ(w.retreat_cell(1), first_ring_cell({0, 9}, 64));

    // No enemy known: the push comes from the map origin, only when near it.
    World n = sight_world();
    add_figure(n, 1, 1, kRaceA, {2, 2});  // ox = oy = 2, q = 8, k = 1: target (4, 4)
    EXPECT_EQ(n.retreat_cell(1), first_ring_cell({4, 4}, 64));
    n.figure(1)->cell = {20, 20};  // q = 800: k = 0, the target is its own cell
    EXPECT_EQ(n.retreat_cell(1), first_ring_cell({20, 20}, 64));

    // An enemy that is no longer targetable is not counted.
    give_line(w, 2, 86);
    // Then the push comes from the origin: q = 1 + 100, k = 0, so the target is its own cell.
    EXPECT_EQ(w.retreat_cell(1), first_ring_cell({1, 10}, 64));
}

TEST(Retreat, PartyFiguresCountTheirFriendsEnemies) {
    World w = sight_world();
    FigureRecord& f = add_figure(w, 1, 1, kRaceA, {20, 20});
    f.kind = 9;
    FigureRecord& friend_ = add_figure(w, 3, 1, kRaceA, {21, 20});
    friend_.aggro[0] = {2, 10000, 0};
    friend_.aggro[1] = {4, 9999, 0};  // below the fixed value
    add_figure(w, 2, 2, kRaceB, {20, 24});
    add_figure(w, 4, 2, kRaceB, {20, 16});
    w.ai.sight_lists.set_seen(1, {3});
    // The only enemy lies at (20, 24): m = 1 (same x), ox = -1, oy = -5, q = 26, k = 0.
    EXPECT_EQ(w.retreat_cell(1), first_ring_cell({20, 20}, 64));
    // Its own aggro counts too, for a party figure even without memory.
    w.figure(1)->state_flags |= figure_flags::kHasAggro;
    w.figure(1)->aggro[0] = {4, 1, 0};
    // Enemies (20, 16) and (20, 24): centre (20, 20), m = 1, ox = -1, oy = -1, q = 2, k = 7.
    EXPECT_EQ(w.retreat_cell(1), first_ring_cell({13, 13}, 64));
}

}  // namespace
}  // namespace ks::game
