// State machines built by scripts: the graph records, the building methods and the transition
// selections.
#include <gtest/gtest.h>

#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/host_function.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testing::InGame;

TEST(StateMachines, GuardScriptBuildsItsGraph) {
    InGame g;
    {
        auto w = g.rt->write("test");
        w->current_npc = 30;
        w->npc_context[0] = 12;
        w->npc_context[1] = 34;
    }
    auto r = g.source(
        "script/p1/n30.lua",
        "m = GdsMain:CreateStateMachine('Guard', 1, 30)\n"
        "idle = m:CreateState('Idle')  talk = m:CreateState('Talk')\n"
        "t = idle:CreateTransition('greet', talk)\n"
        "t:AddCondition(CGdsFigureAlive:new(30))\n"
        "set = CGdsDbVariableSet:new('met', 0, 1)  t:AddAction(set)\n"
        "set:AddAnswer(3, 'a', 'b', 2, 1)\n"
        "id = m:GetId()  code = idle:CreateTransitionFromString('x')\n"
        "same = GdsMain:GetStateMachine('Guard'):GetName()  npc = m:GetNpcId()  p = m:GetPlatform()");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(g.number("id"), 1);
    EXPECT_EQ(g.number("code"), 920353035);
    EXPECT_EQ(g.text("same"), "Guard");
    EXPECT_EQ(g.number("npc"), 30);
    EXPECT_EQ(g.number("p"), 1);

    auto rd = g.rt->read("test");
    StateMachineRecord machine;
    machine.initial_state = 0;
    machine.name = "Guard";
    machine.states = {0, 1};
    machine.context[0] = 12;
    machine.context[1] = 34;
    machine.npc_id = 30;
    machine.kind = 1;
    EXPECT_EQ(rd->machines, std::vector<StateMachineRecord>{machine});
    EXPECT_EQ(rd->states, (std::vector<StateRecord>{{"Idle", {0}, 0, 0}, {"Talk", {}, 0, 1}}));
    EXPECT_EQ(rd->transitions, (std::vector<TransitionRecord>{{"greet", {0}, {1}, 0, 1, 0}}));
    ScriptNode alive;
    alive.class_name = "CGdsFigureAlive";
    alive.arguments = {30.0};
    alive.traits = NodeTraits::of("CGdsFigureAlive");
    alive.owner = 30;
    ScriptNode set;
    set.class_name = "CGdsDbVariableSet";
    set.arguments = {std::string("met"), 0.0, 1.0};
    set.traits = NodeTraits::of("CGdsDbVariableSet");
    set.owner = 30;
    set.message = NodeMessage{"", "", 0, {NodeAnswer{"a", "b", 2, 3, true}}};
    EXPECT_EQ(rd->nodes, (std::vector<ScriptNode>{alive, set}));
    EXPECT_EQ(alive.traits.interval, 600u);
    EXPECT_EQ(alive.traits.category, NodeTraits::Immediate);
    EXPECT_EQ(rd->census.calls.at("CGdsDbVariableSet:AddAnswer"), 1u);
    EXPECT_EQ(rd->census.calls.at("CGdsState:CreateTransitionFromString"), 1u);
}

// One script per case; `check` reads the runtime afterwards.
struct EdgeCase {
    const char* name;
    const char* source;
    const char* error;  // the expected error of the run, or empty
    std::function<void(const ScriptRuntime&, InGame&)> check;
};

