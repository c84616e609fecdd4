// The clan goal engine: the periodic pass, adoption, the Idle and Script goals, the walks, the
// war goals, the script bridge, the attack and scout activities and the clan of a spawned figure.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"
#include "ks/game/world/world_engines.hpp"

using namespace ks::game;

namespace {

constexpr std::uint8_t kGoalRace = 7;

// A walkable map of one sector with battle rules that know race 7 and the goal engine on.
World goal_world(std::uint16_t side = 64) {
    World w = World::create(ks::testsupport::open_grid(side), JobTable{});
    BattleRules rules;
    RaceBattle row;
    row.group_size_max = 3;
    rules.races[kGoalRace] = row;
    w.battle_rules = rules;
    w.ai.enabled = 1;
    return w;
}

FigureRecord goal_member(std::uint8_t clan, Cell cell) {
    FigureRecord f;
    f.unit = 5;
    f.clan = clan;
    f.race = kGoalRace;
    f.cell = cell;
    f.job = 42;
    f.stat(StatKind::Life).base = 100;
    return f;
}

void set_goal(World& w, std::uint8_t clan, AiValue goal) { w.ai.script.clans[clan].set("Goal", goal); }

// Runs one goal step at the given tick.
void goal_pass(World& w, std::uint64_t tick) {
    w.tick = tick;
    w.step_clan_goals();
}

}  // namespace

TEST(ClanGoalStep, PeriodicPassRunsOnTheGate) {
    struct Case {
        std::uint64_t period;
        std::uint64_t tick;
        bool runs;
    };
    for (const Case c : {Case{10, 1, false}, Case{10, 10, false}, Case{10, 11, true}, Case{10, 21, true},
                         Case{10, 31, true}, Case{1, 11, false}, Case{0, 11, false}}) {
        World w = goal_world();
        w.tuning.ai_period = c.period;
        w.figures[1] = goal_member(3, {10, 10});
        goal_pass(w, c.tick);
        EXPECT_EQ(w.ai.figure_clans.contains(1), c.runs) << c.period << " " << c.tick;
    }
}

TEST(ClanGoalStep, SwitchOffOrNoRulesLeavesTheRequestsSet) {
    for (const bool rules : {false, true}) {
        World w = goal_world();
        if (!rules) w.battle_rules.reset();
        w.ai.enabled = rules ? 0 : 1;
        w.ai.rebuild = true;
        w.ai.drop_clan_zero = true;
        w.ai.pending_clans[4] = 0;
        w.figures[1] = goal_member(3, {10, 10});
        goal_pass(w, 11);
        EXPECT_TRUE(w.ai.rebuild);
        EXPECT_TRUE(w.ai.drop_clan_zero);
        EXPECT_TRUE(w.ai.clans.empty());
    }
    // Switched on, the requests are taken every tick, also off the periodic gate.
    World w = goal_world();
    w.ai.rebuild = true;
    w.ai.drop_clan_zero = true;
    w.ai.pending_clans[4] = 0;
    w.ai.pending_clans[3] = kGoalRace;
    w.figures[1] = goal_member(3, {10, 10});
    goal_pass(w, 5);
    EXPECT_FALSE(w.ai.rebuild);
    EXPECT_FALSE(w.ai.drop_clan_zero);
    EXPECT_FALSE(w.ai.pending_clans.contains(4));
    EXPECT_TRUE(w.ai.clans.at(3).members.contains(1));
    EXPECT_EQ(w.ai.settled, (std::set<std::uint16_t>{1}));
}

TEST(ClanGoalStep, ClanChangeLeavesAndJoinsInOnePass) {
    World w = goal_world();
    w.figures[1] = goal_member(3, {10, 10});
    goal_pass(w, 11);
    ASSERT_TRUE(w.ai.clans.at(3).members.contains(1));
    w.figures[1].clan = 5;
    goal_pass(w, 21);
    EXPECT_FALSE(w.ai.clans.at(3).members.contains(1));
    for (const auto& [key, group] : w.ai.clans.at(3).groups) EXPECT_FALSE(group.members.contains(1));
    EXPECT_TRUE(w.ai.clans.at(5).members.contains(1));
    EXPECT_EQ(w.ai.figure_clans.at(1), 5);
}

