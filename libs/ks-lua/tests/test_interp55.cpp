// The 5.5 interpreter from the host's side: budgets, call depth, traces, globals shared with
// the game dialect, argument conversion for 4.0-side functions, and the environment's make-up.
#include <gtest/gtest.h>

#include "ks/lua/interp55.hpp"
#include "lua55_run.hpp"

using namespace ks::lua;
using ks::lua::test55::run_in;

namespace {

LuaResult<std::vector<Value>> run(LuaState& state, std::string_view src) {
    auto chunk = parse5::parse_chunk("t", src, Dialect::Lua55);
    if (!chunk) return fail(chunk.error());
    return interp55::run_chunk(state, *chunk, interp55::kDialect55);
}

// Records the arguments a 4.0-side (flag false) function receives.
std::vector<Value> g_seen;
LuaResult<std::vector<Value>> record(LuaState&, std::span<const Value> args) {
    g_seen.assign(args.begin(), args.end());
    return std::vector<Value>{};
}

}  // namespace

TEST(Interp55Budgets, StepBudgetEndsLoopsAndPassesProtectedCalls) {
    LuaState state;
    state.step_budget = 10;
    auto r = run(state, "--!lua55\nlocal ok = pcall(function() for i = 1, 20 do end end)\nprint(ok)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "step budget of 10 statements exhausted");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(state.print_output, "");
}

TEST(Interp55Budgets, CallDepthIsSixtyFourAndUncatchable) {
    LuaState state;
    auto r = run(state, "--!lua55\nlocal function f() return f() end\nprint(pcall(f))");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stack overflow (call depth 64)");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(state.call_depth, 0u);
    EXPECT_TRUE(state.call_stack.empty());
    // The state stays usable.
    EXPECT_TRUE(run(state, "--!lua55\nreturn 1"));
}

TEST(Interp55Budgets, MemoryBudgetStopsTableGrowthAndConcatenation) {
    for (const char* src : {"--!lua55\nlocal t = {} for i = 1, 100 do t[i] = i end",
                            "--!lua55\nlocal s = 'x' for i = 1, 20 do s = s .. s end",
                            "--!lua55\nlocal t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
                            "18, 19, 20, 21}"}) {
        LuaState state;
        state.memory_budget = 1000;
        auto r = run(state, src);
        ASSERT_FALSE(r) << src;
        EXPECT_EQ(r.error().message(), "memory budget of 1000 bytes exhausted");
        EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    }
}

TEST(Interp55Errors, TraceNamesTheFramesInnermostFirst) {
    LuaState state;
    auto r = run(state,
                 "--!lua55\nlocal function inner()\n  return nil + 1\nend\nlocal function outer()\n  return "
                 "inner()\nend\nouter()");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "line 3: attempt to perform arithmetic on a nil value");
    ASSERT_EQ(r.error().trace().size(), 3u);
    EXPECT_EQ(r.error().trace()[0].function, "inner");
    EXPECT_EQ(r.error().trace()[0].line, 3u);
    EXPECT_EQ(r.error().trace()[1].function, "outer");
    EXPECT_EQ(r.error().trace()[1].line, 6u);
    EXPECT_EQ(r.error().trace()[2].line, 8u);
    auto loc = r.error().location();
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->file, "t");
    EXPECT_EQ(loc->line, 3u);
}

TEST(Interp55Globals, SharedWithTheGameDialectBothWays) {
    LuaState state;
    state.set_global("x", Value::number(5));
    ASSERT_TRUE(run(state, "--!lua55\ny = x + 1\nprint(x, y)"));
    EXPECT_EQ(state.print_output, "5\t6\n");
    EXPECT_EQ(state.get_global("y").as_float(), 6.0);
    // Assigning a name the environment holds writes both tables.
    ASSERT_TRUE(run(state, "--!lua55\nprint = nil\nglobal z = 7"));
    auto env = stdlib55::environment(state);
    EXPECT_TRUE(env->raw_get(Value::from_bytes("print")).is_nil());
    EXPECT_EQ(state.get_global("z").as_integer(), 7);
}