TEST(StateMachines, BuildingMethodEdgeCases) {
    const EdgeCase cases[] = {
        {"kind 2 makes nothing, a bare name makes kind 1 npc 0",
         "a = GdsMain:CreateStateMachine('A', 2)  b = GdsMain:CreateStateMachine('B')", "",
         [](const ScriptRuntime& rt, InGame& g) {
             EXPECT_TRUE(g.global("a").is_nil());
             ASSERT_EQ(rt.machines.size(), 1u);
             EXPECT_EQ(rt.machines[0].kind, 1u);
             EXPECT_EQ(rt.machines[0].npc_id, 0u);
         }},
        {"positions count the states of their own machine; the first state is initial",
         "a = GdsMain:CreateStateMachine('A')  b = GdsMain:CreateStateMachine('B')\n"
         "a:CreateState('a0')  b:CreateState('b0')  a:CreateState('a1')",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             ASSERT_EQ(rt.states.size(), 3u);
             EXPECT_EQ(rt.states[2].position, 1u);
             EXPECT_EQ(rt.states[1].position, 0u);
             EXPECT_EQ(rt.machines[0].initial_state, std::optional<std::uint64_t>(0));
             EXPECT_EQ(rt.machines[1].initial_state, std::optional<std::uint64_t>(1));
         }},
        {"the earlier of two machines of one name is found",
         "GdsMain:CreateStateMachine('M', 1, 5)  GdsMain:CreateStateMachine('M', 1, 6)\n"
         "n = GdsMain:GetStateMachine('M'):GetNpcId()  none = GdsMain:GetStateMachine('Q')",
         "",
         [](const ScriptRuntime&, InGame& g) {
             EXPECT_EQ(g.number("n"), 5);
             EXPECT_TRUE(g.global("none").is_nil());
         }},
        {"a text target is refused and makes no transition",
         "s = GdsMain:CreateStateMachine('M'):CreateState('S')  s:CreateTransition('t', 'S')",
         "CreateTransition: target is not a state",
         [](const ScriptRuntime& rt, InGame&) { EXPECT_TRUE(rt.transitions.empty()); }},
        {"RemoveTransition by name removes every match and keeps the records",
         "m = GdsMain:CreateStateMachine('M')  s = m:CreateState('S')\n"
         "s:CreateTransition('t', s)  s:CreateTransition('u', s)  s:CreateTransition('t', s)\n"
         "s:RemoveTransition('t')  n = s:CreateTransition('v', s)",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             EXPECT_EQ(rt.states[0].transitions, (std::vector<std::uint64_t>{1, 3}));
             EXPECT_EQ(rt.transitions.size(), 4u);
         }},
        {"RemoveTransition with a number compares names; with an object its index",
         "m = GdsMain:CreateStateMachine('M')  s = m:CreateState('S')\n"
         "a = s:CreateTransition('42', s)  b = s:CreateTransition('b', s)  c = s:CreateTransition('c', s)\n"
         "s:RemoveTransition(42)  s:RemoveTransition(c)  s:RemoveTransition()  s:RemoveTransition({})",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             EXPECT_EQ(rt.states[0].transitions, (std::vector<std::uint64_t>{1}));
         }},
        {"Clone forgets the verdict; a template copies nodes as they are",
         "m = GdsMain:CreateStateMachine('M')  s = m:CreateState('S')  u = m:CreateState('U')\n"
         "t = s:CreateTransition('t', s)  n = CGdsFigureAlive:new(1)  t:AddCondition(n)\n"
         "t:AddAction(CGdsFigureStop:new(2))  SetVerdict()\n"
         "c = n:Clone()  c2 = u:CreateTransitionFromTemplate(t)  c3 = u:CreateTransitionFromTemplate(t, u)",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             ASSERT_EQ(rt.nodes.size(), 7u);
             EXPECT_EQ(rt.nodes[2].verdict, 2);
             EXPECT_FALSE(rt.nodes[2].evaluated_at);
             EXPECT_EQ(rt.nodes[3].verdict, 1);
             EXPECT_EQ(rt.nodes[3].evaluated_at, std::optional<std::uint64_t>(9));
             EXPECT_EQ(rt.transitions[1], (TransitionRecord{"t", {3}, {4}, 1, 0, 0}));
             EXPECT_EQ(rt.transitions[2], (TransitionRecord{"t", {5}, {6}, 1, 1, 0}));
             EXPECT_EQ(rt.states[1].transitions, (std::vector<std::uint64_t>{1, 2}));
         }},
        {"AddObject takes exactly four numbers; AddUnit keeps floats",
         "n = CGdsSpecialSetObject:new()  n:AddObject(1, 2)  n:AddUnit(2.5)  n:AddUnit('x')", "",
         [](const ScriptRuntime& rt, InGame&) {
             EXPECT_EQ(rt.nodes[0].numbers, (std::vector<double>{1, 2, 0, 0, 2.5, 0}));
         }},
        {"SetNegated reads non-zero; ToggleNegated flips",
         "a = CGdsFigureAlive:new()  b = CGdsFigureAlive:new()  c = CGdsFigureAlive:new()\n"
         "d = CGdsFigureAlive:new()\n"
         "a:SetNegated(1)  a:SetNegated(0)  b:SetNegated('1')  c:SetNegated('x')  d:SetNegated()\n"
         "d:ToggleNegated()",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             EXPECT_EQ(rt.nodes[0].negated, 0);
             EXPECT_EQ(rt.nodes[1].negated, 1);
             EXPECT_EQ(rt.nodes[2].negated, 0);
             EXPECT_EQ(rt.nodes[3].negated, 1);
         }},
        {"SetMessage keeps the answers; SetUpdateInterval of a negative number is 0",
         "n = CGdsTalk:new()  n:AddAnswer(7, 'x')  n:SetMessage('hi', nil, 4)  n:SetUpdateInterval(-3)\n"
         "n:SetSpeaker(1)  n:SetMessageId(2)",
         "",
         [](const ScriptRuntime& rt, InGame&) {
             EXPECT_EQ(rt.nodes[0].message, (NodeMessage{"hi", "", 4, {NodeAnswer{"x", "", 0, 7, false}}}));
             EXPECT_EQ(rt.nodes[0].interval, std::optional<std::uint32_t>(0));
             EXPECT_EQ(rt.census.recorded_noop.at("CGdsTalk:SetSpeaker"), 1u);
             EXPECT_EQ(rt.census.recorded_noop.at("CGdsTalk:SetMessageId"), 1u);
         }},
        {"AddCondition refuses what is not a node",
         "s = GdsMain:CreateStateMachine('M'):CreateState('S')  s:CreateTransition('t', s):AddCondition(5)",
         "AddCondition: argument is not a node",
         [](const ScriptRuntime& rt, InGame&) { EXPECT_TRUE(rt.transitions[0].conditions.empty()); }},
        {"AddAction names itself in its refusal",
         "s = GdsMain:CreateStateMachine('M'):CreateState('S')  s:CreateTransition('t', s):AddAction(s)",
         "AddAction: argument is not a node", [](const ScriptRuntime&, InGame&) {}},
        {"a template that is not a transition is refused",
         "s = GdsMain:CreateStateMachine('M'):CreateState('S')  s:CreateTransitionFromTemplate(s)",
         "CreateTransitionFromTemplate: not a transition", [](const ScriptRuntime&, InGame&) {}},
        {"objects past their lists", "Stale()", "transition vanished",
         [](const ScriptRuntime& rt, InGame& g) {
             EXPECT_EQ(rt.census.calls.at("node:AddUnit"), 1u);
             EXPECT_EQ(rt.census.calls.at("CGdsState:CreateTransition"), 1u);
             EXPECT_EQ(rt.transitions.size(), 1u);  // appended though its state is missing
             EXPECT_EQ(g.number("id"), 100);
             EXPECT_EQ(g.text("name"), "");
             EXPECT_TRUE(g.global("cl").is_nil());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InGame g;
        g.state->set_global("SetVerdict",
                            HostFunction::with_context("SetVerdict", [&g](lua::LuaState&, Args) -> Results {
                                auto w = g.rt->write("test");
                                w->nodes[0].verdict = 1;
                                w->nodes[0].evaluated_at = 9;
                                return std::vector<lua::Value>{};
                            }));
        g.state->set_global(
            "Stale", HostFunction::with_context("Stale", [&g](lua::LuaState& s, Args) -> Results {
                auto call = [&](HostObjectKind kind, std::uint64_t index, std::string_view method,
                                std::vector<lua::Value> args) {
                    return call_method(g.rt, kind, index, method, args);
                };
                auto node = call(HostObjectKind::Node, 50, "AddUnit", {lua::Value::number(1)});
                EXPECT_TRUE(node && node->empty());
                auto id = call(HostObjectKind::StateMachine, 99, "GetId", {});
                s.set_global("id", (*id)[0]);
                s.set_global("name", (*call(HostObjectKind::StateName, 7, "CMbStr", {}))[0]);
                auto clone = call(HostObjectKind::Node, 50, "Clone", {});
                EXPECT_EQ(clone.error().message(), "Clone of a missing node");
                auto target = HostObject::to_value(HostObjectKind::State, 0);
                auto missing =
                    call(HostObjectKind::State, 9, "CreateTransition", {lua::Value::from_bytes("t"), target});
                EXPECT_EQ(missing.error().message(), "CreateTransition on a missing state");
                return call(HostObjectKind::Transition, 99, "AddCondition",
                            {HostObject::to_value(HostObjectKind::Node, 0)});
            }));
        auto r = g.source("x.lua", c.source);
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
        } else {
            ASSERT_TRUE(r) << r.error().message();
        }
        auto rd = g.rt->read("test");
        c.check(*rd, g);
    }
}