TEST(ClanGoalStep, IdleClanOfSevenFormsGroupsOfThreeThreeOne) {
    World w = goal_world();
    set_goal(w, 2, AiValue::number(1));
    for (std::uint16_t id = 1; id <= 7; ++id) w.figures[id] = goal_member(2, {static_cast<std::uint16_t>(10 + id), 20});
    goal_pass(w, 11);
    const ClanAi& clan = w.ai.clans.at(2);
    EXPECT_EQ(clan.goal, ClanGoal::Idle);
    EXPECT_EQ(clan.group_size, 3);
    std::vector<std::size_t> sizes;
    for (const auto& [key, group] : clan.groups)
        if (key != clan.main_group) sizes.push_back(group.members.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));
    EXPECT_TRUE(clan.groups.at(clan.main_group).members.empty());
    // Every member carries its group's activity code (Idle = 1).
    for (std::uint16_t id = 1; id <= 7; ++id) EXPECT_EQ(w.figure(id)->activity, 1);
}

TEST(ClanGoalStep, ScriptClanTakesOneRequestAPass) {
    World w = goal_world();
    set_goal(w, 4, AiValue::number(6));
    for (std::uint16_t id = 1; id <= 4; ++id) w.figures[id] = goal_member(4, {static_cast<std::uint16_t>(10 + id), 10});
    goal_pass(w, 11);
    ASSERT_TRUE(std::holds_alternative<ScriptGoal>(w.ai.clans.at(4).goal_state));
    EXPECT_TRUE(goals::queue_script_order(w, 2, 4, 30, 30, 0));
    EXPECT_TRUE(goals::queue_script_order(w, 1, 4, 40, 40, 1));
    goal_pass(w, 21);
    const ClanAi& clan = w.ai.clans.at(4);
    const auto& script = std::get<ScriptGoal>(clan.goal_state);
    EXPECT_FALSE(script.pending);
    ASSERT_EQ(script.queue.size(), 1u);
    EXPECT_EQ(script.queue.front().target, (Cell{40, 40}));
    std::size_t orders = 0;
    for (const auto& [key, group] : clan.groups) {
        if (group.kind != 2) continue;
        ++orders;
        EXPECT_EQ(group.members.size(), 2u);
        EXPECT_EQ(std::get<ai_activity::Goto>(group.activity).target, (Cell{30, 30}));
    }
    EXPECT_EQ(orders, 1u);
    // The second request waits: without a new request the flag stays clear.
    goal_pass(w, 31);
    EXPECT_EQ(std::get<ScriptGoal>(w.ai.clans.at(4).goal_state).queue.size(), 1u);
}

TEST(ClanGoalStep, WorldStepRunsThePassInPhaseZero) {
    World w = goal_world();
    set_goal(w, 2, AiValue::number(1));
    for (std::uint16_t id = 1; id <= 7; ++id) w.figures[id] = goal_member(2, {static_cast<std::uint16_t>(10 + id), 20});
    RoutePlanner planner;
    w.tick = 9;
    w.step(planner);  // tick 10: no pass
    EXPECT_TRUE(w.ai.clans.empty());
    w.step(planner);  // tick 11
    ASSERT_TRUE(w.ai.clans.contains(2));
    std::size_t grouped = 0;
    for (const auto& [key, group] : w.ai.clans.at(2).groups)
        if (key != 0) grouped += group.members.size();
    EXPECT_EQ(grouped, 7u);
}

TEST(ClanGoalStep, AdoptionChoosesTheGoal) {
    struct Case {
        AiValue goal;
        bool has_goal;
        std::uint16_t ai_flags;
        std::uint8_t race;
        ClanGoal want;
    };
    const std::vector<Case> cases = {
        {AiValue::number(4.9), true, 0, kGoalRace, ClanGoal::Agressive},
        {AiValue::number(-1), true, 0x0010, kGoalRace, ClanGoal::Agressive},
        {AiValue::number(10), true, 0x0002, kGoalRace, ClanGoal::Idle},
        {AiValue::text("4"), true, 0x0004, kGoalRace, ClanGoal::Nomadic},
        {AiValue::number(2), true, 0x0018, kGoalRace, ClanGoal::Default},
        {AiValue::number(0), true, 0x0001, kGoalRace, ClanGoal::Default},
        {AiValue::number(0), false, 0x0040, kGoalRace, ClanGoal::Script},
        {AiValue::number(0), false, 0x0010, 255, ClanGoal::Idle},
    };
    for (const Case& c : cases) {
        World w = goal_world();
        w.battle_rules->races[kGoalRace].ai_flags = c.ai_flags;
        if (c.has_goal) set_goal(w, 7, c.goal);
        w.figures[1] = goal_member(7, {10, 10});
        goals::adopt_figure(w, 1, 7, c.race);
        EXPECT_EQ(w.ai.clans.at(7).goal, c.want) << c.ai_flags;
        EXPECT_EQ(w.ai.clans.at(7).race, c.race);
    }
    // Clan 0 falls to Idle and its record's race is 255; adopting a member again changes nothing.
    World w = goal_world();
    w.figures[1] = goal_member(0, {10, 10});
    goals::adopt_figure(w, 1, 0, kGoalRace);
    const ClanAi before = w.ai.clans.at(0);
    EXPECT_EQ(before.goal, ClanGoal::Idle);
    EXPECT_EQ(before.race, 255);
    EXPECT_EQ(before.groups.at(0).leader, 1);
    goals::adopt_figure(w, 1, 0, kGoalRace);
    EXPECT_EQ(w.ai.clans.at(0), before);
}

