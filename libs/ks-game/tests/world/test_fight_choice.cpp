// Fight decisions: target choice, the chase limit, the fight step of an avatar, monument choice,
// and a long lockstep run of clans and a player's party on two worlds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"
#include "ks/game/world/world_engines.hpp"

using namespace ks::game;

namespace {

constexpr std::uint8_t kFightRace = 9;

World fight_world(std::uint16_t side = 64) {
    World w = World::create(ks::testsupport::open_grid(side), JobTable{});
    BattleRules rules;
    RaceBattle row;
    row.vis_day = 20;
    row.vis_night = 20;
    row.group_size_max = 3;
    rules.races[kFightRace] = row;
    rules.races[0] = row;
    w.battle_rules = rules;
    w.set_owner_team(1, 0);
    w.set_owner_team(2, 1);
    return w;
}

FigureRecord fighter_at(std::uint16_t owner, Cell cell, std::uint8_t kind = 11) {
    FigureRecord f;
    f.owner = owner;
    f.unit = 5;
    f.kind = kind;
    f.race = kFightRace;
    f.cell = cell;
    f.job = 42;
    f.job_flags = 0x80;
    f.stat(StatKind::Life).base = 100;
    f.melee_reach = {1, 1};
    f.melee_damage = {2, 4};
    return f;
}

std::pair<std::uint16_t, std::uint8_t> choose(World& w, std::uint16_t id) {
    bool threat = false;
    std::vector<std::uint16_t> seen;
    return w.choose_target(id, false, 0, threat, seen);
}

}  // namespace

TEST(FightChoice, EqualCostsGoToTheNearerThenTheLowerId) {
    World w = fight_world();
    w.figures[1] = fighter_at(1, {20, 20});
    w.figures[1].melee_reach = {1, 10};  // no reach penalty for anything within 10 cells
    w.figures[7] = fighter_at(2, {25, 22});  // d 5, q 29
    w.figures[8] = fighter_at(2, {25, 20});  // d 5, q 25
    EXPECT_EQ(choose(w, 1), (std::pair<std::uint16_t, std::uint8_t>{8, 0}));
    w.figures[5] = fighter_at(2, {20, 25});  // d 5, q 25, lower id
    EXPECT_EQ(choose(w, 1).first, 5);
    // An excluded candidate is passed over; without battle rules nobody is chosen.
    bool threat = false;
    std::vector<std::uint16_t> seen;
    EXPECT_EQ(w.choose_target(1, true, 5, threat, seen).first, 8);
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{7, 8}));
    w.battle_rules.reset();
    EXPECT_EQ(choose(w, 1), (std::pair<std::uint16_t, std::uint8_t>{0, 2}));
}

TEST(FightChoice, ThreatPerCostDecidesBetweenThreats) {
    World w = fight_world();
    w.figures[1] = fighter_at(1, {20, 20});
    w.figures[1].melee_reach = {1, 10};
    w.figures[1].state_flags |= 0x4;
    w.figures[2] = fighter_at(2, {22, 20});  // cost 10
    w.figures[3] = fighter_at(2, {30, 20});  // cost 30
    w.figures[1].aggro[0] = AggroEntry{2, 0, 1};  // threat 1 per cost 10
    w.figures[1].aggro[1] = AggroEntry{3, 0, 4};  // threat 4 per cost 30: better
    EXPECT_EQ(choose(w, 1).first, 3);
}

TEST(FightChoice, ChaseLimitIsExclusive) {
    World w = fight_world();
    w.tuning.chase_limit = 40;
    w.figures[1] = fighter_at(1, {10, 10});
    EXPECT_FALSE(w.within_chase(1, 50, 10, 1));
    EXPECT_TRUE(w.within_chase(1, 49, 10, 1));
    EXPECT_FALSE(w.within_chase(1, 48, 10, 3));  // extra reach counts beyond 1
    // The post is the origin when it is set.
    w.figures[1].second_cell = {40, 10};
    EXPECT_TRUE(w.within_chase(1, 79, 10, 0));
    EXPECT_FALSE(w.within_chase(2, 10, 10, 0));
}

TEST(FightChoice, AvatarWithoutAutoAttackAnswersOnlyInReach) {
    for (const bool near : {true, false}) {
        World w = fight_world();
        w.auto_attack.avatar = 0;
        FigureRecord avatar = fighter_at(1, {20, 20}, 10);
        avatar.unit = 0;
        avatar.state_flags |= 0x4;
        avatar.aggro[0] = AggroEntry{2, 100, 1};
        w.figures[1] = avatar;
        w.figures[2] = fighter_at(2, near ? Cell{21, 20} : Cell{26, 20});
        const auto [code, target] = w.fight_step(1);
        EXPECT_EQ(target, 2);
        EXPECT_EQ(code, near ? 1 : 0) << near;
        EXPECT_EQ(w.figure(1)->job, near ? 40 : 42);
        EXPECT_FALSE(w.chase_anchor.has_value());
    }
}

