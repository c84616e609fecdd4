// The in-game state as built: the retail environment, recorded no-op functions and their gap
// lines, and the confinement of process access in every dialect.
#include <gtest/gtest.h>

#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/catalogue.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testing::InGame;

TEST(BuildState, RetailEnvironment) {
    auto rt = make_runtime(nullptr, 7);
    BuildCounts counts;
    auto built = build_state(rt, &counts);
    ASSERT_TRUE(built) << built.error().message();
    lua::LuaState& s = **built;
    EXPECT_EQ(counts.constants, 1356u);
    EXPECT_EQ(counts.census_stubs, 7u);
    EXPECT_EQ(counts.member_tables, 126u);
    EXPECT_EQ(counts.function_stubs, 312u);
    EXPECT_EQ(counts.class_tables, 47u);

    auto run = [&](std::string_view src) {
        auto r = s.exec_source("check", src);
        EXPECT_TRUE(r) << r.error().message();
    };
    run("v = _VERSION  a = kGdBuildingElfTemple  b = kGtMeleeAbilityRiposte  c = kUiSoundMax\n"
        "r = CGdsDebug.kRead  n = CGdsDebug.kNoise  m = CGdsDebug.kModify  j = CGdsFigureJob.kJobIdle\n"
        "e = Ai.Enemies  p = PlatformID  k = SkillLevel  g = type(GdsMain)  d = type(GdsDebug)\n"
        "cnew = type(CGdsFigureJob.new)  menu = type(CMnuContainer.new)  add = CMnuContainer.AddControl\n"
        "fig = type(CGdFigure.AddAction)  t = type(type)  f = type(foreach)  assert_ = GdsDebug.Assert\n");
    auto num = [&](std::string_view name) { return s.get_global(name).to_number().value_or(-1); };
    auto str = [&](std::string_view name) {
        auto v = s.get_global(name);
        return v.tag() == lua::Tag::String ? std::string(v.as_string()->view()) : std::string("?");
    };
    EXPECT_EQ(str("v"), "Lua_Ingame 4.01");
    EXPECT_EQ(num("a"), 36);
    EXPECT_EQ(num("b"), 7314);
    EXPECT_EQ(num("c"), 371);
    EXPECT_EQ(num("r"), 1);
    EXPECT_EQ(num("n"), 0);
    EXPECT_EQ(num("m"), 2);
    EXPECT_EQ(num("j"), 0);
    EXPECT_TRUE(s.get_global("e").is_nil());
    EXPECT_EQ(num("p"), 7);
    EXPECT_EQ(num("k"), 0);
    EXPECT_EQ(str("g"), "userdata");
    EXPECT_EQ(str("d"), "userdata");
    EXPECT_EQ(str("cnew"), "function");
    EXPECT_EQ(str("menu"), "function");
    // CMnuContainer is a census table (its own members), not a class table of the class pass.
    EXPECT_TRUE(s.get_global("add").is_nil());
    EXPECT_EQ(str("fig"), "function");
    EXPECT_EQ(str("t"), "function");
    EXPECT_EQ(str("f"), "function");
    // GdsDebug is the host object: the census table with its stub Assert is gone.
    auto assert_fn = s.get_global("assert_");
    ASSERT_EQ(assert_fn.tag(), lua::Tag::Function);
    EXPECT_EQ(assert_fn.as_function()->name(), "function `Assert'");
    // type and foreach stay the library's functions.
    EXPECT_EQ(s.get_global("type").as_function()->name(), "function `type'");
    EXPECT_EQ(s.get_global("CGdsFigureJob")
                  .as_table()
                  ->raw_get(lua::Value::from_bytes("new"))
                  .as_function()
                  ->name(),
              "function `CGdsFigureJob:new'");
}

TEST(BuildState, MemberTablesStopAtTheirDepth) {
    auto rt = make_runtime(nullptr, 1);
    auto deep = member_table(rt, "Debug", kMaxMemberDepth + 1);
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)->entry_count(), 0u);
    auto app = member_table(rt, "Application", 0);
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->entry_count(), 23u);
    EXPECT_EQ(catalogue::lookup_members("Ai").size(), 3u);
    EXPECT_EQ(catalogue::lookup_members("A").size(), 0u);
    EXPECT_EQ(catalogue::lookup_members("tolua").size(), 1u);
}

