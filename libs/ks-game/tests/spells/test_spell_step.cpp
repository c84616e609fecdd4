// The spell step, the job table, the spell hook with its outcome and actions, the trace, and the
// spell phases inside the world step.
#include <gtest/gtest.h>

#include <algorithm>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/world/world_engines.hpp"
#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

constexpr std::uint16_t kCustomLine = 300;

// A world whose line 300 runs custom job 256 through a hook the test scripts.
struct HookWorld {
    World w = open_world();
    std::vector<std::pair<std::uint16_t, std::uint64_t>> runs;
    int ends = 0;
    ScriptHook* hook = nullptr;
    HookWorld() {
        add_spell(w, 1, kCustomLine);
        w.mod_jobs.jobs[kCustomLine] = 256;
        auto h = std::make_unique<ScriptHook>();
        h->ticks = &runs;
        h->ends = &ends;
        hook = h.get();
        w.set_spell_hook(std::move(h));
    }
    void step() {
        ++w.tick;
        w.spell_step();
    }
    std::vector<std::uint64_t> runs_of(std::uint16_t key) const {
        std::vector<std::uint64_t> out;
        for (auto [k, t] : runs)
            if (k == key) out.push_back(t);
        return out;
    }
};

TEST(SpellStep, CountdownDecidesTheNextRun) {
    for (std::uint16_t countdown : {0, 1, 5}) {
        HookWorld h;
        h.w.tick = 100;
        h.hook->on_tick = [&](World& w, const SpellHookTick& t) {
            SpellOutcome o;
            if (t.tick == 100) o.countdown = countdown;  // set at the start, tick T
            if (w.tick > 100) o.end = true;
            return o;
        };
        const auto [ok, key] = h.w.start_spell(1, {}, SpellTarget::of_cell(3, 3));
        ASSERT_TRUE(ok);
        for (int i = 0; i < 8; ++i) h.step();
        const std::uint64_t next = countdown < 2 ? 101 : 100 + countdown;
        EXPECT_EQ(h.runs_of(key), (std::vector<std::uint64_t>{100, next})) << countdown;
        EXPECT_EQ(h.ends, 1);
        EXPECT_EQ(h.w.running_spell(key), nullptr);
    }
}