TEST(Interp55Calls, GameDialectFunctionsReceiveConvertedArguments) {
    LuaState state;
    state.register_function("rec", record);
    ASSERT_TRUE(run(state, "--!lua55\nrec(3, true, false, 'x', 2^53 + 1, 9007199254740993)"));
    ASSERT_EQ(g_seen.size(), 6u);
    EXPECT_EQ(g_seen[0].tag(), Tag::Float);
    EXPECT_EQ(g_seen[0].as_float(), 3.0);
    EXPECT_EQ(g_seen[1].tag(), Tag::Float);
    EXPECT_EQ(g_seen[1].as_float(), 1.0);
    EXPECT_TRUE(g_seen[2].is_nil());
    EXPECT_EQ(g_seen[3].tag(), Tag::String);
    EXPECT_EQ(g_seen[5].as_float(), 9007199254740992.0);
    // A 5.x library function sees the values unchanged.
    auto lib = Value::function(LibraryClosure::make(record));
    ASSERT_TRUE(interp55::call_value(state, lib, {Value::integer(3), Value::boolean(false)}));
    EXPECT_EQ(g_seen[0].tag(), Tag::Integer);
    EXPECT_EQ(g_seen[1].tag(), Tag::Boolean);
}

TEST(Interp55Environment, MadeOnceWithItsTablesAndNoGlobalsTable) {
    LuaState state;
    EXPECT_EQ(
        run_in(state, "a",
               "--!lua55\nprint(_G, _VERSION, rawequal(unpack, table.unpack), rawequal(next, (pairs({}))))\n"
               "print(math.type(math.maxinteger), math.type(math.pi), math.huge > 1e308, string.len)\n"
               "string.twice = function(s) return s .. s end"),
        "nil\tnil\ttrue\tfalse\ninteger\tfloat\ttrue\tnil\n");
    state.print_output.clear();
    EXPECT_EQ(run_in(state, "b", "--!lua55\nprint(('ab'):twice())"), "abab\n");
    auto env = stdlib55::environment(state);
    EXPECT_EQ(env.get(), stdlib55::environment(state).get());
    EXPECT_EQ(stdlib55::string_table(state)->raw_get(Value::from_bytes("twice")).tag(), Tag::Function);
}

TEST(Interp55Calls, FunctionNamesAndTheClosureFlag) {
    LuaState state;
    auto r = run(state, "--!lua55\nlocal function named() end\nreturn named");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].as_function()->name(), "<lua function named>");
    EXPECT_TRUE((*r)[0].as_function()->flag());
}

TEST(Interp55Fallback, TablesWithoutMetatableUseTheGameDialectTagMethods) {
    LuaState state;
    // An index tag method for tag 0 serves a plain table's missing keys.
    auto idx = Value::function(LibraryFunction40::make(
        "idx", [](LuaState&, std::span<const Value> a) -> LuaResult<std::vector<Value>> {
            return std::vector<Value>{Value::from_bytes("tm:" + std::string(a[1].as_string()->view()))};
        }));
    (void)state.tag_method_table(0)->raw_set(Value::from_bytes("index"), idx);
    EXPECT_EQ(run_in(state, "f", "--!lua55\nlocal t = {a = 1}\nprint(t.a, t.b, setmetatable({}, {}).b)"),
              "1\ttm:b\tnil\n");
}

TEST(Interp55Budgets, DeepNestingAcrossCallsEndsInAnErrorNotACrash) {
    // 64 calls, each nested 190 blocks deep: more native stack than the interpreter allows.
    std::string src = "--!lua55\nlocal function f(d)\n";
    for (int i = 0; i < 190; ++i) src += "do ";
    src += "if d > 0 then return f(d - 1) end ";
    for (int i = 0; i < 190; ++i) src += "end ";
    src += "\nreturn 0 end\nreturn f(70)\n";
    LuaState state;
    auto r = run(state, src);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_TRUE(r.error().message() == "stack overflow (nesting too deep)" ||
                r.error().message() == "stack overflow (call depth 64)")
        << r.error().message();
    EXPECT_EQ(state.call_depth, 0u);
}

