// The condition classes against the world: one table of leaf tests, the store-backed classes
// on their stored values, logical trees, the pre-pass interval and event delivery.
#include <gtest/gtest.h>

#include "ks/game/figures/script_figure_ops.hpp"
#include "pump_fixture.hpp"

namespace ks::scriptapi {
namespace {

using pumptest::PumpRig;

ScriptNode leaf(std::string_view cls, std::vector<NodeArg> args) {
    ScriptNode n;
    n.class_name = std::string(cls);
    n.arguments = std::move(args);
    n.traits = NodeTraits::of(cls);
    return n;
}

ConditionContext context_of(PumpRig& r) {
    ConditionContext ctx;
    ctx.world = &r.world;
    ctx.variables = &r.rt.variables;
    return ctx;
}

TEST(PumpConditions, LeafTests) {
    PumpRig r;
    r.npc(30, 30, {10, 10}).activity = 42;
    r.npc(31, 31, {20, 14});
    r.world.rts.monuments[1] = game::Monument{};
    r.world.rts.monuments[1].cell = {20, 14};
    r.world.rts.monuments[1].owner = 3;
    r.world.rts.monuments[2] = game::Monument{};
    r.world.rts.monuments[2].cell = {10, 11};
    r.world.rts.monuments[2].owner = 200;  // 200 and above do not count
    r.world.change_owner_stock(1, 0, 3, 7, true);
    struct Case {
        const char* what;
        std::uint64_t tick;
        ScriptNode node;
        std::uint8_t want;
    };
    const double hour = 3600;
    const Case cases[] = {
        {"7:00 at tick 0", 0, leaf("CGdsTimeOfDay", {25100.0, 200.0}), 1},
        {"before 7:00 at tick 0", 0, leaf("CGdsTimeOfDay", {25300.0, 200.0}), 0},
        {"23:00 in a night span", 9600, leaf("CGdsTimeOfDay", {72000.0, -50400.0}), 1},
        {"noon outside it", 2000, leaf("CGdsTimeOfDay", {72000.0, -50400.0}), 0},
        {"5:00 in it", 13200, leaf("CGdsTimeOfDay", {20 * hour, -14 * hour}), 1},
        {"octile 11 within 11", 0, leaf("CGdsMonumentOccupied", {10.0, 10.0, 11.0}), 1},
        {"octile 11 beyond 10", 0, leaf("CGdsMonumentOccupied", {10.0, 10.0, 10.0}), 0},
        {"circle radius includes 10", 0, leaf("CGdsFigureInRangeCircle", {30.0, 20.0, 10.0, 10.0}), 1},
        {"not-in-circle excludes 10", 0, leaf("CGdsFigureNotInRangeCircle", {30.0, 20.0, 10.0, 10.0}), 0},
        {"not-in-circle beyond 9", 0, leaf("CGdsFigureNotInRangeCircle", {30.0, 20.0, 10.0, 9.0}), 1},
        {"alive NPC", 0, leaf("CGdsFigureAlive", {30.0}), 1},
        {"alive hero", 0, leaf("CGdsFigureAlive", {0.0}), 1},
        {"missing NPC", 0, leaf("CGdsFigureAlive", {99.0}), 0},
        {"idle job", 0, leaf("CGdsFigureJob", {30.0, 0.0}), 1},
        {"a job other than 0", 0, leaf("CGdsFigureJob", {30.0, 3.0}), 0},
        {"clan count not a number", 0, leaf("CGdsClanMember", {5.0, std::string("x")}), 1},
        {"health at 0 percent", 0, leaf("CGdsFigureHasHealth", {30.0, 0.0}), 0},
        {"no test for a number-named variable", 0, leaf("CGdsDbVariable", {5.0}), 2},
        {"stock at least", 0, leaf("CGdsPlayerHasResource", {1.0, 0.0, 3.0, 7.0}), 1},
        {"stock short", 0, leaf("CGdsPlayerHasResource", {1.0, 0.0, 3.0, 8.0}), 0},
        {"no figure of the party", 0, leaf("CGdsPlayerHasResource", {2.0, 0.0, 3.0, std::string("x")}), 0},
        {"no object there", 0, leaf("CGdsObjectExistXY", {4.0, 4.0, 1.0}), 0},
        {"unknown class", 0, leaf("CGdsNoSuchTest", {}), 2},
    };
    for (const Case& c : cases) {
        ConditionContext ctx = context_of(r);
        ctx.tick = c.tick;
        EXPECT_EQ(conditions::test_leaf(c.node, ctx), c.want) << c.what;
    }
}

TEST(PumpConditions, InventoryLookupCountsWornStoredAndStockedItems) {
    PumpRig r;
    r.world.figure(1)->equipment[2] = 44;
    r.world.figure(1)->equipment[5] = 44;
    r.world.hero_equipment[{1, 1}][0] = 44;
    r.world.hero_equipment[{1, 0}][0] = 44;  // slot byte 0 is not counted
    r.world.inventories[1] = {game::InventoryEntry{1, 44, 3, 0}};
    ItemQuery items = game::script_ops::item_count;
    ConditionContext ctx = context_of(r);
    ctx.items = &items;
    struct Case {
        double place;
        double count;
        std::uint8_t want;
    };
    // Worn (place 0) and stored (place 1) answer 1 or 0; everywhere (2) adds 2 + 3 + 1.
    for (const Case c : {Case{0, 1, 1}, Case{0, 2, 0}, Case{1, 1, 1}, Case{2, 6, 1}, Case{2, 7, 0}, Case{9, 6, 1}}) {
        EXPECT_EQ(conditions::test_leaf(leaf("CGdsInventoryLookup", {44.0, 0.0, c.place, c.count}), ctx), c.want)
            << c.place << " " << c.count;
    }
    EXPECT_EQ(game::script_ops::item_count(r.world, 0, 2), 0u);
}

TEST(PumpConditions, JobChangeIsSeenAtTheNextCheck) {
    PumpRig r;
    r.npc(30, 30, {10, 10}).activity = 42;
    const auto m = r.machine(30, {"Idle", "Busy"});
    const auto job = r.node("CGdsFigureJob", {30.0, 0.0});
    r.rt.nodes[job].negated = 1;
    r.transition(m, 0, 1, "busy", {job}, {});
    r.pump_through(0, 5);
    EXPECT_EQ(r.current_state(m), "Idle");
    r.world.figure(30)->activity = 40;
    r.pump_at(6);
    EXPECT_EQ(r.current_state(m), "Busy");
}

TEST(PumpConditions, StoredValues) {
    PumpRig r;
    ConditionContext ctx = context_of(r);
    CallCensus census;
    ValueStore store;
    auto stored = [&](std::string_view cls, std::vector<NodeArg> args, StoredValue value, std::uint64_t tick) {
        std::vector<ScriptNode> nodes{leaf(cls, std::move(args))};
        nodes[0].evaluated_at = 1;
        ctx.tick = tick;
        ValueKey key{ValueKey::Kind::Variable, 0, 0, "v"};
        if (cls == "CGdsQuestBookLookup") key = ValueKey{ValueKey::Kind::Quest, 7, 0, {}};
        store = ValueStore{};
        store.write(key, std::move(value));
        return conditions::evaluate(nodes, 0, ctx, false, census, store);
    };
    EXPECT_TRUE(stored("CGdsDbTimeElapsed", {std::string("v"), 0.0, 60.0}, std::int64_t{100}, 160));
    EXPECT_FALSE(stored("CGdsDbTimeElapsed", {std::string("v"), 0.0, 61.0}, std::int64_t{100}, 160));
    EXPECT_TRUE(stored("CGdsDbVariable", {std::string("v"), 0.0, 7.0, 1.0}, std::int64_t{3}, 5));
    for (double op = 0; op <= 4; ++op)
        EXPECT_FALSE(stored("CGdsDbVariable", {std::string("v"), 0.0, 5.0, op}, std::string("t"), 5)) << op;
    EXPECT_TRUE(stored("CGdsDbVariable", {std::string("v"), 0.0, 5.0, 5.0}, std::string("t"), 5));
    EXPECT_TRUE(stored("CGdsQuestBookLookup", {7.0, 3.0}, StoredQuest{3}, 5));
    // Requested in this very tick: false, negated or not.
    EXPECT_FALSE(stored("CGdsDbTimeElapsed", {std::string("v"), 0.0, 60.0}, std::int64_t{100}, 1));
}

TEST(PumpConditions, LogicalTreesEvaluateBothOperands) {
    PumpRig r;
    ConditionContext ctx = context_of(r);
    CallCensus census;
    ValueStore store;
    std::vector<ScriptNode> nodes{leaf("CGdsConditionLogicalAnd", {NodeArgRef{1}, NodeArgRef{2}}),
                                  leaf("CGdsFigureAlive", {0.0}), leaf("CGdsFigureAlive", {0.0}),
                                  leaf("CGdsConditionLogicalOr", {3.0, NodeArgRef{2}}),
                                  leaf("CGdsConditionLogicalAnd", {NodeArgRef{1}})};
    nodes[0].negated = 1;
    nodes[4].negated = 1;
    EXPECT_FALSE(conditions::evaluate(nodes, 0, ctx, false, census, store));
    EXPECT_TRUE(conditions::evaluate(nodes, 3, ctx, false, census, store));
    EXPECT_TRUE(conditions::evaluate(nodes, 4, ctx, false, census, store));
    EXPECT_FALSE(conditions::evaluate(nodes, 9, ctx, false, census, store));
}

TEST(PumpConditions, PrePassWaitsForTheIntervalToPass) {
    PumpRig r;
    ConditionContext ctx = context_of(r);
    CallCensus census;
    ValueStore store;
    std::vector<ScriptNode> nodes{leaf("CGdsClanMember", {0.0, std::string("x")}), leaf("CGdsFigureHasAggro", {0.0})};
    nodes[0].interval = 10;
    nodes[0].evaluated_at = 100;
    nodes[1].traits.interval = 0;  // a class default of 0 counts as 1
    for (std::uint64_t t : {110, 111}) {
        ctx.tick = t;
        conditions::prepare(nodes, 0, store, ctx, census);
        conditions::prepare(nodes, 1, store, ctx, census);
    }
    EXPECT_EQ(nodes[0].evaluated_at, std::optional<std::uint64_t>(111));
    EXPECT_EQ(nodes[1].evaluated_at, std::optional<std::uint64_t>(110));
    EXPECT_EQ(nodes[1].verdict, 0);
}

TEST(PumpConditions, DialogAnswersMatchTheirNumber) {
    PumpRig r;
    const auto m = r.machine(30, {"Ask", "Yes"});
    const auto a2 = r.node("CGdsDialogAnswer", {30.0, 2.0});
    const auto a3 = r.node("CGdsDialogAnswer", {30.0, 3.0});
    r.transition(m, 0, 1, "two", {a2}, {});
    r.transition(m, 0, 1, "three", {a3}, {});
    EXPECT_TRUE(deliver_event(r.rt, m, 30, 1, 3, 12));
    EXPECT_FALSE(r.rt.nodes[a2].event_mark);
    EXPECT_EQ(r.rt.nodes[a3].event_mark, std::optional<std::uint64_t>(12));
    EXPECT_EQ(r.rt.fired_nodes, std::vector<std::uint64_t>{a3});
    EXPECT_FALSE(deliver_event(r.rt, m, 31, 1, 3, 12));
    EXPECT_FALSE(deliver_event(r.rt, 9, 30, 1, 3, 12));
}

}  // namespace
}  // namespace ks::scriptapi