TEST(ClanGoalStep, WalksApproachAndFreeCells) {
    World w = goal_world(32);
    w.figures[1] = goal_member(1, {10, 10});
    // (5, 1) away: 26 < 27, stopped and arrived; (5, 2): 29, a walk is queued.
    EXPECT_TRUE(goals::approach(w, 15, 11, 1));
    EXPECT_EQ(w.figure(1)->order.job, 42);
    EXPECT_FALSE(goals::approach(w, 15, 12, 1));
    EXPECT_EQ(w.figure(1)->order.job, 38);
    EXPECT_EQ(w.figure(1)->order.job_flags, 33);
    EXPECT_EQ(w.figure(1)->order.extra, 2);

    // Walks to the own cell, out of the map or into another sector are refused.
    EXPECT_FALSE(goals::walk_figure_to(w, 1, 10, 10, 0, false));
    EXPECT_FALSE(goals::walk_figure_to(w, 1, 32, 1, 0, false));
    w.grid.set_sector(20, 20, 2);
    EXPECT_FALSE(goals::walk_figure_to(w, 1, 20, 20, 0, false));

    // A strict search passes over cells anyone stands on; a lenient one takes a movable one.
    w.figures[2] = goal_member(1, {5, 5});
    EXPECT_EQ(goals::free_cell_near(w, 1, 5, 5, false, 2, true), (Cell{6, 5}));
    EXPECT_EQ(goals::free_cell_near(w, 1, 5, 5, false, 2, false), (Cell{5, 5}));
    w.figures[2].job = 40;  // a fixed activity holds its cell
    EXPECT_EQ(goals::free_cell_near(w, 1, 5, 5, false, 2, false), (Cell{6, 5}));
    // The own cell: lenient takes it, strict never.
    EXPECT_EQ(goals::free_cell_near(w, 1, 10, 10, false, 1, false), (Cell{10, 10}));
    EXPECT_EQ(goals::free_cell_near(w, 1, 10, 10, false, 1, true), (Cell{11, 10}));
}

TEST(ClanGoalStep, AgressiveReadinessAndWaves) {
    struct Case {
        std::uint8_t enemy;
        bool ready;
    };
    for (const Case c : {Case{5, true}, Case{30, false}}) {
        World w = goal_world();
        w.set_owner_team(9, 2);
        Monument bindstone;
        bindstone.kind = 769;
        bindstone.owner = 9;
        w.rts.monuments[1] = bindstone;
        ClanAi clan;
        clan.groups[0] = ClanGroup{};
        clan.enemy = c.enemy;
        clan.goal_state = Agressive{};
        goals::agressive_step(w, 3, clan);
        EXPECT_EQ(std::get<Agressive>(clan.goal_state).ready, c.ready) << int{c.enemy};
    }
    struct Wave {
        std::size_t crew;
        std::size_t sent;
    };
    for (const Wave c : {Wave{4, 0}, Wave{5, 1}}) {
        World w = goal_world();
        ClanAi clan;
        clan.groups[0] = ClanGroup{};
        clan.enemy = 5;
        Agressive a;
        a.min_crew = 4;
        a.max_crew = 1;
        a.attack_frequency = 3000;
        a.last_wave = 0;  // the first wave skips the score test
        clan.goal_state = a;
        for (std::uint16_t id = 1; id <= c.crew; ++id) {
            w.figures[id] = goal_member(3, {static_cast<std::uint16_t>(10 + id), 10});
            w.join_group(clan, 0, id);
        }
        w.figures[1].sight_marks |= 0x01;  // the main leader is alarmed
        w.tick = 100;
        goals::agressive_step(w, 3, clan);
        std::size_t sent = 0;
        for (const auto& [key, group] : clan.groups)
            if (group.kind == 8) sent += group.members.size();
        EXPECT_EQ(sent, c.sent) << c.crew;
        EXPECT_EQ(std::get<Agressive>(clan.goal_state).last_wave, c.sent != 0 ? 100u : 0u);
    }
}

