// Host objects: method reads, class constructors, the class scan, unbound methods and the
// methods of GdsMain, GdsDebug and CMbString.
#include <gtest/gtest.h>

#include "ks/scriptapi/objects/objects.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testing::InGame;

TEST(HostObjects, EveryKeyReadsAsAFreshFunction) {
    InGame g;
    // A userdata of tag 2 whose payload is not a host object answers nil for every key.
    struct Other : lua::HostObject {};
    g.state->set_global("other",
                        lua::Value::userdata(lua::UserData::make(std::make_unique<Other>(), kHostObjectTag)));
    auto r = g.source("x.lua",
                      "a = GdsMain.Anything  b = GdsMain.Anything  same = a == b  k = type(GdsMain[12])\n"
                      "o = other.Anything");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(g.global("a").tag(), lua::Tag::Function);
    EXPECT_TRUE(g.global("same").is_nil());
    EXPECT_EQ(g.text("k"), "function");
    EXPECT_TRUE(g.global("o").is_nil());
    EXPECT_EQ(g.rt->read("test")->census.calls.size(), 0u);
}

TEST(HostObjects, UnboundMethodsFailOnceReportedPerFile) {
    for (const char* head : {"", "--!lua55\n", "--!lua50\n"}) {
        SCOPED_TRACE(head);
        InGame g;
        auto r = g.source("script/p1/n30.lua", std::string(head) + "GdsMain:Anything()");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "script API not bound: GdsMain:Anything");
        EXPECT_FALSE(g.source("script/p1/n30.lua", std::string(head) + "GdsMain:Anything(1)"));
        EXPECT_FALSE(g.source("script/p1/n31.lua", std::string(head) + "GdsMain:Anything(1)"));
        auto msgs = g.messages();
        EXPECT_EQ(std::count(msgs.begin(), msgs.end(),
                             "script gap: GdsMain:Anything (unbound) at script/p1/n30.lua"),
                  1);
        EXPECT_EQ(std::count(msgs.begin(), msgs.end(),
                             "script gap: GdsMain:Anything (unbound) at script/p1/n31.lua"),
                  1);
        auto rd = g.rt->read("test");
        EXPECT_EQ(rd->census.unbound.at("GdsMain:Anything"), 3u);
        EXPECT_EQ(rd->census.calls.count("GdsMain:Anything"), 0u);
    }
}

TEST(HostObjects, ClassConstructorsMakeNodes) {
    InGame g;
    auto r = g.source("x.lua",
                      "a = CGdsFigureAlive:new(1, 'x', 1 == 1, nil, {})\n"
                      "b = CGdsFigureAlive.new(1, 'x', 1 == 1, nil, {})\n"
                      "c = CGdsFigureAlive.new(GdsMain, a, print, 2.5)");
    ASSERT_TRUE(r) << r.error().message();
    auto rd = g.rt->read("test");
    ASSERT_EQ(rd->nodes.size(), 3u);
    const std::vector<NodeArg> want = {1.0, std::string("x"), 1.0, NodeArgNil{}, NodeArgUnsupported{}};
    EXPECT_EQ(rd->nodes[0].arguments, want);
    EXPECT_EQ(rd->nodes[1].arguments, want);
    EXPECT_EQ(rd->nodes[2].arguments,
              (std::vector<NodeArg>{NodeArgUnsupported{}, NodeArgRef{0}, NodeArgUnsupported{}, 2.5}));
    EXPECT_EQ(rd->nodes[0].class_name, "CGdsFigureAlive");
    EXPECT_EQ(rd->nodes[0].verdict, 2);
    EXPECT_EQ(rd->census.calls.at("CGdsFigureAlive:new"), 3u);
    const lua::Value cv = g.state->get_global("c");
    auto c = host_object_of(&cv);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, HostObjectKind::Node);
    EXPECT_EQ(c->index, 2u);
}