namespace {
struct Sentinel final : HostObject {
    explicit Sentinel(bool& gone) : gone_(gone) {}
    ~Sentinel() override { gone_ = true; }
    bool& gone_;
};
}  // namespace

TEST(Interp55Lifetime, FunctionCyclesAreReleasedWithTheState) {
    bool gone = false;
    {
        LuaState state;
        state.set_global("held", Value::userdata(UserData::make(std::make_unique<Sentinel>(gone), 0)));
        // A local function that sees itself, and a function stored in its own environment, each
        // keep the userdata through a captured local.
        ASSERT_TRUE(run(state,
                        "--!lua55\nlocal h = held\nheld = nil\nlocal function f() return f, h end\n"
                        "string.keep = function() return h end"));
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

// A local lets go of its value when its scope ends (a block, a loop iteration, the part of a
// block that a backward goto leaves), not when the function returns; a closure keeps only the
// locals it uses. `held` is the only other reference; probe() reports whether it is gone.
TEST(Interp55Lifetime, LocalsEndWithTheirScope) {
    const struct {
        const char* body;
        bool gone;
    } cases[] = {
        {"do local h = held end held = nil probe()", true},
        {"for i = 1, 2 do local h = held end held = nil probe()", true},
        {"repeat local h = held until h held = nil probe()", true},
        {"for k, v in pairs({held}) do end held = nil probe()", true},
        {"do local n = 0 ::again:: n = n + 1 if n == 2 then held = nil probe() return end "
         "local h = held goto again end",
         true},
        {"local h = held held = nil probe()", false},
        {"do local h = held keep = function() return h end end held = nil probe()", false},
        {"do local h, other = held, 1 keep = function() return other end end held = nil probe()", true},
    };
    for (const auto& c : cases) {
        bool gone = false, gone_at_probe = false;
        LuaState state;
        Value box = Value::userdata(UserData::make(std::make_unique<Sentinel>(gone), 0));
        state.set_global("take", Value::function(LibraryClosure::make(
                                     [&](LuaState&, std::span<const Value>) -> LuaResult<std::vector<Value>> {
                                         return std::vector<Value>{std::exchange(box, Value())};
                                     })));
        state.set_global("probe", Value::function(LibraryClosure::make(
                                      [&](LuaState&, std::span<const Value>) -> LuaResult<std::vector<Value>> {
                                          gone_at_probe = gone;
                                          return std::vector<Value>{};
                                      })));
        auto r = run(state, std::string("--!lua55\nlocal held = take()\n") + c.body);
        ASSERT_TRUE(r) << c.body << ": " << r.error().message();
        EXPECT_EQ(gone_at_probe, c.gone) << c.body;
    }
}

TEST(Interp55Dispatch, MarkedSourcesRunAsLua55) {
    // 7 // 2 is the integer 3 in 5.5; the 4.0 dialect has no such operator.
    for (const char* source : {"--!lua55\nreturn 7 // 2", " \n\t--!lua55\nreturn 7 // 2"}) {
        LuaState state;
        auto r = state.exec_source("d", source);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0].tag(), Tag::Integer);
        EXPECT_EQ((*r)[0].as_integer(), 3);
    }
    LuaState state;
    auto bad = state.exec_source("d", "--!lua55\nreturn 1 +");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ScriptErrorKind::Syntax);
    // A marker after a vertical tab is only a 4.0 comment: 4.0 has no // operator.
    EXPECT_FALSE(state.exec_source("d", "\v--!lua55\nreturn 7 // 2"));
}
