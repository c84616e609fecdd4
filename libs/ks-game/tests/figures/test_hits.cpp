// Hits of blows: life, death and its veto, the last stand, the flinch and the strike back, the
// target's reaction and the forgetting of the dead.
#include <gtest/gtest.h>

#include <variant>

#include "fight_fixture.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

using fight::fighter;
using fight::open_world;

constexpr std::uint32_t kLastStandBit = 0x1000000;

TEST(ApplyHit, AbsentDeadOrZeroDamageChangesNothingAndDrawsNoRoll) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5});
    FigureRecord& dead = fighter(w, 2, 2, {6, 5});
    dead.state_flags |= figure_flags::kDead;
    const GameRng before = w.rng;
    w.apply_hit(1, 2, 50);   // dead
    w.apply_hit(1, 99, 50);  // absent
    EXPECT_EQ(w.rng, before);
    EXPECT_TRUE(w.combat_events.empty());
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);

    fighter(w, 3, 2, {7, 5});
    fight::record_engines(w).damage = 0;  // the defences swallow the blow
    w.apply_hit(1, 3, 50);
    EXPECT_EQ(w.rng, before);
    EXPECT_TRUE(w.combat_events.empty());
    EXPECT_EQ(w.figure(3)->stat(StatKind::Life).spent, 0);
}

TEST(ApplyHit, KillingBlowAndLastStand) {
    for (const bool last_stand : {false, true}) {
        World w = open_world();
        auto& engines = fight::record_engines(w);
        fighter(w, 1, 1, {5, 5});
        FigureRecord& t = fighter(w, 2, 2, {6, 5}, 1000);
        t.stat(StatKind::Life).spent = 990;
        t.queued_jobs.push_back(QueuedJob{38, 0, {}, {9, 9}});
        if (last_stand) t.state_flags |= kLastStandBit;
        w.apply_hit(1, 2, 50);
        const FigureRecord& after = *w.figure(2);
        if (last_stand) {
            EXPECT_FALSE(after.dead());
            EXPECT_EQ(after.stat(StatKind::Life).spent, 100);  // 900 life left
            ASSERT_EQ(w.combat_events.size(), 1u);
            EXPECT_TRUE(engines.died.empty());
        } else {
            EXPECT_TRUE(after.dead());
            EXPECT_EQ(after.stat(StatKind::Life).spent, 1000);
            EXPECT_TRUE(after.queued_jobs.empty());
            ASSERT_EQ(w.combat_events.size(), 2u);
            EXPECT_EQ(std::get<combat::Died>(w.combat_events[1]), (combat::Died{2, 1}));
            EXPECT_EQ(engines.died, std::vector<std::uint16_t>{2});
        }
        EXPECT_EQ(std::get<combat::FigureHurt>(w.combat_events[0]).figure, 2);
    }
}

TEST(ApplyHit, LostLifeIsCappedByWhatRemains) {
    World w = open_world();
    FigureRecord& t = fighter(w, 2, 2, {6, 5}, 32767);
    t.stat(StatKind::Life).percent = 100;  // maximum (32767 * 200 / 100) & 0xFFFF = 65534
    t.stat(StatKind::Life).spent = 65000;
    w.apply_hit(0, 2, 1000);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 65534);
    EXPECT_TRUE(w.figure(2)->dead());
}

TEST(ApplyHit, VetoedDeathKeepsTheFigureWithTheGivenLife) {
    World w = open_world();
    fight::answer_with(w, [](const HookQuestion& q) -> std::optional<HookReply> {
        if (q.kind == HookQuestion::kDying) return HookReply{true, 300};
        return std::nullopt;
    });
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5}, 1000).stat(StatKind::Life).spent = 990;
    w.apply_hit(1, 2, 50);
    const FigureRecord& t = *w.figure(2);
    EXPECT_FALSE(t.dead());
    EXPECT_EQ(t.life(), 300);
    ASSERT_EQ(w.combat_events.size(), 1u);  // hurt, not killed
    EXPECT_EQ(figure::aggro_of(t, 1), w.tuning.provoked_aggro);  // it reacts to its attacker
}

TEST(ApplyHit, FlinchRemembersTheStrikerWhoIsStruckBack) {
    World w = open_world();
    auto& dice = fight::fix_dice(w);
    dice.flinch = true;
    fighter(w, 1, 1, {5, 5});
    FigureRecord& t = fighter(w, 2, 2, {6, 5});
    t.job = 40;
    t.job_target = JobTarget{9, 0, 0, 1, 0};
    w.apply_hit(1, 2, 10);
    EXPECT_EQ(w.figure(2)->job, 111);
    EXPECT_EQ(w.figure(2)->job_target, JobTarget{});
    EXPECT_EQ(w.attack_memory.at(2), 1);

    // A second hit while flinching takes life but neither flinches again nor changes the memory.
    fighter(w, 3, 1, {7, 5});
    w.apply_hit(3, 2, 10);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 20);
    EXPECT_EQ(w.attack_memory.at(2), 1);

    // The flinch step strikes back at once: an owned figure without the reach test.
    w.figure(1)->cell = {30, 30};
    w.job_step_111(2);
    EXPECT_FALSE(w.attack_memory.contains(2));
    EXPECT_EQ(w.figure(2)->job, 40);
    EXPECT_EQ(w.figure(2)->job_target, (JobTarget{1, 0, 0, 1, 0}));
}

