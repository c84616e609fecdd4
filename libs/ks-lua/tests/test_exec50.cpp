// The Lua 5.0 register machine: hand-assembled chunks run through the 5.0 loader agree with
// the same programs as 5.0 source; every opcode is exercised; operand, jump, loop, closure and
// budget edge cases; line information in error traces.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "ks/lua/exec50.hpp"
#include "ks/lua/interp55.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/lua/stdlib50.hpp"
#include "ks/testsupport/lua50_chunk.hpp"

namespace ks::lua {
namespace {

using namespace testsupport::op50;
using testsupport::Lua50Constant;
using testsupport::Lua50Function;
using testsupport::write_lua50_chunk;

constexpr auto K = testsupport::lua50_k;

std::uint32_t abc(std::uint8_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c = 0) {
    return testsupport::lua50_abc(op, a, b, c);
}
std::uint32_t abx(std::uint8_t op, std::uint32_t a, std::uint32_t bx) {
    return testsupport::lua50_abx(op, a, bx);
}
std::uint32_t asbx(std::uint8_t op, std::uint32_t a, std::int32_t sbx) {
    return testsupport::lua50_asbx(op, a, sbx);
}
Lua50Constant S(std::string s) {
    return std::optional<std::string>(std::move(s));
}

Lua50Function fn(std::vector<Lua50Constant> constants, std::vector<std::uint32_t> code,
                 std::vector<Lua50Function> protos = {}) {
    Lua50Function f;
    f.max_stack = 20;
    f.constants = std::move(constants);
    f.code = std::move(code);
    f.protos = std::move(protos);
    return f;
}

Lua50Function with_params(Lua50Function f, std::uint8_t params, std::uint8_t nups = 0, bool vararg = false) {
    f.num_params = params;
    f.nups = nups;
    f.is_vararg = vararg;
    return f;
}

class Vm50 {
  public:
    Vm50() { stdlib::open_lua40(st); }

