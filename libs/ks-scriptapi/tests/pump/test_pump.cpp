// The pump's phases: the one-tick delay of actions and of store-backed condition values, deaths
// and appearances, effect upkeep, cutscene texts with their speech lengths, the taken-transition
// ring and the profile.
#include <gtest/gtest.h>

#include "ks/scriptapi/pump/profile.hpp"
#include "ks/scriptapi/pump/speech.hpp"
#include "ks/testsupport/mpeg_frames.hpp"
#include "pump_fixture.hpp"

namespace ks::scriptapi {
namespace {

using pumptest::PumpRig;

const VarValue* variable(const PumpRig& r, std::string_view name) {
    return r.rt.variables.get(VarScope::Global, 0, name);
}

TEST(PumpTimeline, TransitionTakenInTickTwoWalksAtOnceAndActsNextTick) {
    PumpRig r;
    r.npc(30, 30, {10, 10});
    const auto m = r.machine(30, {"Idle", "Walk"});
    const auto go = r.node("CGdsFigureGoto", {30.0, 20.0, 30.0, 0.0, 0.0, 0.0});
    const auto set = r.node("CGdsDbVariableSet", {std::string("moved"), 0.0, 1.0});
    r.transition(m, 0, 1, "t", {}, {go, set});

    r.pump_through(0, 1);
    EXPECT_EQ(r.current_state(m), "Idle");
    EXPECT_TRUE(r.taken().empty());

    r.pump_at(2);
    EXPECT_EQ(r.taken(), (std::vector<TakenTransition>{{"t", "Walk", 2, 30}}));
    EXPECT_EQ(r.state.figure_events, (std::vector<FigureEvent>{{2, 30, FigureEvent::WalkOrdered}}));
    EXPECT_EQ(variable(r, "moved"), nullptr);
    EXPECT_EQ(r.state.due, (std::vector<DueAction>{{3, set, 30}}));

    r.pump_at(3);
    ASSERT_NE(variable(r, "moved"), nullptr);
    EXPECT_EQ(*variable(r, "moved"), VarValue(std::int64_t{1}));
    EXPECT_TRUE(r.state.due.empty());
}

TEST(PumpTimeline, StoreBackedValueArrivesOneRefreshLate) {
    PumpRig r;
    auto late_variable = [&r](const char* name) {
        const auto db = r.node("CGdsDbVariable", {std::string(name), 0.0, 1.0, 0.0});
        r.rt.nodes[db].interval = 10;
        r.rt.nodes[db].evaluated_at = 89;  // next refresh at tick 100 (the tick must pass 99)
        return db;
    };
    const auto m = r.machine(30, {"Wait", "Done"});
    const auto db = late_variable("moved");
    r.transition(m, 0, 1, "go", {db}, {});
    // A second machine shows what a failing transition does to its conditions: a ClanMember
    // verdict is forgotten when the transition's conditions are reset.
    const auto other = r.machine(31, {"Wait", "Done"});
    const auto db2 = late_variable("other");
    const auto keep = r.node("CGdsClanMember", {0.0, std::string("any")});
    r.rt.nodes[keep].interval = 1000;
    r.rt.nodes[keep].evaluated_at = 95;
    r.transition(other, 0, 1, "go", {db2, keep}, {});

    r.pump_through(95, 99);
    r.rt.nodes[keep].verdict = 1;
    r.pump_at(100);
    EXPECT_EQ(r.rt.nodes[db].evaluated_at, std::optional<std::uint64_t>(100));
    EXPECT_EQ(r.rt.nodes[keep].verdict, 1);  // failed on a value requested in this tick: untouched
    r.pump_at(101);
    EXPECT_EQ(r.rt.nodes[keep].verdict, 2);  // failed on a value it had: reset

    r.pump_through(102, 104);
    r.rt.variables.set(VarScope::Global, 0, "moved", std::int64_t{1});
    for (std::uint64_t t = 105; t <= 111; ++t) {
        r.pump_at(t);
        EXPECT_EQ(r.current_state(m), "Wait") << t;
    }
    r.pump_at(112);
    EXPECT_EQ(r.taken(), (std::vector<TakenTransition>{{"go", "Done", 112, 30}}));
}

TEST(PumpEvents, DeathsReachEveryWaitingMachineOnce) {
    PumpRig r;
    r.npc(6, 40, {12, 12});
    r.npc(5, 40, {11, 11});  // the lower id carries NPC 40
    r.npc(7, 41, {13, 13}).state_flags |= game::figure_flags::kDead;
    std::vector<std::uint64_t> machines;
    for (int i = 0; i < 2; ++i) {
        const auto m = r.machine(50 + i, {"Wait", "Mourn"});
        r.transition(m, 0, 1, "dead40", {r.node("CGdsFigureDeadEvent", {40.0})}, {});
        machines.push_back(m);
    }
    const auto old = r.machine(60, {"Wait", "Mourn"});
    r.transition(old, 0, 1, "dead41", {r.node("CGdsFigureDeadEvent", {41.0})}, {});

    r.pump_through(0, 9);
    r.world.figure(5)->state_flags |= game::figure_flags::kDead;
    r.pump_at(10);
    for (const auto m : machines) EXPECT_EQ(r.current_state(m), "Mourn");
    EXPECT_EQ(r.taken(), (std::vector<TakenTransition>{{"dead40", "Mourn", 10, 50}, {"dead40", "Mourn", 10, 51}}));
    r.pump_through(11, 20);
    EXPECT_EQ(r.current_state(old), "Wait");  // dead at the first pump: no event
    EXPECT_EQ(r.taken().size(), 2u);
}

TEST(PumpEvents, AnnouncedVanishIsDeliveredOnce) {
    PumpRig r;
    r.npc(6, 42, {12, 12});
    const auto killer = r.machine(70, {"A", "B"});
    r.transition(killer, 0, 1, "vanish", {}, {r.node("CGdsFigureVanish", {42.0})});  // taken at 2, runs at 3
    const auto watcher = r.machine(71, {"Wait", "Seen"});
    r.transition(watcher, 0, 1, "seen", {r.node("CGdsFigureDeadEvent", {42.0})}, {});
    // A machine that starts listening in tick 4 would hear a second delivery of tick 4.
    const auto late = r.machine(72, {"S0", "S1", "S2", "Listen", "Heard"});
    for (std::size_t i = 0; i < 3; ++i) r.transition(late, i, i + 1, "next", {}, {});
    r.transition(late, 3, 4, "heard", {r.node("CGdsFigureDeadEvent", {42.0})}, {});

    r.pump_through(0, 20);
    EXPECT_TRUE(r.world.figure(6)->dead());
    EXPECT_EQ(r.current_state(watcher), "Seen");
    EXPECT_EQ(r.current_state(late), "Listen");
    EXPECT_EQ(r.state.figure_events, (std::vector<FigureEvent>{{3, 6, FigureEvent::Vanished}}));
    EXPECT_EQ(r.state.vanished_figures.count(42), 1u);
}

TEST(PumpEvents, FiguresThatComeAliveAreReported) {
    PumpRig r;
    r.pump_at(0);
    r.npc(9, 77, {3, 4});
    r.pump_at(1);
    EXPECT_EQ(r.state.appeared_npcs, (std::vector<AppearedNpc>{{77, 3, 4}}));
    EXPECT_EQ(r.state.npc_homes.at(77), (NpcHome{3, 4, 0, 0, 0, 0}));
    r.world.figure(9)->cell = {8, 8};
    r.world.figure(9)->owner = 4;
    r.pump_at(2);
    EXPECT_EQ(r.state.npc_homes.at(77).x, 3);  // the home keeps the first sighting's cell and party
    EXPECT_EQ(r.state.npc_homes.at(77).party, 0);
}

TEST(PumpEffects, DurationsEndAfterWholeTicks) {
    struct Case {
        double ms;
        std::optional<std::uint64_t> end;
    };
    for (const Case c : {Case{101, 22}, Case{100, 21}, Case{1, 21}, Case{0, std::nullopt}, Case{-5, std::nullopt}}) {
        PumpRig r;
        r.npc(30, 30, {10, 10});
        const auto n = r.node("CGdsSetEffect", {0.0, 30.0, 0.0, 0.0, 7.0, c.ms});
        r.state.effect_names[7] = "SimpleInvis";
        r.state.due.push_back({20, n, 30});
        r.pump_at(20);
        ASSERT_EQ(r.state.effects_by_figure.count(30), 1u) << c.ms;
        EXPECT_EQ(r.state.effects_by_figure.at(30).front().end, c.end) << c.ms;
        EXPECT_TRUE(r.state.has_live_entry(30, "SimpleInvis", 20));
        EXPECT_FALSE(r.state.has_live_entry(30, "simpleinvis", 20));
        EXPECT_EQ(r.state.has_live_entry(30, "SimpleInvis", 21), !c.end || *c.end > 21) << c.ms;
        r.pump_at(22);
        EXPECT_EQ(r.state.has_live_entry(30, "SimpleInvis", 22), !c.end.has_value()) << c.ms;
        EXPECT_EQ(r.state.effects_by_figure.empty(), c.end.has_value()) << c.ms;
    }
}

TEST(PumpEffects, StoppedEntriesLingerThirtyTicks) {
    std::vector<EffectEntry> list{{std::nullopt, 40, "a", 0, 1}, {std::nullopt, 41, "b", 0, 2}, {100, std::nullopt, "c", 0, 3}};
    expire_entries(list, 70);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "b");
    expire_entries(list, 100);
    EXPECT_TRUE(list.empty());
}

TEST(PumpSpeech, FramesMeasureTenthsOfASecond) {
    EXPECT_EQ(speech_tenths(testsupport::mpeg_frames({100, false, 0})), 26u);
    EXPECT_EQ(speech_tenths(testsupport::mpeg_frames({100, true, 0})), 26u);
    // An incomplete last frame is not counted: 99 frames are 25.86 tenths.
    EXPECT_EQ(speech_tenths(testsupport::mpeg_frames({100, false, 1})), 26u);
    EXPECT_EQ(speech_tenths(testsupport::mpeg_frames({40, false, 1})), 10u);  // 39 frames: 10.19
    EXPECT_EQ(speech_tenths(testsupport::mpeg_frames({0, false, 0})), 0u);
}

TEST(PumpSpeech, CutsceneTextEndsAfterItsSpeech) {
    PumpRig r;
    r.npc(30, 30, {10, 10});
    std::vector<std::pair<std::string, bool>> asked;
    r.speech = [&asked](std::string_view name, bool gendered) {
        asked.emplace_back(std::string(name), gendered);
        return std::uint64_t{26};
    };
    const auto n = r.node("CGdsCutSceneText", {30.0, std::string("Intro01"), std::string("sub"), 4.0});
    r.state.due.push_back({40, n, 30});
    r.pump_at(40);
    ASSERT_TRUE(r.state.cutscene_text);
    EXPECT_EQ(r.state.cutscene_text->end, 71u);
    EXPECT_EQ(r.state.cutscene_text->speaker, 30);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"Intro01", false}}));
    constexpr std::uint32_t kTalking = 0x400000;
    r.pump_at(70);
    EXPECT_NE(r.world.figure(30)->state_flags & kTalking, 0u);
    r.pump_at(71);
    EXPECT_EQ(r.world.figure(30)->state_flags & kTalking, 0u);
    EXPECT_FALSE(r.state.speaking);
    ASSERT_EQ(r.state.cutscene_events.size(), 1u);
    EXPECT_EQ(r.state.cutscene_events[0].kind, CutsceneEvent::Kind::Text);
}