TEST(SpellStep, SpellsStartedDuringAVisitRunByTheirKey) {
    HookWorld h;
    const auto [a_ok, a] = h.w.start_spell(1, {}, {});  // key 1
    const auto [b_ok, b] = h.w.start_spell(1, {}, {});  // key 2
    ASSERT_TRUE(a_ok && b_ok);
    std::uint16_t spawned_high = 0;
    std::uint16_t spawned_low = 0;
    h.hook->on_tick = [&](World& w, const SpellHookTick& t) {
        if (w.tick == 1 && t.key == a) spawned_high = w.start_spell(1, {}, {}).second;  // key 3
        if (w.tick == 2 && t.key == a) w.end_spell(a);                                  // frees 1
        if (w.tick == 2 && t.key == b) spawned_low = w.start_spell(1, {}, {}).second;   // key 1
        return SpellOutcome{};
    };
    h.runs.clear();
    h.step();
    ASSERT_EQ(spawned_high, 3);
    // Key 3, started above the visited key, ran in the same step. (Its start found the hook busy
    // with key 1's run, so there was no start run.)
    EXPECT_EQ(h.runs_of(3), (std::vector<std::uint64_t>{1}));
    h.step();
    ASSERT_EQ(spawned_low, 1);
    // The new key 1 started below the visited key: it first runs in the next step.
    EXPECT_EQ(h.runs_of(1), (std::vector<std::uint64_t>{1, 2}));
    h.step();
    EXPECT_EQ(h.runs_of(1), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(SpellStep, AnEndedSpellIsNotVisitedAndJobsWithoutParametersEnd) {
    HookWorld h;
    const auto [a_ok, a] = h.w.start_spell(1, {}, {});
    const auto [b_ok, b] = h.w.start_spell(1, {}, {});
    h.hook->on_tick = [&](World& w, const SpellHookTick& t) {
        if (t.key == a) w.end_spell(b);
        return SpellOutcome{};
    };
    h.runs.clear();
    h.step();
    EXPECT_TRUE(h.runs_of(b).empty());

    // Job 10 (line 87) and a job from 167 report output 10 and end; job 0 ends silently.
    World w = open_world();
    add_spell(w, 5, 87);
    add_spell(w, 6, 400, 200);
    add_spell(w, 7, 401);
    const auto k5 = w.start_spell(5, {}, {}).second;
    const auto k6 = w.start_spell(6, {}, {}).second;
    const auto k7 = w.start_spell(7, {}, {}).second;
    w.combat_events.clear();
    w.spell_step();
    EXPECT_EQ(w.combat_events, (std::vector<CombatEvent>{combat::SpellUnsupported{5}, combat::SpellUnsupported{6}}));
    for (std::uint16_t k : {k5, k6, k7}) EXPECT_EQ(w.running_spell(k), nullptr);
}

TEST(SpellStep, CustomJobWithoutHookRunsOnUnchanged) {
    World w = open_world();
    add_spell(w, 1, kCustomLine);
    w.mod_jobs.jobs[kCustomLine] = 256;
    const auto key = w.start_spell(1, {}, {}).second;
    const RunningSpell before = *w.running_spell(key);
    for (int i = 0; i < 3; ++i) w.spell_step();
    ASSERT_NE(w.running_spell(key), nullptr);
    EXPECT_EQ(*w.running_spell(key), before);
}

TEST(SpellJobTable, ExactlyTheBuiltInJobsAnswer) {
    std::vector<std::uint16_t> missing;
    for (std::uint32_t j = 0; j < 400; ++j)
        if (!SpellJob::params(static_cast<std::uint16_t>(j))) missing.push_back(static_cast<std::uint16_t>(j));
    std::size_t answering = 400 - missing.size();
    EXPECT_EQ(answering, 163u);
    for (std::uint16_t j : {10, 53, 54, 125, 167, 255}) EXPECT_FALSE(SpellJob::params(j)) << j;
    const auto p166 = SpellJob::params(166);
    ASSERT_TRUE(p166);
    EXPECT_EQ(p166->kind, 0u);
    EXPECT_EQ(p166->status.first_duration, 1);
    // 159 and 166 differ from 160 only in the duration index; 117 is 7 with a level test.
    auto p160 = *SpellJob::params(160);
    p160.status.first_duration = 1;
    EXPECT_EQ(p160, *SpellJob::params(159));
    auto p7 = *SpellJob::params(7);
    p7.status.level_test = 1;
    p7.status.level_index = 1;
    EXPECT_EQ(p7, *SpellJob::params(117));
    EXPECT_EQ(SpellJob::params(90)->stats.size(), 2u);
    EXPECT_EQ(SpellJob::params(145)->stats.size(), 4u);
    EXPECT_EQ(SpellJob::params(36)->stat_list.size(), 6u);
    // No job yields kind 1 or 29.
    for (std::uint16_t j = 0; j < 167; ++j) {
        if (auto p = SpellJob::params(j)) {
            EXPECT_TRUE(p->kind != 1 && p->kind != 29) << j;
        }
    }
}

TEST(SpellHookEnd, OnlyCustomJobsAreReportedAndOnce) {
    for (std::uint16_t job : {255, 256}) {
        HookWorld h;
        RunningSpell s;
        s.key = 9;
        s.spell = 1;
        s.job = job;
        h.w.spell_table.slots[9] = s;
        // A hook whose answer ends its own spell again: removed once, reported once.
        h.hook->on_end = [](World&, const SpellEnded&) {
            SpellOutcome o;
            o.end = true;
            o.actions.push_back(SpellAction::with_tag(SpellAction::kEndSpell).put(2, 9, 2));
            return o;
        };
        h.w.end_spell(9);
        EXPECT_EQ(h.ends, job == 256 ? 1 : 0);
        EXPECT_EQ(h.w.running_spell(9), nullptr);
        EXPECT_TRUE(h.w.spell_table.ending.empty());
    }
}

TEST(SpellHookOutcome, VariablesAndCountdownApply) {
    HookWorld h;
    h.hook->on_tick = [](World&, const SpellHookTick&) {
        SpellOutcome o;
        o.vars = {{5, -1}, {0x46, 7}};
        o.countdown = 12;
        return o;
    };
    const auto key = h.w.start_spell(1, {}, {}).second;
    const RunningSpell* s = h.w.running_spell(key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->countdown, 12);
    EXPECT_EQ(s->vars, (std::map<std::uint8_t, std::uint32_t>{{0x85, 0xFFFFFFFFu}, {0x86, 7}}));
}

TEST(SpellActions, ListStopsAtTag255AndActionsEditTheWorld) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    SpellAction drain = SpellAction::with_tag(SpellAction::kDrainMana).put(2, 1, 2).put(4, 10, 2);
    w.apply_spell_actions({drain, drain, SpellAction::with_tag(SpellAction::kEnd), drain});
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 20);

    // RaiseCounter on a new key: the sum is capped at the limit.
    w.apply_spell_action(0, SpellAction::with_tag(SpellAction::kRaiseCounter).put(2, 77, 2).put(4, 5, 4));
    EXPECT_EQ(w.rts.rune_power.at(77), (std::pair<std::uint32_t, std::uint32_t>{10000, 10000}));

    // AdjustArmour adds in 64 bits and clamps to the field.
    w.apply_spell_action(0, SpellAction::with_tag(SpellAction::kAdjustArmour).put(2, 1, 2).put(4, 65535, 4));
    EXPECT_EQ(w.figure(1)->stat(StatKind::AC).base, 32767);
    w.apply_spell_action(0, SpellAction::with_tag(SpellAction::kAdjustArmour).put(2, 1, 2).put(4, 0x80000000u, 4));
    EXPECT_EQ(w.figure(1)->stat(StatKind::AC).base, 0);

    // Heal on a figure without maximum life leaves nothing lost and still reports.
    put(w, 2, 1, {3, 3}, 0);
    w.apply_spell_action(0, SpellAction::with_tag(SpellAction::kHeal).put(2, 2, 2).put(4, 30, 2));
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);
    EXPECT_EQ(count_of<combat::Healed>(w), 1u);

    // PlaceFigure with slot key 0x45 stores the new figure under 0x85 of the running spell.
    w.figure_tables = std::make_shared<FigureTables>();
    add_spell(w, 40, 500);
    const auto key = w.start_spell(40, {}, {}).second;
    w.apply_spell_action(key, SpellAction::with_tag(SpellAction::kPlaceFigure).put(1, 0x45, 1).put(2, 9, 2).put(6, 5, 2).put(8, 6, 2));
    const RunningSpell* s = w.running_spell(key);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->vars.contains(0x85));
    const FigureRecord* placed = w.figure(static_cast<std::uint16_t>(s->vars.at(0x85)));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->cell, (Cell{5, 6}));
}