TEST(StateMachines, MachineIdsComeFromTheRunRecord) {
    InGame g;
    ASSERT_TRUE(
        g.source("x.lua", "a = GdsMain:CreateStateMachine('A')  b = GdsMain:CreateStateMachine('B')"));
    g.rt->write("test")->machines[1].run = MachineRun{77};
    ASSERT_TRUE(g.source("y.lua", "ia = a:GetId()  ib = b:GetId()"));
    EXPECT_EQ(g.number("ia"), 1);
    EXPECT_EQ(g.number("ib"), 77);
}

TEST(StateMachines, GraphAppendsAndSelections) {
    ScriptGraph graph;
    auto missing = graph.add_transition(5, "t", 0);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(graph.add_transition(5, "u", 0).index, 1u);
    EXPECT_FALSE(graph.add_state(0, "s").ok);
    EXPECT_FALSE(graph.find_machine(""));
    graph.add_machine({});
    EXPECT_EQ(graph.find_machine(""), std::optional<std::uint64_t>(0));

    std::vector<TransitionRecord> transitions(4);
    transitions[3].name = "t";
    transitions[1].name = "t";
    std::vector<std::uint64_t> list = {3, 1, 9, 3};
    auto choices = transition_choices(list, transitions);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(select_transitions(choices, 3, std::string("nothing")), (std::vector<std::uint64_t>{3, 3}));
    EXPECT_EQ(select_transitions(choices, std::nullopt, std::string("t")),
              (std::vector<std::uint64_t>{3, 1, 3}));
    EXPECT_TRUE(select_transitions(choices, std::nullopt, std::nullopt).empty());
    remove_indices(list, select_transitions(choices, 3, std::nullopt));
    EXPECT_EQ(list, (std::vector<std::uint64_t>{1, 9}));
}