TEST(HostObjects, ClassScan) {
    InGame g;
    g.state->set_global("CGdsTaken", lua::Value::number(5));
    auto r = g.source("x.lua",
                      "-- CGdsFooBar in a comment\n"
                      "s = 'xCGdsFoo CGds CGds_1a'\n"
                      "CGdsTaken = CGdsTaken");
    ASSERT_TRUE(r) << r.error().message();
    for (const char* name : {"CGdsFooBar", "CGdsFoo", "CGds_1a"}) {
        auto t = g.global(name);
        ASSERT_EQ(t.tag(), lua::Tag::Table) << name;
        auto ctor = t.as_table()->raw_get(lua::Value::from_bytes("new"));
        ASSERT_EQ(ctor.tag(), lua::Tag::Function) << name;
        EXPECT_EQ(ctor.as_function()->name(), std::string("function `") + name + ":new'");
    }
    EXPECT_TRUE(g.global("CGds").is_nil());
    EXPECT_EQ(g.number("CGdsTaken"), 5);
}

TEST(HostObjects, GdsMainVariablesAndQuests) {
    InGame g;
    auto r =
        g.source("x.lua",
                 "GdsMain:SetVariableInt('x', 1, 7)  GdsMain:SetVariableInt('x', 0, 8)\n"
                 "GdsMain:SetVariableInt('y', 2, 9)  GdsMain:SetVariableInt(nil, 1, 1)\n"
                 "GdsMain:SetVariableString('s', 1, 'v' .. strchar(233))  GdsMain:SetVariableString('t')\n"
                 "GdsMain.SetQuestState(5, 2)  GdsMain:SetQuestState(3, 300)  GdsMain:SetQuestState(-1, 1)\n"
                 "GdsMain:WatchNpc(1)  GdsMain:DumpVars()  GdsDebug:Assert()  GdsDebug:Assert('bad')\n"
                 "m = GdsMain:CreateStateMachine('M')  st = m:CreateState('Idle')\n"
                 "n1 = st:GetName():CMbStr()  n2 = GdsMain.CMbStr");
    ASSERT_TRUE(r) << r.error().message();
    auto rd = g.rt->read("test");
    const auto& v = rd->variables;
    EXPECT_EQ(*v.get(VarScope::Current, 0, "x"), VarValue(std::int64_t{7}));
    EXPECT_EQ(*v.get(VarScope::Global, 0, "x"), VarValue(std::int64_t{8}));
    EXPECT_EQ(*v.get(VarScope::Global, 0, "y"), VarValue(std::int64_t{9}));
    EXPECT_EQ(*v.get(VarScope::Current, 0, "s"), VarValue(std::string("v\xC3\xA9")));
    EXPECT_EQ(*v.get(VarScope::Global, 0, "t"), VarValue(std::string()));
    EXPECT_EQ(v.named_values.size(), 5u);
    EXPECT_EQ(v.quest_states, (std::map<std::uint32_t, std::uint8_t>{{0, 1}, {2, 0}, {3, 255}}));
    EXPECT_EQ(rd->census.calls.at("GdsMain:SetVariableInt"), 4u);
    EXPECT_EQ(rd->census.calls.at("GdsMain:WatchNpc"), 1u);
    EXPECT_EQ(rd->census.recorded_noop.at("GdsMain:DumpVars"), 1u);
    EXPECT_EQ(rd->census.recorded_noop.at("GdsDebug:Assert"), 2u);
    EXPECT_EQ(rd->census.calls.count("GdsDebug:Assert"), 0u);
    EXPECT_EQ(rd->census.calls.at("CMbString:CMbStr"), 1u);
    EXPECT_EQ(std::vector<std::string>(rd->messages.entries().begin(), rd->messages.entries().end()),
              (std::vector<std::string>{"GdsDebug:Assert bad"}));
    EXPECT_EQ(std::string(g.state->get_global("n1").as_string()->view()), "Idle");
    EXPECT_EQ(g.state->get_global("n2").tag(), lua::Tag::Function);
}

}  // namespace
}  // namespace ks::scriptapi