TEST(RecordedStubs, OneGapLinePerFileAndCountsEveryCall) {
    InGame g;
    auto r = g.source("script/p1/n30.lua", "x = CGdFigure.AddAction()  CGdFigure.AddAction(1, 'a', {})");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(g.global("x").is_nil());
    ASSERT_TRUE(g.source("script/p1/n31.lua", "CGdFigure.AddAction()"));
    // Outside any file (a call from the host).
    auto stub = g.global("ScrSearchEnv");
    ASSERT_TRUE(g.state->call_function(stub, {}));
    EXPECT_EQ(g.messages(), (std::vector<std::string>{
                                "script gap: CGdFigure.AddAction (recorded no-op) at script/p1/n30.lua",
                                "script gap: CGdFigure.AddAction (recorded no-op) at script/p1/n31.lua",
                                "script gap: ScrSearchEnv (recorded no-op) at outside a file",
                            }));
    auto rd = g.rt->read("test");
    EXPECT_EQ(rd->census.recorded_noop.at("CGdFigure.AddAction"), 3u);
    EXPECT_EQ(rd->census.calls.count("CGdFigure.AddAction"), 0u);
}

TEST(RecordedStubs, GapLineSaysOutsideAFile) {
    InGame g;
    ASSERT_TRUE(g.state->call_function(g.global("write"), {}));
    EXPECT_EQ(g.messages(),
              (std::vector<std::string>{"script gap: write (recorded no-op) at outside a file"}));
}

// exit and getenv in the three dialects: exit returns and the script goes on (one gap line),
// getenv answers nil.
TEST(ProcessAccess, ExitAndGetenvAreConfinedInEveryDialect) {
    struct Case {
        const char* name;
        const char* source;
        const char* gap;
    } cases[] = {
        {"4.0", "exit(3) after = 1 home = getenv('HOME')", "exit"},
        {"5.5", "--!lua55\nexit(3) after = 1 home = getenv('HOME')", "exit"},
        {"5.0 globals", "--!lua50\nexit(3) after = 1 home = getenv('HOME')", "exit"},
        {"5.0 os", "--!lua50\nos.exit(3) after = 1 home = os.getenv('HOME')", "os.exit"},
        {"5.0 _G", "--!lua50\n_G.exit(3) after = 1 home = _G.getenv('HOME')", "exit"},
    };
    testsupport::ScopedEnv home("HOME", "/home/player");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InGame g;
        auto r = g.source("x.lua", c.source);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(g.number("after"), 1);
        EXPECT_TRUE(g.global("home").is_nil());
        EXPECT_EQ(g.messages(), (std::vector<std::string>{std::string("script gap: ") + c.gap +
                                                          " (recorded no-op) at x.lua"}));
    }
}

TEST(Runtime, PrintOutputAndMessagesAreBoundedRings) {
    InGame g;
    ASSERT_TRUE(g.source("p.lua", "print('one') print('two')"));
    EXPECT_EQ(g.messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(g.state->print_output.empty());
    const std::size_t cap = ScriptRuntime::kMaxMessages;
    ASSERT_TRUE(g.source("many.lua", "for i = 1, " + std::to_string(cap + 5) + " do _ALERT(i) end"));
    auto w = g.rt->write("test");
    EXPECT_EQ(w->messages.size(), cap);
    EXPECT_EQ(w->messages.dropped(), 7u);
    EXPECT_EQ(w->messages.back(), "ALERT: " + std::to_string(cap + 5));
    auto taken = w->messages.take();
    EXPECT_EQ(taken.dropped, 7u);
    EXPECT_TRUE(w->messages.empty());
    for (std::size_t i = 0; i < ScriptRuntime::kMaxLoadReport + 2; ++i) w->load_report.push({"p", "m"});
    EXPECT_EQ(w->load_report.size(), ScriptRuntime::kMaxLoadReport);
    EXPECT_EQ(w->load_report.dropped(), 2u);
}

TEST(Runtime, RecordsAnErrorOnceAndSummarisesRepeats) {
    InGame g;
    lua::ScriptError e = lua::ScriptError::runtime("script/p1/x.lua:12: boom");
    {
        auto w = g.rt->write("test");
        w->run_label = "the platform scripts (x)";
        w->record_error(e);
        w->record_error(e);  // marked: not again
        for (int i = 0; i < 3; ++i) {
            lua::ScriptError again = lua::ScriptError::runtime("script/p1/x.lua:12: boom");
            w->record_error(again);
        }
        w->tick = 100;
        w->flush_faults(false);
        EXPECT_EQ(w->faults.count_at("script/p1/x.lua", 12), 4u);
    }
    EXPECT_TRUE(e.flag());
    EXPECT_EQ(g.messages(),
              (std::vector<std::string>{
                  "lua error: script/p1/x.lua:12: script/p1/x.lua:12: boom\n"
                  "  while running the platform scripts (x)",
                  "lua error: script/p1/x.lua:12: script/p1/x.lua:12: boom (3 more times, 4 in all)",
              }));
}

}  // namespace
}  // namespace ks::scriptapi