TEST(StateMachines, NodeTraits) {
    const struct {
        const char* name;
        std::uint32_t interval;
        std::uint8_t category, store, remote, reset;
    } cases[] = {
        {"CGdsFigureAlive", 600, NodeTraits::Immediate, 0, 0, 0},
        {"CGdsConditionLogicalAnd", 60, NodeTraits::LogicalAnd, 0, 0, 0},
        {"CGdsDialogAnswer", 0, NodeTraits::Event, 0, 0, 0},
        {"CGdsDbVariable", 60, NodeTraits::Plain, NodeTraits::Variable, 1, 0},
        {"CGdsQuestBookLookup", 60, NodeTraits::Plain, NodeTraits::Quest, 1, 0},
        {"CGdsInventoryLookup", 10, NodeTraits::Plain, 0, 1, 0},
        {"CGdsClanMember", 30, NodeTraits::Plain, 0, 0, 1},
        {"FigureAlive", 60, NodeTraits::Plain, 0, 0, 0},
        {"CGdsfigurealive", 60, NodeTraits::Plain, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = NodeTraits::of(c.name);
        EXPECT_EQ(t, (NodeTraits{c.interval, c.category, c.store, c.remote, c.reset}));
    }
    EXPECT_EQ(NodeTraits::of("CGdsPlayerCashRequest").word(), 60ull | 3ull << 40 | 1ull << 48);
}

}  // namespace
}  // namespace ks::scriptapi