// A world where caster 1 (owner 1) casts a direct-damage spell (line 20, job 3) of 25 at 2.
World damage_world() {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {6, 4});
    add_spell(w, 10, 20, 3, 25);
    return w;
}

TEST(SpellTrace, WritesOnlyWhileOnAndEmptiesWhenTurnedOn) {
    World w = damage_world();
    w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    w.spell_step();
    EXPECT_TRUE(w.spell_table.notes.empty());
    w.spell_table.notes.push_back(SpellTraceEntry{"old", "old", 0, 0, 0, 0, 0});
    w.set_spell_trace(true);
    EXPECT_TRUE(w.spell_table.notes.empty());
    w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    w.spell_step();
    ASSERT_EQ(w.spell_table.notes.size(), 1u);
    EXPECT_EQ(w.spell_table.notes[0], (SpellTraceEntry{"damage", "Params[0]", 0, 25, 10, 20, 2}));
    const std::string text = text::to_string(w.spell_table.notes[0]);
    EXPECT_NE(text.find("what: \"damage\""), std::string::npos) << text;
    EXPECT_NE(text.find("source: \"Params[0]\""), std::string::npos) << text;
}

TEST(SpellPhases, TheWorldStepRunsSpellsAndLandsHits) {
    World w = damage_world();
    RoutePlanner planner;
    const auto key = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2)).second;
    w.spell_table.deliveries.push_back(PendingMissileHit{w.tick + 1, 0, 0, 6, 4, 1, 2, 10, 1, 1, 7, 1});
    w.step(planner);  // phase 7: the spell hits and ends; the missile due this tick waits one more
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 25);
    EXPECT_EQ(w.spell_table.deliveries.size(), 1u);
    w.step(planner);
    EXPECT_TRUE(w.spell_table.deliveries.empty());
    EXPECT_EQ(count_of<combat::SpellDamage>(w), 1u);
    EXPECT_EQ(w.combat_events.back(), (CombatEvent{combat::SpellDamage{1, 2, 7}}));
}

// Resists on a third of the rolls, so the generator takes part.
struct ThirdResists : ResistRule {
    std::uint16_t chance(const FigureRecord&, const FigureRecord&, std::uint8_t, std::uint8_t,
                         std::optional<std::uint32_t>) override {
        return 33;
    }
};

void run_casting_script(World& w) {
    w.resist_rule = std::make_shared<ThirdResists>();
    for (std::uint16_t id = 1; id <= 40; ++id)
        put(w, id, static_cast<std::uint16_t>(id % 3), {static_cast<std::uint16_t>(id % 20 + 2), static_cast<std::uint16_t>(id / 2 + 2)}, 200);
    add_spell(w, 10, 20, 3, 9);
    add_spell(w, 11, 21);
    w.spell_tables.spells[11].target_type = 4;
    RoutePlanner planner;
    for (int t = 0; t < 1000; ++t) {
        const auto a = static_cast<std::uint16_t>(w.rng.roll(39) + 1);
        const auto b = static_cast<std::uint16_t>(w.rng.roll(39) + 1);
        w.order_cast(a, 10, b);
        w.order_cast(b, 11, a);
        w.order_cast_at_cell(a, 11, static_cast<std::uint16_t>(t % 30), 5, t % 2 == 0);
        if (t % 3 == 0) w.start_spell(10, SpellTarget::of_figure(a), SpellTarget::of_figure(b));
        if (t % 7 == 0)
            w.spell_table.deliveries.push_back(PendingMissileHit{w.tick + 2, 1, 4, w.figure(b)->cell.x, w.figure(b)->cell.y, a, b, 10, 0, 1, 5, 0});
        w.step(planner);
        w.combat_events.clear();
    }
}

TEST(SpellDeterminism, TwoWorldsRunningOneCastingScriptAgree) {
    World a = open_world();
    World b = open_world();
    run_casting_script(a);
    run_casting_script(b);
    const WorldDigest da = a.digest();
    const WorldDigest db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(da.sections[i], db.sections[i]) << WorldDigest::kNames[i];
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_GT(a.visual_effects.records.size(), 0u);  // the script did cast
}

}  // namespace
}  // namespace ks::game