TEST(ClanGoalStep, ScriptBridgeRefusals) {
    World w = goal_world();
    set_goal(w, 3, AiValue::number(1));
    w.figures[1] = goal_member(3, {10, 10});
    goals::adopt_figure(w, 1, 3, kGoalRace);
    const ClanAi before = w.ai.clans.at(3);
    goals::set_clan_goal(w, 3, 2);
    goals::set_clan_goal(w, 3, 10);
    goals::set_clan_goal(w, 28, 4);
    EXPECT_EQ(w.ai.clans.at(3), before);
    EXPECT_FALSE(goals::queue_script_order(w, 1, 3, 5, 5, 0));  // not a Script clan
    goals::set_clan_goal(w, 3, 6);
    EXPECT_EQ(w.ai.clans.at(3).goal, ClanGoal::Script);
    EXPECT_EQ(w.figure(1)->activity, 0);
    EXPECT_TRUE(w.ai.clans.at(3).groups.at(0).members.contains(1));
    EXPECT_TRUE(goals::queue_script_order(w, 1, 3, 64, 64, 0));  // (size, size) passes
    EXPECT_FALSE(goals::queue_script_order(w, 1, 3, 65, 64, 0));
    EXPECT_FALSE(goals::queue_script_order(w, 1, 28, 5, 5, 0));
}

TEST(ClanGoalStep, AttackMembersTakeUpNearMonuments) {
    for (const std::uint16_t dx : {8, 9}) {
        World w = goal_world();
        w.set_owner_team(9, 2);
        Monument m;
        m.kind = 700;
        m.cell = {static_cast<std::uint16_t>(10 + dx), 10};
        m.owner = 9;
        w.rts.monuments[3] = m;
        w.figures[1] = goal_member(3, {10, 10});
        ClanAi clan;
        clan.groups[0] = ClanGroup{};
        ai_activity::Attack attack;
        attack.enemy = 30;
        const std::uint8_t key = clan.new_group(attack, 8, 1);
        w.join_group(clan, key, 1);
        goals::StepParams params;
        params.enemy = 30;
        goals::step_group(w, params, clan, key);
        const bool ordered = w.figure(1)->order.job_target.kind == 3 && w.figure(1)->order.job_target.index == 3;
        EXPECT_EQ(ordered, dx == 8) << dx;
    }
}

TEST(ClanGoalStep, ScoutBlocksAndPrivateGenerator) {
    EXPECT_EQ(clan_ai::block_counts(Area{{0, 0}, {100, 40}}), (std::pair<std::uint8_t, std::uint8_t>{4, 2}));
    EXPECT_EQ(clan_ai::block_counts(Area{{100, 0}, {30, 40}}).first, 0);
    const ScoutState s = clan_ai::scout_state(2, Area{{0, 0}, {100, 40}}, 300, 7, 3, false);
    EXPECT_EQ(s.rng, 12u);
    EXPECT_EQ(s.visits[0], 0);
    EXPECT_EQ(s.visits[3 * 16 + 1], 0);
    EXPECT_EQ(s.visits[4 * 16], 255);
    EXPECT_EQ(s.visits[2], 255);

    // An alarmed scout leader with wait 300 holds until more than 300 ticks have passed.
    World w = goal_world(128);
    w.figures[1] = goal_member(3, {50, 50});
    ClanAi clan;
    clan.groups[0] = ClanGroup{};
    const std::uint8_t key = clan.new_group(ai_activity::Scout{s}, 5, 3);
    w.join_group(clan, key, 1);
    w.figures[1].sight_marks |= 0x01;
    goals::StepParams params;
    params.home = {10, 10};
    w.tick = 1000;
    goals::step_group(w, params, clan, key);
    auto& state = std::get<ai_activity::Scout>(clan.groups.at(key).activity).state;
    EXPECT_EQ(state.phase, 1);
    w.tick = 1300;
    goals::step_group(w, params, clan, key);
    EXPECT_FALSE(state.returning);
    w.tick = 1301;
    goals::step_group(w, params, clan, key);
    EXPECT_TRUE(state.returning);
}

TEST(ClanGoalStep, SpawnedFigureClan) {
    World w = goal_world();
    w.figures[1] = goal_member(0, {10, 10});
    w.figures[1].owner = 2;
    EXPECT_EQ(w.assign_ai_clan(1), (std::pair<bool, std::uint8_t>{true, 28}));
    w.figures[2] = goal_member(0, {10, 10});
    w.figures[2].race = 40;
    for (std::uint8_t c = 1; c <= 27; ++c) w.ai.clans[c].race = 1;
    EXPECT_EQ(w.assign_ai_clan(2), (std::pair<bool, std::uint8_t>{true, 1}));
    w.ai.clans[5].race = 40;
    EXPECT_EQ(w.assign_ai_clan(2).second, 5);
    w.ai.clans.erase(3);
    w.ai.clans[5].race = 1;
    EXPECT_EQ(w.assign_ai_clan(2).second, 3);
    EXPECT_FALSE(w.assign_ai_clan(99).first);
}
