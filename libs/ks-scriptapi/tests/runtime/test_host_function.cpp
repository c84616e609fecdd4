// HostFunction: the host-call entry, names, error places, and calls from the 5.x dialects.
#include <gtest/gtest.h>

#include "ks/scriptapi/runtime/host_function.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testing::InGame;

TEST(HostFunction, CountsEveryCallAndNamesItselfInErrors) {
    InGame g;
    int ran = 0;
    g.state->set_global(
        "check",
        HostFunction::bind(
            g.rt, "Slot.SetX", [&](const RuntimeHandle&, lua::LuaState&, Args args) -> Results {
                ++ran;
                if (args.empty())
                    return lua::fail(lua::ScriptError::runtime("slot:SetX(key, value) needs two numbers"));
                return std::vector<lua::Value>{};
            }));
    auto fn = g.global("check");
    EXPECT_EQ(fn.as_function()->name(), "function `Slot.SetX'");
    EXPECT_EQ(fn.as_function()->name().size(), 20u);
    EXPECT_FALSE(fn.as_function()->flag());
    auto bad = g.state->call_function(fn, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "slot:SetX(key, value) needs two numbers");
    EXPECT_EQ(bad.error().location(), (lua::SourcePosition{"Slot.SetX", 0}));
    EXPECT_EQ(bad.error().host_call(), std::optional<std::string>("Slot.SetX"));
    ASSERT_TRUE(g.state->call_function(fn, {lua::Value::number(1)}));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(g.rt->read("test")->census.calls.at("Slot.SetX"), 2u);

    // An error that already names its place passes a second host function unchanged.
    g.state->set_global("outer", HostFunction::with_context("Outer", [fn](lua::LuaState& s, Args) -> Results {
                            return s.call_function(fn, {});
                        }));
    auto passed = g.state->call_function(g.global("outer"), {});
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().location(), (lua::SourcePosition{"Slot.SetX", 0}));
    EXPECT_EQ(HostFunction("", {}).name(), "function `'");
}

TEST(HostFunction, LaterBindingOfAKeyWins) {
    InGame g;
    auto table = lua::Table::new_ref();
    for (int i = 0; i < 2; ++i) {
        auto f = HostFunction::bind(g.rt, "Figure.AddArmor",
                                    [i](const RuntimeHandle&, lua::LuaState&, Args) -> Results {
                                        return std::vector<lua::Value>{lua::Value::number(i)};
                                    });
        ASSERT_TRUE(table->set(lua::Value::from_bytes("AddArmor"), f));
    }
    auto r = g.state->call_function(table->raw_get(lua::Value::from_bytes("AddArmor")), {});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].as_float(), 1.0);
    EXPECT_EQ(table->entry_count(), 1u);
}

TEST(HostFunction, Lua5CallersHandOverGameValues) {
    for (const char* head : {"--!lua55\n", "--!lua50\n"}) {
        SCOPED_TRACE(head);
        InGame g;
        std::vector<lua::Value> seen;
        g.state->set_global(
            "probe", HostFunction::bind(g.rt, "probe",
                                        [&](const RuntimeHandle&, lua::LuaState&, Args args) -> Results {
                                            seen.assign(args.begin(), args.end());
                                            return std::vector<lua::Value>{};
                                        }));
        auto r = g.source("x.lua", std::string(head) + "probe(3, true, false, 'x')");
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].tag(), lua::Tag::Float);
        EXPECT_EQ(seen[0].as_float(), 3.0);
        EXPECT_EQ(seen[1].tag(), lua::Tag::Float);
        EXPECT_EQ(seen[1].as_float(), 1.0);
        EXPECT_TRUE(seen[2].is_nil());
        EXPECT_EQ(seen[3].as_string()->view(), "x");
    }
}

TEST(HostFunctionDeathTest, EntryWhileTheRuntimeIsBorrowedStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            InGame g;
            auto held = g.rt->write("a test");
            (void)g.state->call_function(g.global("closefile"), {});
        },
        "script runtime is already borrowed at the host-call entry");
}

}  // namespace
}  // namespace ks::scriptapi
