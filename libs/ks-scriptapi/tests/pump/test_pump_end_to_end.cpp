// The pump over machines that scripts built: a platform file, one NPC script as source and one
// precompiled, read through the script mount, stepped with the world's own step and pumped for
// 200 ticks.
#include <gtest/gtest.h>

#include "ks/game/world/world_engines.hpp"
#include "ks/scriptapi/pump/pump.hpp"
#include "ks/testsupport/grids.hpp"
#include "ks/testsupport/script_install.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

constexpr std::string_view kGuide =
    "function CreateStateMachine(first, platform, npc, x, y)\n"
    "  local m = GdsMain:CreateStateMachine('Guide', 1, npc)\n"
    "  local idle = m:CreateState('Idle')\n"
    "  local walk = m:CreateState('Walk')\n"
    "  local talk = m:CreateState('Talk')\n"
    "  local t = idle:CreateTransition('near', walk)\n"
    "  t:AddCondition(CGdsFigureInRangeCircle:new(0, x, y, 6))\n"
    "  t:AddAction(CGdsFigureGoto:new(npc, 16, 10, 0, 0, 0))\n"
    "  t:AddAction(CGdsDbVariableSet:new('guide_walked', 0, 1))\n"
    "  local t2 = walk:CreateTransition('arrived', talk)\n"
    "  t2:AddCondition(CGdsFigureInRangeCircle:new(npc, 16, 10, 0))\n"
    "  t2:AddAction(CGdsCutSceneText:new(npc, 'guide01', '', 0))\n"
    "  t2:AddAction(CGdsDbVariableModify:new('guide_count', 0, 0, 5))\n"
    "  return m\n"
    "end\n";

TEST(PumpEndToEnd, ScriptedMachinesWalkSpeakAndSetVariables) {
    testing::InGame g({testsupport::script_file("script/GdsBase.lua", "gfGDS_PlatformLoaded = 1\n"),
                       testsupport::script_file("script/p1/n30.lua", kGuide),
                       {"script/p1/n31.lua",
                        testsupport::lua40_machine_chunk({"Archer", "Wait", "Shoot", "aim"})}});
    auto ran = [&g](const std::string& path) {
        const FileRun run = g.run(path);
        return run.has_value() && run->has_value();
    };
    ASSERT_TRUE(ran("script/GdsBase.lua"));
    for (std::uint32_t npc : {30u, 31u}) {
        {
            auto w = g.rt->write("test");
            w->current_npc = npc;
        }
        ASSERT_TRUE(ran(fmt::format("script/p1/n{}.lua", npc))) << npc;
        auto made = g.state->call_function(g.global("CreateStateMachine"),
                                           {lua::Value::number(1), lua::Value::number(1), lua::Value::number(npc),
                                            lua::Value::number(10), lua::Value::number(10)});
        ASSERT_TRUE(made) << made.error().message();
    }

    game::World world = game::World::create(testsupport::open_grid(32), game::JobTable{});
    auto put = [&world](std::uint16_t id, std::uint16_t party, std::uint8_t kind, std::uint32_t npc, game::Cell cell) {
        game::FigureRecord f;
        f.owner = party;
        f.kind = kind;
        f.npc = npc;
        f.cell = cell;
        f.walk_to = cell;
        world.figures.insert(id, f);
        world.stop_figure(id);
    };
    put(1, 1, 10, 0, {2, 2});
    put(2, 0, 11, 30, {10, 10});
    put(3, 0, 11, 31, {20, 20});

    PumpState pump_state;
    ItemQuery items;
    pump::SpeechLength speech = [](std::string_view, bool) { return std::uint64_t{12}; };
    game::RoutePlanner planner;
    std::vector<std::uint64_t> walked_at;
    for (int i = 0; i < 200; ++i) {
        if (world.tick == 20) world.order_walk_to(1, 8, 8, 0);
        auto rt = g.rt->write("pump");
        pump::step_and_pump(
            world, [&planner](game::World& w) { w.step(planner); }, pump_state, *rt, items, speech);
    }

    auto rd = g.rt->read("test");
    std::vector<std::string> taken;
    for (const auto& t : pump_state.transitions_taken.entries())
        taken.push_back(fmt::format("{}->{}@{}/{}", t.transition, t.target, t.tick, t.npc));
    // The archer's transition has a FigureAlive condition and is taken in the first evaluating
    // tick; the guide waits until the hero, walking from tick 20, comes within 6 cells, walks
    // from that tick on, and speaks once it stands on its target.
    EXPECT_EQ(taken, (std::vector<std::string>{"aim->Shoot@2/31", "near->Walk@33/30", "arrived->Talk@45/30"}));
    EXPECT_EQ(world.figure(1)->cell, (game::Cell{8, 8}));
    EXPECT_EQ(world.figure(2)->cell, (game::Cell{16, 10}));
    ASSERT_TRUE(pump_state.cutscene_text);
    EXPECT_EQ(pump_state.cutscene_text->text, "guide01");
    EXPECT_EQ(pump_state.cutscene_text->start, 46u);
    EXPECT_EQ(pump_state.cutscene_text->end, 63u);
    EXPECT_FALSE(pump_state.speaking);
    const VarValue* walked = rd->variables.get(VarScope::Global, 0, "guide_walked");
    const VarValue* count = rd->variables.get(VarScope::Global, 0, "guide_count");
    ASSERT_NE(walked, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*walked, VarValue(std::int64_t{1}));
    EXPECT_EQ(*count, VarValue(std::int64_t{5}));
}

}  // namespace
}  // namespace ks::scriptapi