TEST(ApplyHit, FlinchWithoutAttackerOrStrikerGoneRests) {
    World w = open_world();
    fight::fix_dice(w).flinch = true;
    fighter(w, 2, 2, {6, 5}).job = 40;
    w.apply_hit(0, 2, 10);
    EXPECT_EQ(w.figure(2)->job, 111);
    EXPECT_TRUE(w.attack_memory.empty());
    w.job_step_111(2);
    EXPECT_EQ(w.figure(2)->job, 42);

    // The remembered striker died meanwhile.
    fighter(w, 1, 1, {5, 5});
    w.figure(2)->job = 42;
    w.apply_hit(1, 2, 10);
    ASSERT_EQ(w.figure(2)->job, 111);
    w.figure(1)->state_flags |= figure_flags::kDead;
    w.job_step_111(2);
    EXPECT_EQ(w.figure(2)->job, 42);
    EXPECT_TRUE(w.attack_memory.empty());
}

TEST(ApplyHit, OwnerlessCreatureWalksUpToAStrikerOutOfReach) {
    World w = open_world();
    fight::fix_dice(w).flinch = true;
    fighter(w, 1, 1, {20, 5});
    fighter(w, 2, 0, {5, 5}).job = 42;
    w.apply_hit(1, 2, 10);
    w.job_step_111(2);
    EXPECT_EQ(w.figure(2)->job, 39);
    EXPECT_EQ(w.figure(2)->walk_to, (Cell{20, 5}));
    EXPECT_EQ(w.figure(2)->job_target, (JobTarget{1, 0, 0, 1, 0}));

    // Fleeing ends the strike back.
    w.figure(2)->job = 42;
    w.apply_hit(1, 2, 10);
    fight::record_engines(w).flee = true;
    w.job_step_111(2);
    EXPECT_EQ(w.figure(2)->job, 42);
}

TEST(ApplyHit, NeverFlinchingAttackerDrawsNoFlinchRoll) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5}).state_flags |= 0x20000;
    fighter(w, 2, 2, {6, 5}).job = 40;
    const GameRng before = w.rng;
    w.apply_hit(1, 2, 900);  // 90 % of its life: would always flinch
    EXPECT_EQ(w.rng, before);
    EXPECT_EQ(w.figure(2)->job, 40);
    // Without the bit the same hit draws one roll and flinches.
    fighter(w, 3, 1, {4, 5});
    fighter(w, 4, 2, {3, 5}).job = 40;
    w.apply_hit(3, 4, 900);
    EXPECT_NE(w.rng, before);
    EXPECT_EQ(w.figure(4)->job, 111);
}

TEST(ApplyHit, ReactionProvokesUnlessAlliedBusyOrWalking) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5});
    FigureRecord& t = fighter(w, 2, 2, {6, 5});
    t.job_timer = 30;
    w.apply_hit(1, 2, 10);
    EXPECT_EQ(figure::aggro_of(*w.figure(2), 1), w.tuning.provoked_aggro);
    EXPECT_EQ(w.figure(2)->job_timer, 1);  // a resting target looks up at once

    struct Case {
        std::uint16_t job;
        std::uint8_t task_source;
        std::uint16_t attacker_owner;
    };
    for (const Case c : {Case{38, 0, 1}, Case{42, 1, 1}, Case{42, 0, 2}}) {
        World v = open_world();
        fighter(v, 1, c.attacker_owner, {5, 5});
        FigureRecord& u = fighter(v, 2, 2, {6, 5});
        u.job = c.job;
        u.byte_after_move_mode = c.task_source;
        v.apply_hit(1, 2, 10);
        EXPECT_EQ(figure::aggro_of(*v.figure(2), 1), 0) << c.job << " " << int{c.task_source};
    }
}

TEST(ApplyHit, DeathSendsStrikersAndChasersToRest) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5}, 10);
    struct Watcher {
        std::uint16_t id;
        std::uint16_t job;
        std::uint16_t after;
    };
    const Watcher watchers[] = {{3, 40, 42}, {4, 39, 42}, {5, 13, 13}, {6, 14, 14}, {7, 42, 42}, {8, 71, 42}};
    for (const Watcher& wt : watchers) {
        FigureRecord& f = fighter(w, wt.id, 1, {static_cast<std::uint16_t>(wt.id + 10), 5});
        f.job = wt.job;
        f.job_target = JobTarget{2, 0, 0, 1, 0};
        f.aggro[0] = AggroEntry{2, 500, 10};
    }
    w.apply_hit(1, 2, 50);
    ASSERT_TRUE(w.figure(2)->dead());
    for (const Watcher& wt : watchers) {
        EXPECT_EQ(w.figure(wt.id)->job, wt.after) << wt.id;
        EXPECT_EQ(w.figure(wt.id)->aggro[0], AggroEntry{}) << wt.id;
    }
}

TEST(ApplyHit, RestForgetsTheAttackMemory) {
    World w = open_world();
    fighter(w, 2, 2, {6, 5}).job = 111;
    w.attack_memory[2] = 1;
    w.set_idle_job(2, false);
    EXPECT_TRUE(w.attack_memory.empty());
}

}  // namespace
}  // namespace ks::game