TEST(FightChoice, CreatureClosesInAndKeepsItsPost) {
    World w = fight_world();
    FigureRecord hunter = fighter_at(1, {20, 20});
    w.figures[1] = hunter;
    w.figures[2] = fighter_at(2, {26, 20});
    w.figures[1].kind = 12;  // ready to fight when partyless; here it is owned and reads its sight
    const auto [code, target] = w.fight_step(1);
    EXPECT_EQ(target, 2);
    // Owned, not ready and not pursuing: it gives up and goes back to its post.
    EXPECT_EQ(code, 3);

    World v = fight_world();
    FigureRecord creature = fighter_at(1, {20, 20});
    creature.state_flags |= 0x4;
    creature.aggro[0] = AggroEntry{2, 100, 1};
    creature.master = 3;  // a follower closes in
    v.figures[1] = creature;
    v.figures[2] = fighter_at(2, {26, 20});
    EXPECT_EQ(v.fight_step(1).first, 2);
    EXPECT_EQ(v.figure(1)->job, 39);
    EXPECT_EQ(v.figure(1)->second_cell, (Cell{20, 20}));
    EXPECT_NE(v.figure(1)->state_flags & 0x1000, 0u);
}

TEST(FightChoice, HeroNeverChoosesAMonument) {
    for (const std::uint8_t kind : {std::uint8_t{11}, std::uint8_t{9}}) {
        World w = fight_world();
        w.figures[1] = fighter_at(1, {20, 20}, kind);
        Monument m;
        m.kind = 700;
        m.owner = 2;
        m.cell = {25, 20};
        w.rts.monuments[4] = m;
        const auto [found, id] = w.choose_monument_target(1);
        EXPECT_EQ(found, kind != 9) << int{kind};
        if (found) {
            EXPECT_EQ(id, 4);
        }
    }
}

namespace {

// Two clans (Idle and Agressive against team 0) and a player's party on one map.
World lockstep_world() {
    World w = fight_world(96);
    w.ai.enabled = 1;
    w.ai.script.clans[2].set("Goal", 1);
    AiTable agressive;
    agressive.set("Goal", 4).set("ScoutGroupSize", 2).set("AttackWaitTime", 30).set("MinimalHomePointCrew", 1);
    AiTable home;
    home.set("x", 70).set("y", 70);
    agressive.set("HomePoint", AiValue::table(home));
    w.ai.script.clans[3] = agressive;
    for (std::uint16_t i = 0; i < 6; ++i) {
        FigureRecord a = fighter_at(0, {static_cast<std::uint16_t>(20 + i), 30});
        a.clan = 2;
        w.figures[static_cast<std::uint16_t>(1 + i)] = a;
        FigureRecord b = fighter_at(0, {static_cast<std::uint16_t>(66 + i), 70});
        b.clan = 3;
        b.stat(StatKind::WalkSpeed).base = static_cast<std::int16_t>(10 + i);
        w.figures[static_cast<std::uint16_t>(11 + i)] = b;
    }
    FigureRecord avatar = fighter_at(1, {40, 40}, 10);
    avatar.unit = 0;
    avatar.race = 0;
    w.figures[30] = avatar;
    w.figures[31] = fighter_at(1, {41, 40});
    Monument m;
    m.kind = 700;
    m.owner = 1;
    m.cell = {44, 44};
    w.rts.monuments[1] = m;
    w.set_owner_team(1, 0);
    return w;
}

}  // namespace

TEST(FightChoice, ClansAndAPartyStayInLockstep) {
    World a = lockstep_world();
    World b = lockstep_world();
    RoutePlanner planner;
    for (int t = 1; t <= 3000; ++t) {
        a.step(planner);
        b.step(planner);
        if (t % 16 == 0) {
            ASSERT_EQ(a.digest_value(), b.digest_value()) << t;
        }
    }
    EXPECT_EQ(a.digest().sections, b.digest().sections);
    // The engine did work: both clans exist and the Agressive one has scouted.
    ASSERT_TRUE(a.ai.clans.contains(2));
    ASSERT_TRUE(a.ai.clans.contains(3));
    EXPECT_NE(std::get<Agressive>(a.ai.clans.at(3).goal_state).scouts_since, 0u);
}