TEST(PumpRing, TakenTransitionsAreBounded) {
    TakenRing ring;
    for (std::uint64_t i = 0; i < TakenRing::kCapacity + 5; ++i) ring.push({"t", "s", i, 1});
    EXPECT_EQ(ring.entries().size(), TakenRing::kCapacity);
    EXPECT_EQ(ring.dropped(), 5u);
    EXPECT_EQ(ring.entries().front().tick, 5u);
}

TEST(PumpProfile, ThreeHundredthPumpPrintsBothLines) {
    EXPECT_FALSE(plap::switch_on(nullptr));
    EXPECT_FALSE(plap::switch_on("0"));
    EXPECT_TRUE(plap::switch_on(""));
    EXPECT_TRUE(plap::switch_on("00"));

    plap::Profiler p;
    std::vector<std::string> lines;
    const auto sink = [&lines](std::string_view s) { lines.emplace_back(s); };
    auto t = plap::Profiler::Clock::time_point{};
    for (int i = 0; i < 299; ++i) {
        p.start_pump(t);
        t += std::chrono::milliseconds(2);
        p.lap("head", t);
        if (i == 0) p.add("m0/npc30/Idle", 600.0);
        p.finish_pump(sink);
    }
    EXPECT_TRUE(lines.empty());
    p.start_pump(t);
    t += std::chrono::milliseconds(5);
    p.lap("head", t);
    p.finish_pump(sink);
    EXPECT_EQ(lines, (std::vector<std::string>{"pump profile (300 pumps, mean/max ms): head 2.010/5.00,\n",
                                               "pump profile top: m0/npc30/Idle 2.000ms/pump x0\n"}));
}

}  // namespace
}  // namespace ks::scriptapi