    LuaResult<Value> load(const Lua50Function& f, const testsupport::Lua50Header& header = {}) {
        const auto bytes = write_lua50_chunk(f, header);
        return st.load_lua50("c", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    LuaResult<std::vector<Value>> run(const Lua50Function& f, std::vector<Value> args = {},
                                      const testsupport::Lua50Header& header = {}) {
        auto loaded = load(f, header);
        if (!loaded) return fail(std::move(loaded.error()));
        return interp55::call_value(st, *loaded, std::move(args));
    }
    LuaResult<std::vector<Value>> run_source(std::string_view source) {
        auto loaded = st.load_lua50("s", source);
        if (!loaded) return fail(std::move(loaded.error()));
        return interp55::call_value(st, *loaded, {});
    }
    // The results as 5.0 text joined by ", ", or "error: MESSAGE".
    std::string show(const LuaResult<std::vector<Value>>& r) {
        if (!r) return "error: " + r.error().message();
        std::string out;
        for (const auto& v : *r) {
            if (!out.empty()) out += ", ";
            auto t = interp55::tostring(st, v, interp55::kDialect50);
            out += t ? std::string((*t)->view()) : "?";
        }
        return out;
    }

    LuaState st;
};

struct Program {
    const char* name;
    const char* source;
    Lua50Function chunk;
    const char* expected;
};

std::vector<Program> programs() {
    std::vector<Program> p;
    p.push_back(
        {"arithmetic, unary, concatenation",
         "local a, b = 7, 2\nreturn a + b, a - b, a * b, a / b, a ^ b, -a, not a, not nil, a .. 'x' .. b",
         fn({7.0, 2.0, S("x")},
            {abx(LOADK, 0, 0), abx(LOADK, 1, 1), abc(ADD, 2, 0, 1), abc(SUB, 3, 0, 1), abc(MUL, 4, 0, 1),
             abc(DIV, 5, 0, 1), abc(POW, 6, 0, 1), abc(UNM, 7, 0), abc(NOT, 8, 0), abc(LOADNIL, 9, 9),
             abc(NOT, 9, 9), abc(MOVE, 10, 0), abx(LOADK, 11, 2), abc(MOVE, 12, 1), abc(CONCAT, 10, 10, 12),
             abc(RETURN, 2, 10)}),
         "9, 5, 14, 3.5, 49, -7, false, true, 7x2"});
    p.push_back({"tables and list stores",
                 "local t = {10, 20, 30, n = 'k'}\nt.y = t[2] + 1\nt[1] = nil\nreturn t[1], t[3], t.n, t.y",
                 fn({10.0, 20.0, 30.0, S("n"), S("k"), 2.0, 1.0, S("y"), std::monostate{}, 3.0},
                    {abc(NEWTABLE, 0, 3, 1), abx(LOADK, 1, 0), abx(LOADK, 2, 1), abx(LOADK, 3, 2),
                     abc(SETTABLE, 0, K(3), K(4)), abx(SETLIST, 0, 2), abc(GETTABLE, 1, 0, K(5)),
                     abc(ADD, 1, 1, K(6)), abc(SETTABLE, 0, K(7), 1), abc(SETTABLE, 0, K(6), K(8)),
                     abc(GETTABLE, 1, 0, K(6)), abc(GETTABLE, 2, 0, K(9)), abc(GETTABLE, 3, 0, K(3)),
                     abc(GETTABLE, 4, 0, K(7)), abc(RETURN, 1, 5)}),
                 "nil, 30, k, 21"});
    p.push_back({"open calls and open list stores",
                 "local t = {1, unpack({2, 3})}\nreturn t[1], t[2], t[3], math.max(unpack({3, 9, 4}))",
                 fn({1.0, 2.0, 3.0, S("unpack"), S("math"), S("max"), 9.0, 4.0},
                    {abc(NEWTABLE, 0, 0),       abx(LOADK, 1, 0),          abx(GETGLOBAL, 2, 3),
                     abc(NEWTABLE, 3, 0),       abx(LOADK, 4, 1),          abx(LOADK, 5, 2),
                     abx(SETLIST, 3, 1),        abc(CALL, 2, 2, 0),        abx(SETLISTO, 0, 0),
                     abc(GETTABLE, 1, 0, K(0)), abc(GETTABLE, 2, 0, K(1)), abc(GETTABLE, 3, 0, K(2)),
                     abx(GETGLOBAL, 4, 4),      abc(GETTABLE, 4, 4, K(5)), abx(GETGLOBAL, 5, 3),
                     abc(NEWTABLE, 6, 0),       abx(LOADK, 7, 2),          abx(LOADK, 8, 6),
                     abx(LOADK, 9, 7),          abx(SETLIST, 6, 2),        abc(CALL, 5, 2, 0),
                     abc(CALL, 4, 0, 2),        abc(RETURN, 1, 5)}),
                 "1, 2, 3, 9"});
    p.push_back({"comparisons and tests",
                 "local a, b = 3, 5\nlocal r1 = a == b\nlocal r2 = a < b\nlocal r3 = b <= a\n"
                 "local r4 = a and b\nlocal r5 = nil or 'd'\nreturn r1, r2, r3, r4, r5",
                 fn({3.0, 5.0, S("d")},
                    {abx(LOADK, 0, 0),       abx(LOADK, 1, 1),       abc(EQ, 1, 0, 1),   asbx(JMP, 0, 1),
                     abc(LOADBOOL, 2, 0, 1), abc(LOADBOOL, 2, 1, 0), abc(LT, 1, 0, 1),   asbx(JMP, 0, 1),
                     abc(LOADBOOL, 3, 0, 1), abc(LOADBOOL, 3, 1, 0), abc(LE, 1, 1, 0),   asbx(JMP, 0, 1),
                     abc(LOADBOOL, 4, 0, 1), abc(LOADBOOL, 4, 1, 0), abc(TEST, 5, 0, 0), asbx(JMP, 0, 1),
                     abc(MOVE, 5, 1),        abc(LOADNIL, 6, 6),     abc(TEST, 6, 6, 1), asbx(JMP, 0, 1),
                     abx(LOADK, 6, 2),       abc(RETURN, 2, 6)}),
                 "false, true, false, 5, d"});
    p.push_back({"numeric for", "local s = 0\nfor i = 1, 10, 2 do s = s + i end\nreturn s",
                 fn({0.0, 1.0, 10.0, 2.0}, {abx(LOADK, 0, 0), abx(LOADK, 1, 1), abx(LOADK, 2, 2),
                                            abx(LOADK, 3, 3), abc(SUB, 1, 1, 3), asbx(JMP, 0, 1),
                                            abc(ADD, 0, 0, 1), asbx(FORLOOP, 1, -2), abc(RETURN, 0, 2)}),
                 "25"});
    p.push_back(
        {"generic for over a table",
         "local t = {5, 6, 7}\nlocal s = 0\nfor k, v in t do s = s + k * v end\nreturn s",
         fn({5.0, 6.0, 7.0, 0.0},
            {abc(NEWTABLE, 0, 3), abx(LOADK, 1, 0), abx(LOADK, 2, 1), abx(LOADK, 3, 2), abx(SETLIST, 0, 2),
             abx(LOADK, 1, 3), abc(MOVE, 2, 0), abc(LOADNIL, 3, 4), asbx(TFORPREP, 2, 2), abc(MUL, 6, 4, 5),
             abc(ADD, 1, 1, 6), abc(TFORLOOP, 2, 0, 1), asbx(JMP, 0, -4), abc(RETURN, 1, 2)}),
         "38"});
    p.push_back({"generic for with an iterator",
                 "local t = {5, 6, 7}\nlocal s = 0\nfor k, v in pairs(t) do s = s + k * v end\nreturn s",
                 fn({5.0, 6.0, 7.0, 0.0, S("pairs")},
                    {abc(NEWTABLE, 0, 3), abx(LOADK, 1, 0), abx(LOADK, 2, 1), abx(LOADK, 3, 2),
                     abx(SETLIST, 0, 2), abx(LOADK, 1, 3), abx(GETGLOBAL, 2, 4), abc(MOVE, 3, 0),
                     abc(CALL, 2, 2, 4), asbx(TFORPREP, 2, 2), abc(MUL, 6, 4, 5), abc(ADD, 1, 1, 6),
                     abc(TFORLOOP, 2, 0, 1), asbx(JMP, 0, -4), abc(RETURN, 1, 2)}),
                 "38"});
    {
        // counter() returns a closure over its local n; obj.get is called as a method.
        Lua50Function inc =
            with_params(fn({1.0}, {abc(GETUPVAL, 0, 0), abc(ADD, 0, 0, K(0)), abc(SETUPVAL, 0, 0),
                                   abc(GETUPVAL, 0, 0), abc(RETURN, 0, 2)}),
                        0, 1);
        Lua50Function counter =
            fn({0.0}, {abx(LOADK, 0, 0), abx(CLOSURE, 1, 0), abc(MOVE, 0, 0), abc(RETURN, 1, 2)}, {inc});
        Lua50Function get =
            with_params(fn({S("v")}, {abc(GETTABLE, 2, 0, K(0)), abc(ADD, 2, 2, 1), abc(RETURN, 2, 2)}), 2);
        p.push_back(
            {"closures, upvalues and methods",
             "local function counter()\n local n = 0\n return function() n = n + 1 return n end\nend\n"
             "local c = counter()\nc() c()\nlocal obj = {v = 5}\n"
             "function obj.get(self, d) return self.v + d end\nreturn c(), obj:get(2)",
             fn({S("v"), 5.0, S("get"), 2.0},
                {abx(CLOSURE, 0, 0), abc(MOVE, 1, 0), abc(CALL, 1, 1, 2), abc(MOVE, 2, 1), abc(CALL, 2, 1, 1),
                 abc(MOVE, 2, 1), abc(CALL, 2, 1, 1), abc(NEWTABLE, 2, 0), abc(SETTABLE, 2, K(0), K(1)),
                 abx(CLOSURE, 3, 1), abc(SETTABLE, 2, K(2), 3), abc(MOVE, 3, 1), abc(CALL, 3, 1, 2),
                 abc(SELF, 4, 2, K(2)), abx(LOADK, 6, 3), abc(CALL, 4, 3, 2), abc(RETURN, 3, 3)},
                {counter, get}),
             "3, 7"});
    }
    {
        Lua50Function sum =
            with_params(fn({0.0, 1.0, S("n")},
                           {abx(LOADK, 1, 0), abx(LOADK, 2, 1), abc(GETTABLE, 3, 0, K(2)), abx(LOADK, 4, 1),
                            abc(SUB, 2, 2, 4), asbx(JMP, 0, 2), abc(GETTABLE, 5, 0, 2), abc(ADD, 1, 1, 5),
                            asbx(FORLOOP, 2, -3), abc(GETTABLE, 2, 0, K(2)), abc(RETURN, 1, 3)}),
                        0, 0, true);
        p.push_back({"varargs and tail calls",
                     "local function sum(...)\n local s = 0\n for i = 1, arg.n do s = s + arg[i] end\n"
                     " return s, arg.n\nend\nreturn sum(1, 2, 3)",
                     fn({1.0, 2.0, 3.0},
                        {abx(CLOSURE, 0, 0), abc(MOVE, 1, 0), abx(LOADK, 2, 0), abx(LOADK, 3, 1),
                         abx(LOADK, 4, 2), abc(TAILCALL, 1, 4, 0), abc(RETURN, 1, 0)},
                        {sum}),
                     "6, 3"});
    }
    {
        Lua50Function get_j = with_params(fn({}, {abc(GETUPVAL, 0, 0), abc(RETURN, 0, 2)}), 0, 1);
        p.push_back(
            {"a fresh variable per loop pass",
             "local fs = {}\nfor i = 1, 3 do\n local j = i\n fs[i] = function() return j end\nend\n"
             "return fs[1](), fs[2](), fs[3]()",
             fn({1.0, 3.0, 2.0},
                {abc(NEWTABLE, 0, 0), abx(LOADK, 1, 0), abx(LOADK, 2, 1), abx(LOADK, 3, 0), abc(SUB, 1, 1, 3),
                 asbx(JMP, 0, 5), abc(MOVE, 4, 1), abx(CLOSURE, 5, 0), abc(MOVE, 0, 4),
                 abc(SETTABLE, 0, 1, 5), abc(CLOSE, 4, 0), asbx(FORLOOP, 1, -6), abc(GETTABLE, 1, 0, K(0)),
                 abc(CALL, 1, 1, 2), abc(GETTABLE, 2, 0, K(2)), abc(CALL, 2, 1, 2), abc(GETTABLE, 3, 0, K(1)),
                 abc(CALL, 3, 1, 2), abc(RETURN, 1, 4)},
                {get_j}),
             "1, 2, 3"});
    }
    {
        Lua50Function add = with_params(fn({S("v")}, {abc(GETTABLE, 2, 0, K(0)), abc(GETTABLE, 3, 1, K(0)),
                                                      abc(ADD, 2, 2, 3), abc(RETURN, 2, 2)}),
                                        2);
        Lua50Function index = with_params(
            fn({S("!")}, {abc(MOVE, 2, 1), abx(LOADK, 3, 0), abc(CONCAT, 2, 2, 3), abc(RETURN, 2, 2)}), 2);
        p.push_back(
            {"metamethods",
             "local mt = {}\nmt.__add = function(a, b) return a.v + b.v end\n"
             "mt.__index = function(t, k) return k .. '!' end\n"
             "local a = setmetatable({v = 1}, mt)\nlocal b = setmetatable({v = 2}, mt)\nreturn a + b, a.zz",
             fn({S("__add"), S("__index"), S("setmetatable"), S("v"), 1.0, 2.0, S("zz")},
                {abc(NEWTABLE, 0, 0), abx(CLOSURE, 1, 0), abc(SETTABLE, 0, K(0), 1), abx(CLOSURE, 1, 1),
                 abc(SETTABLE, 0, K(1), 1), abx(GETGLOBAL, 1, 2), abc(NEWTABLE, 2, 0),
                 abc(SETTABLE, 2, K(3), K(4)), abc(MOVE, 3, 0), abc(CALL, 1, 3, 2), abx(GETGLOBAL, 2, 2),
                 abc(NEWTABLE, 3, 0), abc(SETTABLE, 3, K(3), K(5)), abc(MOVE, 4, 0), abc(CALL, 2, 3, 2),
                 abc(ADD, 3, 1, 2), abc(GETTABLE, 4, 1, K(6)), abc(RETURN, 3, 3)},
                {add, index}),
             "3, zz!"});
    }
    {
        // The function's cell holds the function: the state breaks that cycle when it goes.
        Lua50Function f = with_params(
            fn({0.0, 1.0}, {abc(EQ, 0, 0, K(0)), asbx(JMP, 0, 1), abc(RETURN, 0, 2), abc(GETUPVAL, 1, 0),
                            abc(SUB, 2, 0, K(1)), abc(CALL, 1, 2, 2), abc(ADD, 1, 0, 1), abc(RETURN, 1, 2)}),
            1, 1);
        p.push_back({"recursive local function",
                     "local function f(n) if n == 0 then return n end return n + f(n - 1) end\nreturn f(3)",
                     fn({3.0},
                        {abx(CLOSURE, 0, 0), abc(MOVE, 0, 0), abc(MOVE, 1, 0), abx(LOADK, 2, 0),
                         abc(CALL, 1, 2, 2), abc(RETURN, 1, 2)},
                        {f}),
                     "6"});
    }
    p.push_back({"globals", "x = 5\ny = x + 1\nreturn y, type(print)",
                 fn({S("x"), 5.0, S("y"), 1.0, S("type"), S("print")},
                    {abx(LOADK, 0, 1), abx(SETGLOBAL, 0, 0), abx(GETGLOBAL, 0, 0), abc(ADD, 0, 0, K(3)),
                     abx(SETGLOBAL, 0, 2), abx(GETGLOBAL, 0, 2), abx(GETGLOBAL, 1, 4), abx(GETGLOBAL, 2, 5),
                     abc(CALL, 1, 2, 2), abc(RETURN, 0, 3)}),
                 "6, function"});
    return p;
}

TEST(Exec50, ChunksAgreeWithTheSameProgramsAsSource) {
    for (const auto& prog : programs()) {
        Vm50 chunk_vm;
        Vm50 source_vm;
        const std::string from_chunk = chunk_vm.show(chunk_vm.run(prog.chunk));
        EXPECT_EQ(from_chunk, prog.expected) << prog.name;
        EXPECT_EQ(from_chunk, source_vm.show(source_vm.run_source(prog.source))) << prog.name;
        Vm50 big_vm;
        testsupport::Lua50Header big;
        big.byte_order = 0;
        EXPECT_EQ(big_vm.show(big_vm.run(prog.chunk, {}, big)), prog.expected)
            << prog.name << " (big-endian)";
    }
}

void collect_opcodes(const Lua50Function& f, std::set<int>& ops) {
    for (auto w : f.code) ops.insert(static_cast<int>(w & 0x3f));
    for (const auto& p : f.protos) collect_opcodes(p, ops);
}

TEST(Exec50, ProgramsExerciseEveryOpcode) {
    std::set<int> ops;
    for (const auto& prog : programs()) collect_opcodes(prog.chunk, ops);
    for (int op = MOVE; op <= CLOSURE; ++op) EXPECT_TRUE(ops.count(op)) << "opcode " << op;
}

TEST(Exec50, OperandsPastTheirRangeReadNil) {
    Vm50 vm;
    // RK 250 is constant 0; RK 251 is past the one constant and reads nil, not register 251.
    // LOADNIL with B below A clears only R(A).
    auto f = fn({5.0}, {abx(LOADK, 251, 0), abc(NEWTABLE, 2, 0), abc(SETTABLE, 2, K(0), K(0)),
                        abc(ADD, 0, K(0), K(0)), abc(GETTABLE, 1, 2, K(0)), abc(SETTABLE, 2, K(0), K(1)),
                        abc(GETTABLE, 2, 2, K(0)), abx(LOADK, 3, 0), abx(LOADK, 4, 0), abx(LOADK, 5, 0),
                        abc(LOADNIL, 4, 3), abc(GETUPVAL, 6, 3), abx(LOADK, 7, 9), abc(RETURN, 0, 9)});
    EXPECT_EQ(vm.show(vm.run(f)), "10, 5, nil, 5, nil, 5, nil, nil");
}

TEST(Exec50, VarargTableAndItsMemoryCharge) {
    Vm50 vm;
    auto f = with_params(fn({1.0, 2.0, 3.0, S("n")},
                            {abc(GETTABLE, 3, 2, K(0)), abc(GETTABLE, 4, 2, K(1)), abc(GETTABLE, 5, 2, K(2)),
                             abc(GETTABLE, 6, 2, K(3)), abc(RETURN, 0, 8)}),
                         2, 0, true);
    auto loaded = vm.load(f);
    ASSERT_TRUE(loaded);
    const auto before = vm.st.memory_used;
    std::vector<Value> args;
    for (int i = 1; i <= 5; ++i) args.push_back(Value::number(i * 10));
    auto r = interp55::call_value(vm.st, *loaded, args);
    EXPECT_EQ(vm.st.memory_used - before, 192u);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 7u);
    (*r)[2] = Value();  // the table itself
    EXPECT_EQ(vm.show(r), "10, 20, nil, 30, 40, 50, 3");

    vm.st.memory_budget = vm.st.memory_used + 100;
    auto over = interp55::call_value(vm.st, *loaded, args);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(over.error().message(),
              fmt::format("memory budget of {} bytes exhausted", vm.st.memory_budget));
}

TEST(Exec50, StepBudgetCountsInstructionsAndPassesProtectedCalls) {
    Vm50 vm;
    auto f = fn({1.0, 2.0, S("g")}, {abx(LOADK, 0, 0), abx(SETGLOBAL, 0, 2), abx(LOADK, 0, 1),
                                     abx(SETGLOBAL, 0, 2), abc(RETURN, 0, 1)});
    auto loaded = vm.load(f);
    ASSERT_TRUE(loaded);
    vm.st.step_budget = 3;
    auto r = interp55::call_value(vm.st, *loaded, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "step budget of 3 statements exhausted");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(vm.st.step_count, 3u);
    EXPECT_EQ(vm.show(std::vector<Value>{vm.st.get_global("g")}), "1");

    vm.st.step_count = 0;
    Value pcall = stdlib50::environment(vm.st)->raw_get(Value::from_bytes("pcall"));
    auto protected_call = interp55::call_value(vm.st, pcall, {*loaded});
    ASSERT_FALSE(protected_call);
    EXPECT_EQ(protected_call.error().kind(), ScriptErrorKind::Limit);

    // A step of 0 keeps the loop running until the budget ends it.
    vm.st.step_count = 0;
    vm.st.step_budget = 1000;
    auto spin =
        vm.run(fn({0.0}, {abx(LOADK, 0, 0), abx(LOADK, 1, 0), abx(LOADK, 2, 0), asbx(FORLOOP, 0, -1)}));
    ASSERT_FALSE(spin);
    EXPECT_EQ(spin.error().message(), "step budget of 1000 statements exhausted");
}

TEST(Exec50, ForLoopOperands) {
    struct Case {
        Lua50Constant index, limit, step;
        std::string expected;
    } cases[] = {
        {S(" 0 "), S("\t3\n"), S(" 1"), "1, number"},
        {0.0, 0.5, 1.0, "0, ended"},  // the loop ends: R(A) keeps its value, no jump
        {0.0, S("3x"), 1.0, "error: `for' limit must be a number"},
        {0.0, 3.0, S("x"), "error: `for' step must be a number"},
        {std::monostate{}, 3.0, 1.0, "error: `for' initial value must be a number"},
        {0.0, 3.0, S("\v1"), "error: `for' step must be a number"},
    };
    for (const auto& c : cases) {
        Vm50 vm;
        auto f = fn({c.index, c.limit, c.step, S("ended"), S("type")},
                    {abx(LOADK, 0, 0), abx(LOADK, 1, 1), abx(LOADK, 2, 2), asbx(FORLOOP, 0, 2),
                     abx(LOADK, 1, 3), abc(RETURN, 0, 3), abx(GETGLOBAL, 1, 4), abc(MOVE, 2, 0),
                     abc(CALL, 1, 2, 2), abc(RETURN, 0, 3)});
        EXPECT_EQ(vm.show(vm.run(f)), c.expected) << c.expected;
    }
}

TEST(Exec50, Jumps) {
    struct Case {
        std::vector<std::uint32_t> code;
        std::string expected;
    } cases[] = {
        {{asbx(JMP, 0, 1), abc(RETURN, 0, 2)}, ""},  // to exactly the end
        {{asbx(JMP, 0, 2), abc(RETURN, 0, 2)}, "error: bad jump in bytecode"},
        {{asbx(JMP, 0, -2), abc(RETURN, 0, 2)}, "error: bad jump in bytecode"},
        {{abc(EQ, 1, 0, 0), abc(RETURN, 0, 2)}, "error: bad jump in bytecode"},  // no JMP to follow
        {{abc(EQ, 1, 0, 0)}, "error: bad jump in bytecode"},
        {{abc(EQ, 0, 0, 0), abc(RETURN, 0, 2)}, ""},  // not taken: skips the RETURN, runs off the end
        {{abx(TFORPREP, 0, 5)}, "error: bad jump in bytecode"},
        {{abc(TFORLOOP, 0, 0, 0)}, "error: attempt to call a nil value"},
        {{abx(LOADK, 0, 0), abc(LOADBOOL, 1, 1, 1), abc(RETURN, 0, 2), abc(RETURN, 1, 2)}, "true"},
    };
    for (const auto& c : cases) {
        Vm50 vm;
        EXPECT_EQ(vm.show(vm.run(fn({1.0}, c.code))), c.expected);
    }
}

TEST(Exec50, RunTimeRefusals) {
    std::vector<std::uint32_t> opcode35(7, abx(LOADK, 0, 0));
    opcode35.push_back(35);
    Lua50Function captures_missing_upvalue = with_params(fn({}, {abc(RETURN, 0, 1)}), 0, 1);
    struct Case {
        Lua50Function f;
        std::string expected;
    } cases[] = {
        {fn({}, opcode35), "error: bad opcode 35 in bytecode at 7"},
        {fn({}, {abc(RETURN, 0, 1), 63}), ""},
        {fn({1.0}, {abx(LOADK, 0, 0), abx(SETLIST, 0, 0)}), "error: attempt to index a non-table value"},
        {fn({1.0}, {abx(LOADK, 0, 0), abx(SETLISTO, 0, 0)}), "error: attempt to index a non-table value"},
        {fn({}, {abx(CLOSURE, 0, 0), abc(GETUPVAL, 0, 0)}, {captures_missing_upvalue}),
         "error: bad code: closure captures an upvalue"},
        {fn({}, {abc(CALL, 0, 1, 1)}), "error: attempt to call a nil value"},
        {fn({S("x")}, {abc(ADD, 0, K(0), 1)}), "error: attempt to perform arithmetic on a string value"},
    };
    for (const auto& c : cases) {
        Vm50 vm;
        EXPECT_EQ(vm.show(vm.run(c.f)), c.expected);
    }
}

TEST(Exec50, GlobalsReadTheEnvironmentFirstAndWriteTheStateGlobals) {
    Vm50 vm;
    Rc<Table> env = stdlib50::environment(vm.st);
    (void)env->raw_set(Value::from_bytes("inenv"), Value::number(1));
    vm.st.set_global("inenv", Value::number(2));
    vm.st.set_global("only", Value::number(3));
    Rc<Table> mt = Table::new_ref();
    (void)mt->raw_set(Value::from_bytes("__index"),
                      Value::function(LibraryClosure::make([](LuaState&, std::span<const Value> a) {
                          return LuaResult<std::vector<Value>>(std::vector<Value>{
                              Value::from_bytes(std::string(a[1].as_string()->view()) + "?")});
                      })));
    vm.st.globals()->set_metatable(mt);
    auto f = fn({S("inenv"), S("only"), S("missing"), S("fresh"), 7.0, 8.0},
                {abx(GETGLOBAL, 0, 0), abx(GETGLOBAL, 1, 1), abx(GETGLOBAL, 2, 2), abx(LOADK, 3, 4),
                 abx(SETGLOBAL, 3, 3), abx(LOADK, 3, 5), abx(SETGLOBAL, 3, 0), abc(RETURN, 0, 4)});
    EXPECT_EQ(vm.show(vm.run(f)), "1, 3, missing?");
    EXPECT_EQ(
        vm.show(std::vector<Value>{vm.st.get_global("fresh"), env->raw_get(Value::from_bytes("fresh")),
                                   vm.st.get_global("inenv"), env->raw_get(Value::from_bytes("inenv"))}),
        "7, nil, 8, 8");
    vm.st.globals()->set_metatable(nullptr);
}

TEST(Exec50, ClosuresShareACellUntilTheRegisterIsClosed) {
    Vm50 vm;
    Lua50Function getter = with_params(fn({}, {abc(GETUPVAL, 0, 0), abc(RETURN, 0, 2)}), 0, 1);
    Lua50Function setter = with_params(fn({}, {abc(SETUPVAL, 0, 0), abc(RETURN, 0, 1)}), 1, 1);
    auto f = fn({1.0, 7.0, 9.0},
                {abx(LOADK, 0, 0), abx(CLOSURE, 1, 0), abc(MOVE, 0, 0), abx(CLOSURE, 2, 1), abc(MOVE, 0, 0),
                 abc(MOVE, 3, 2), abx(LOADK, 4, 1), abc(CALL, 3, 2, 1), abc(MOVE, 3, 1), abc(CALL, 3, 1, 2),
                 abc(MOVE, 5, 0), abc(CLOSE, 0, 0), abx(LOADK, 0, 2), abc(MOVE, 4, 1), abc(CALL, 4, 1, 2),
                 abc(MOVE, 6, 0), abc(RETURN, 3, 5)},
                {getter, setter});
    EXPECT_EQ(vm.show(vm.run(f)), "7, 7, 7, 9");
}

TEST(Exec50, CallDepthAndClosureNames) {
    Vm50 vm;
    Lua50Function recurse = fn({S("f")}, {abx(GETGLOBAL, 0, 0), abc(CALL, 0, 1, 0), abc(RETURN, 0, 0)});
    recurse.line_defined = 12;
    auto f = fn({S("f")},
                {abx(CLOSURE, 0, 0), abx(SETGLOBAL, 0, 0), abx(GETGLOBAL, 0, 0), abc(CALL, 0, 1, 0),
                 abc(RETURN, 0, 0)},
                {recurse});
    auto r = vm.run(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stack overflow (call depth 64)");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(vm.st.call_depth, 0u);
    EXPECT_TRUE(vm.st.call_stack.empty());
    EXPECT_EQ(r.error().trace().size(), 64u);
    const Value g = vm.st.get_global("f");
    ASSERT_EQ(g.tag(), Tag::Function);
    EXPECT_EQ(g.as_function()->name(), "<lua function @12>");
    EXPECT_TRUE(g.as_function()->flag());
}

TEST(Exec50, ErrorTracesCarryTheLinesOfTheRunningInstructions) {
    Vm50 vm;
    Lua50Function inner = fn({S("nofn")}, {abx(GETGLOBAL, 0, 0), abc(MOVE, 1, 0), abc(CALL, 0, 1, 1)});
    inner.source.reset();  // takes the main function's
    inner.line_defined = 4;
    inner.lines = {5, 6};  // shorter than the code: the call keeps line 6
    auto f = fn({}, {abx(CLOSURE, 0, 0), abc(MOVE, 1, 0), abc(CALL, 1, 1, 1)}, {inner});
    f.source = std::string("@mod.lua");
    f.lines = {1, 2, 9};
    auto r = vm.run(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "attempt to call a nil value");
    ASSERT_EQ(r.error().trace().size(), 2u);
    EXPECT_EQ(r.error().trace()[0].display(), "function@4 at mod.lua:6");
    EXPECT_EQ(r.error().trace()[1].display(), "function@0 at mod.lua:9");
    auto where = r.error().location();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->file, "mod.lua");
    EXPECT_EQ(where->line, 6u);
}

TEST(Exec50, MainChunksRunThroughTheLibraryLoaders) {
    Vm50 vm;
    auto chunk = write_lua50_chunk(fn({S("ran")}, {abx(LOADK, 0, 0), abc(RETURN, 0, 2)}));
    vm.st.set_global("bytes", Value::from_bytes({reinterpret_cast<const char*>(chunk.data()), chunk.size()}));
    auto r = vm.run_source("local f = loadstring(bytes, 'b')\nreturn f(), pcall(f)");
    EXPECT_EQ(vm.show(r), "ran, true, ran");
}

}  // namespace
}  // namespace ks::lua
