// Reference cycles: what only cycles keep alive is freed when the state goes (tables stored in
// themselves, class tables, closures kept in the tables they capture); what the host or another
// state still holds survives intact.
#include <gtest/gtest.h>

#include <string_view>

#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/lua/table.hpp"
#include "ks/lua/value.hpp"

using namespace ks::lua;

namespace {

Value run(LuaState& state, std::string_view source) {
    auto r = state.exec_source("cycles", source);
    EXPECT_TRUE(r) << source << ": " << (r ? "" : r.error().message());
    return r && !r->empty() ? r->front() : Value();
}

}  // namespace

TEST(Cycles, ScriptCyclesAreFreedWithTheState) {
    const std::string_view scripts[] = {
        // 4.0: a table in itself, a closure in the table it captured, tag methods.
        "t = {} t.self = t",
        "local t = {} t.f = function() return %t end u = t",
        "local o = {n = 1} o.list = {o, {o}} o.list.f = function() return %o end for i = 1, 50 do o = {next "
        "= o} o.back = o end",
        // 5.0 source: a metatable whose __index is itself.
        "--!lua50\nlocal C = {} C.__index = C local o = setmetatable({}, C) o.me = o",
        // 5.5: a class table, a recursive local function, a closure stored in its own table.
        "--!lua55\nlocal C = {} C.__index = C local o = setmetatable({}, C) o.me = o",
        "--!lua55\nlocal function f(n) if n > 0 then return f(n - 1) end return 0 end f(3) keep = f",
        "--!lua55\nlocal t = {} t.get = function() return t end t.get().again = t",
    };
    for (auto source : scripts) {
        const std::size_t before = live_cycle_nodes();
        {
            LuaState state;
            stdlib::open_lua40(state);
            run(state, source);
            EXPECT_GT(live_cycle_nodes(), before);
        }
        EXPECT_EQ(live_cycle_nodes(), before) << source;
    }
}

TEST(Cycles, ValuesHeldOutsideSurviveTheirState) {
    const std::size_t before = live_cycle_nodes();
    Value kept;
    LuaState other;
    stdlib::open_lua40(other);
    run(other, "ring = {} ring.self = ring ring.name = 'other'");
    {
        LuaState state;
        stdlib::open_lua40(state);
        kept =
            run(state, "local t = {name = 'kept'} t.self = t t.f = function() return %t.name end return t");
    }
    // The host's table and all it reaches are intact; another state's cycle is untouched.
    ASSERT_EQ(kept.tag(), Tag::Table);
    EXPECT_EQ(kept.as_table()->raw_get(Value::from_bytes("self")).identity(), kept.identity());
    auto r = other.call_function(kept.as_table()->raw_get(Value::from_bytes("f")), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->front().as_string()->view(), "kept");
    EXPECT_EQ(run(other, "return ring.self.name").as_string()->view(), "other");

    // Dropped by the host, the cycle is garbage for the next collection.
    kept = Value();
    EXPECT_GT(collect_cycles(), 0u);
    EXPECT_EQ(run(other, "return ring.self.name").as_string()->view(), "other");
    EXPECT_GT(live_cycle_nodes(), before);
}