namespace ks::scriptapi {
namespace {

using pumptest::PumpRig;

TEST(PumpCensus, ClassesWithoutOrWithOtherIntervalsAndTheWorstMachines) {
    PumpRig r;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto m = r.machine(100 + i, {"S" + std::to_string(i), "T"});
        std::vector<std::uint64_t> conds;
        for (std::uint32_t k = 0; k <= i; ++k) conds.push_back(r.node("CGdsFigureAlive", {1.0}));
        r.transition(m, 0, 1, "t", conds, {});
    }
    r.rt.nodes[0].interval = 600;  // the class default: counts as neither
    r.rt.nodes[1].interval = 5;
    const auto [classes, machines] = pump::census_lines(r.rt);
    EXPECT_EQ(classes,
              "pump census (class: nodes / without interval -> default / with another): CGdsFigureAlive 55/53 -> 600 "
              "(1 set by a script)");
    EXPECT_EQ(machines,
              "pump census: 10 machines, 55 nodes, 10 transitions; worst: m9/npc109/S9 | m8/npc108/S8 | m7/npc107/S7 | "
              "m6/npc106/S6 | m5/npc105/S5 | m4/npc104/S4 | m3/npc103/S3 | m2/npc102/S2");
}

}  // namespace
}  // namespace ks::scriptapi
