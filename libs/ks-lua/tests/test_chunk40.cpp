// Precompiled Lua 4.0 chunks: loader refusals, both byte orders, and the executor's
// instructions compared with the tree interpreter running the equivalent source.
#include <gtest/gtest.h>

#include "ks/lua/chunk40.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/lua40_chunk.hpp"

namespace ks::lua {
namespace {

using namespace ks::testsupport;
using namespace ks::testsupport::op40;

std::string_view view(const ByteVec& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Runs a chunk (or source) in a fresh state with the library: the print output, or "error: "
// and the message.
std::string run_chunk(const ByteVec& chunk, LuaState* use = nullptr) {
    LuaState own;
    LuaState& st = use ? *use : own;
    stdlib::open_lua40(st);
    auto r = st.exec_chunk("c", view(chunk));
    if (!r) return st.print_output + "error: " + r.error().message();
    return st.print_output;
}
std::string run_source(std::string_view src) {
    LuaState st;
    stdlib::open_lua40(st);
    auto r = st.exec_source("s", src);
    if (!r) return st.print_output + "error: " + r.error().message();
    return st.print_output;
}

Lua40Function fn(std::vector<std::uint32_t> code, std::vector<std::optional<std::string>> strings = {},
                 std::vector<double> numbers = {}) {
    Lua40Function f;
    f.code = std::move(code);
    f.strings = std::move(strings);
    f.numbers = std::move(numbers);
    return f;
}

TEST(Chunk40, HeaderRefusals) {
    const Lua40Function ok = fn({u(END)});
    auto with = [&](auto change) {
        Lua40Header h;
        change(h);
        return write_lua40_chunk(ok, h);
    };
    ByteVec extra = write_lua40_chunk(ok);
    extra.push_back(0);
    ByteVec sig = write_lua40_chunk(ok);
    sig[1] = 'X';
    Lua40Function empty = ok;
    empty.code.clear();
    Lua40Function notend = fn({u(PUSHNIL, 1)});
    ByteVec big_count = write_lua40_chunk(ok);
    // The local count sits after source (4 + 7 bytes), line, params, vararg byte and stack.
    const std::size_t local_count_at = 21 + 4 + 7 + 4 + 4 + 1 + 4;
    big_count[local_count_at] = 200;
    struct Case {
        ByteVec data;
        std::string want;
    } cases[] = {
        {to_bytes("\x1bLu"), "unexpected end of file in `c'"},
        {sig, "bad signature in `c'"},
        {with([](Lua40Header& h) { h.version = 0x41; }),
         "`c' too new:\n  read version 4.1; expected at most 4.0"},
        {with([](Lua40Header& h) { h.version = 0x31; }),
         "`c' too old:\n  read version 3.1; expected at least 4.0"},
        {with([](Lua40Header& h) { h.sizes[1] = 8; }),
         "virtual machine mismatch in `c':\n  size_t is 4 but read 8"},
        {with([](Lua40Header& h) { h.sizes[5] = 8; }),
         "virtual machine mismatch in `c':\n  SIZE_B is 9 but read 8"},
        {with([](Lua40Header& h) { h.test_number = 3.14; }), "unknown number format in `c'"},
        {extra, "`c' apparently contains more than one chunk"},
        {write_lua40_chunk(empty), "bad code in `c'"},
        {write_lua40_chunk(notend), "bad code in `c'"},
        {big_count, "unexpected end of file in `c' (local count 200 exceeds 24 bytes left)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        auto r = bytecode::load_chunk("c", view(c.data));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.want);
        EXPECT_EQ(r.error().kind(), ScriptErrorKind::Runtime);
    }
}

TEST(Chunk40, ConstantsKeepBytesAndRepairText) {
    Lua40Function f = fn({u(END)}, {std::nullopt, std::string(""), std::string("\xC3(")});
    auto p = bytecode::load_chunk("c", view(write_lua40_chunk(f)));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(p->constant_values[0].is_nil());
    EXPECT_EQ(p->constant_names[0].as_string()->view(), "");
    EXPECT_EQ(p->constant_values[1].as_string()->view(), "");
    EXPECT_EQ(p->constant_values[2].as_string()->view(), "\xC3(");
    EXPECT_EQ(p->constant_names[2].as_string()->view(), "\xEF\xBF\xBD(");
}

// Programs as instruction words beside the source they were written from.
struct Program {
    const char* name;
    Lua40Function chunk;
    const char* source;
};

std::vector<Program> programs() {
    std::vector<Program> out;
    out.push_back(
        {"arithmetic and globals",
         fn({u(PUSHINT + 0) | 0,
             s(PUSHINT, 3),
             u(SETGLOBAL, 1),
             u(GETGLOBAL, 0),
             u(GETGLOBAL, 1),
             s(PUSHINT, 2),
             u(ADD),
             u(GETGLOBAL, 1),
             s(PUSHINT, 1),
             u(SUB),
             u(GETGLOBAL, 1),
             s(PUSHINT, 2),
             u(MULT),
             u(GETGLOBAL, 1),
             s(PUSHINT, 2),
             u(DIV),
             u(GETGLOBAL, 1),
             s(PUSHINT, 2),
             u(POW),
             u(GETGLOBAL, 1),
             u(MINUS),
             u(GETGLOBAL, 1),
             u(NOT),
             u(GETGLOBAL, 1),
             u(PUSHSTRING, 2),
             u(GETGLOBAL, 1),
             u(CONCAT, 3),
             u(GETGLOBAL, 1),
             s(ADDI, 10),
             u(PUSHNUM, 0),
             u(PUSHNEGNUM, 0),
             u(PUSHNUM, 5),
             ab(CALL, 1, 0),
             u(POP, 1),
             u(END)},
            {"print", "x", "a"}, {2.5}),
         "x = 3 print(x + 2, x - 1, x * 2, x / 2, x ^ 2, -x, not x, x .. 'a' .. x, x + 10, 2.5, -2.5, 0)"});
    // The first word pushes -33554431 (U = 0), which the POP at the end removes again.
    out.push_back(
        {"tables",
         fn({u(CREATETABLE),   s(PUSHINT, 10),     s(PUSHINT, 20),  ab(SETLIST, 0, 2), u(PUSHSTRING, 1),
             u(PUSHSTRING, 2), u(SETMAP, 1),       u(SETGLOBAL, 3), u(GETGLOBAL, 3),   s(PUSHINT, 1),
             s(PUSHINT, 99),   ab(SETTABLE, 3, 3), u(GETGLOBAL, 0), u(GETGLOBAL, 3),   s(PUSHINT, 1),
             u(GETTABLE),      u(GETGLOBAL, 3),    u(GETDOTTED, 1), s(PUSHINT, 2),     u(GETGLOBAL, 3),
             u(GETINDEXED, 3), ab(CALL, 0, 0),     u(END)},
            {"print", "k", "v", "t"}),
         "t = {10, 20; k = 'v'} t[1] = 99 print(t[1], t.k, 2, t[2])"});
    Lua40Function add = fn({u(GETLOCAL, 0), u(GETLOCAL, 1), u(ADD), u(RETURN, 2), u(END)});
    add.num_params = 2;
    Lua40Function method = fn({u(PUSHUPVALUE, 0), u(RETURN, 1), u(END)});
    method.num_params = 1;
    Lua40Function tail =
        fn({u(GETGLOBAL, 0), s(PUSHINT, 4), s(PUSHINT, 5), ab(TAILCALL, 0, 0), u(END)}, {"f"});
    Lua40Function loops = fn(
        {
            ab(CLOSURE, 0, 0),  u(SETGLOBAL, 1),  u(CREATETABLE),  u(SETGLOBAL, 3),  // 0-3
            u(GETGLOBAL, 3),    u(PUSHSTRING, 2), s(PUSHINT, 7),   ab(CLOSURE, 1, 1),
            ab(SETTABLE, 3, 3),  // 4-8
            s(PUSHINT, 0),      s(PUSHINT, 1),    s(PUSHINT, 4),   s(PUSHINT, 1),
            s(FORPREP, 5),  // 9-13
            u(GETLOCAL, 0),     u(GETLOCAL, 1),   u(ADD),          u(SETLOCAL, 0),
            s(FORLOOP, -5),  // 14-18
            u(CREATETABLE),     s(PUSHINT, 5),    s(PUSHINT, 6),   ab(SETLIST, 0, 2),
            s(LFORPREP, 5),  // 19-23
            u(GETLOCAL, 0),     u(GETLOCAL, 3),   u(ADD),          u(SETLOCAL, 0),
            s(LFORLOOP, -5),  // 24-28
            u(GETGLOBAL, 0),    u(GETLOCAL, 0),   u(GETGLOBAL, 1), s(PUSHINT, 2),
            s(PUSHINT, 3),  // 29-33
            ab(CALL, 3, 1),     u(GETGLOBAL, 3),  u(PUSHSELF, 2),  ab(CALL, 4, 1),
            ab(CLOSURE, 2, 0),                             // 34-38
            ab(CALL, 5, 255),   ab(CALL, 1, 0),   u(END),  // 39-41
        },
        {"print", "f", "m", "obj"});
    loops.protos = {add, method, tail};
    out.push_back(
        {"functions and loops", loops,
         "function f(a, b) return a + b end obj = {} local up = 7 obj.m = function(self) return %up end "
         "local s = 0 for i = 1, 4 do s = s + i end for k, v in {5, 6} do s = s + v end "
         "print(s, f(2, 3), obj:m(), (function() return f(4, 5) end)())"});
    // Each test pushes 1 when its jump is taken, else 0.
    std::vector<std::uint32_t> tests = {u(GETGLOBAL, 0)};
    auto cmp = [&](std::uint8_t op, int a, int b) {
        for (auto w : {s(PUSHINT, a), s(PUSHINT, b), s(op, 2), s(PUSHINT, 0), s(JMP, 1), s(PUSHINT, 1)})
            tests.push_back(w);
    };
    cmp(JMPEQ, 1, 1), cmp(JMPNE, 1, 1), cmp(JMPLT, 1, 2), cmp(JMPLT, 2, 1), cmp(JMPLE, 2, 2),
        cmp(JMPGT, 3, 2), cmp(JMPGE, 1, 2);
    for (auto w : {s(PUSHINT, 1), s(JMPT, 2),    s(PUSHINT, 0), s(JMP, 1),     s(PUSHINT, 1), u(PUSHNIL, 1),
                   s(JMPF, 2),    s(PUSHINT, 0), s(JMP, 1),     s(PUSHINT, 1), u(PUSHNIL, 1), s(JMPONT, 1),
                   s(PUSHINT, 9), s(PUSHINT, 5), s(JMPONT, 1),  s(PUSHINT, 9), u(PUSHNIL, 1), s(JMPONF, 1),
                   s(PUSHINT, 9), u(PUSHNILJMP), s(PUSHINT, 8), u(PUSHNIL, 2), u(POP, 1)})
        tests.push_back(w);
    tests.push_back(ab(CALL, 0, 0));
    tests.push_back(u(END));
    out.push_back(
        {"jumps and tests", fn(tests, {"print"}),
         "print(1 == 1 and 1 or 0, 1 ~= 1 and 1 or 0, 1 < 2 and 1 or 0, 2 < 1 and 1 or 0, "
         "2 <= 2 and 1 or 0, 3 > 2 and 1 or 0, 1 >= 2 and 1 or 0, 1 and 1 or 0, not nil and 1 or 0, "
         "nil or 9, 5 or 9, nil and 9, nil, nil)"});
    return out;
}

TEST(Chunk40, ProgramsMatchTheTreeInterpreter) {
    for (const auto& p : programs()) {
        SCOPED_TRACE(p.name);
        std::string from_chunk = run_chunk(write_lua40_chunk(p.chunk));
        EXPECT_EQ(from_chunk, run_source(p.source));
        Lua40Header big;
        big.big_endian = true;
        EXPECT_EQ(run_chunk(write_lua40_chunk(p.chunk, big)), from_chunk);
        EXPECT_EQ(from_chunk.find("error"), std::string::npos) << from_chunk;
    }
}

TEST(Chunk40, EveryTruncationIsRefused) {
    for (const auto& p : programs()) {
        ByteVec whole = write_lua40_chunk(p.chunk);
        ASSERT_TRUE(bytecode::load_chunk("c", view(whole)));
        for (std::size_t n = 0; n < whole.size(); ++n) {
            ByteVec part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            auto r = bytecode::load_chunk("c", view(part));
            ASSERT_FALSE(r) << n;
            EXPECT_TRUE(r.error().message().starts_with("unexpected end of file in `c'"))
                << r.error().message();
        }
    }
}

TEST(Chunk40, RuntimeRefusals) {
    Lua40Function deep = fn({u(PUSHNIL, 100000), u(END)});
    Lua40Function far = fn({s(PUSHINT, 1), u(SETLOCAL, 60000000), u(END)});
    Lua40Function huge_stack = fn({u(PUSHNIL, 100000), u(END)});
    huge_stack.max_stack = 0x7FFFFFFF;
    Lua40Function closure = fn({ab(CLOSURE, 0, 0), u(END)});
    Lua40Function loop =
        fn({s(PUSHINT, 3), s(PUSHINT, 1), s(PUSHINT, 0), s(FORPREP, 1), s(FORLOOP, -1), u(END)});
    struct Case {
        Lua40Function f;
        std::string want;
    } cases[] = {
        {fn({u(49), u(END)}), "error: invalid opcode 49 in bytecode"},
        {fn({s(JMP, 2), u(END)}), "error: bad jump in bytecode"},
        {fn({s(JMP, -2), u(END)}), "error: bad jump in bytecode"},
        {fn({s(JMP, 1), u(END)}), ""},
        {closure, "error: bad closure in bytecode"},
        {deep, "error: stack overflow"},
        {far, "error: stack overflow"},
        {huge_stack, "error: stack overflow"},
        {fn({u(PUSHNIL, 1), ab(SETLIST, 0, 1), u(END)}), "error: attempt to index a non-table value"},
        {fn({u(CREATETABLE), u(SETMAP, 1), u(END)}), "error: stack underflow in bytecode"},
        {fn({u(CREATETABLE), u(SETMAP, 1u << 25), u(END)}), "error: stack underflow in bytecode"},
        {fn({u(PUSHNIL, 1), ab(CALL, 0, 0), u(END)}), "error: attempt to call a nil value"},
        {fn({u(PUSHNIL, 1), s(FORPREP, 0), u(END)}), "error: `for' step must be a number"},
        {fn({u(PUSHNIL, 1), s(LFORPREP, 0), u(END)}), "error: `for' table must be a table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(run_chunk(write_lua40_chunk(c.f)), c.want);
    }
    LuaState st;
    st.step_budget = 5;
    EXPECT_EQ(run_chunk(write_lua40_chunk(loop), &st), "error: step budget of 5 instructions exhausted");
    EXPECT_EQ(st.step_count, 5u);
    EXPECT_TRUE(st.call_stack.empty());
}

TEST(Chunk40, InPlaceInstructionsKeepTheGeneralRules) {
    // The executor does the hot instructions in place; at their edges it must answer as the
    // general path does.
    const std::vector<std::optional<std::string>> k = {std::string("print"), std::string("1"),
                                                       std::string("2")};
    struct Case {
        Lua40Function f;
        std::string want;
    } cases[] = {
        // storing into the slot of the popped value regrows the stack by one
        {fn({s(PUSHINT, 7), s(PUSHINT, 8), u(SETLOCAL, 1), u(GETGLOBAL, 0), u(GETLOCAL, 1), ab(CALL, 2, 0),
             u(END)},
            k),
         "8\n"},
        {fn({s(PUSHINT, 7), s(PUSHINT, 8), u(SETLOCAL, 0), u(GETGLOBAL, 0), u(GETLOCAL, 0), ab(CALL, 1, 0),
             u(END)},
            k),
         "8\n"},
        // number texts still add; a comparison's jump is checked only when taken
        {fn({u(GETGLOBAL, 0), u(PUSHSTRING, 1), u(PUSHSTRING, 2), u(ADD), ab(CALL, 0, 0), u(END)}, k), "3\n"},
        {fn({u(GETGLOBAL, 0), s(PUSHINT, 5), s(ADDI, -7), u(MINUS), ab(CALL, 0, 0), u(END)}, k), "2\n"},
        {fn({s(PUSHINT, 1), s(PUSHINT, 2), s(JMPLT, 5), u(END)}), "error: bad jump in bytecode"},
        {fn({s(PUSHINT, 2), s(PUSHINT, 1), s(JMPLT, 5), u(END)}), ""},
        {fn({s(PUSHINT, 1), s(PUSHINT, 1), s(JMPLE, 5), u(END)}), "error: bad jump in bytecode"},
        // an indexed read by a local's value, and of the object's own slot (read after the pop)
        {fn({u(CREATETABLE), s(PUSHINT, 1), u(GETLOCAL, 0), u(GETLOCAL, 1), s(PUSHINT, 5), ab(SETTABLE, 3, 3),
             u(GETGLOBAL, 0), u(GETLOCAL, 0), u(GETINDEXED, 1), u(GETLOCAL, 0), u(GETINDEXED, 4),
             ab(CALL, 2, 0), u(END)},
            k),
         "5\tnil\n"},
        {fn({u(GETGLOBAL, 0), u(PUSHNIL, 1), s(PUSHINT, 1), u(SUB), ab(CALL, 0, 0), u(END)}, k),
         "error: attempt to perform arithmetic on a nil value (arithmetic)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(run_chunk(write_lua40_chunk(c.f)), c.want);
    }
    // Joining two strings charges their bytes, and a budget without room refuses as before.
    const auto join = write_lua40_chunk(
        fn({u(GETGLOBAL, 0), u(PUSHSTRING, 1), u(PUSHSTRING, 2), u(CONCAT, 2), ab(CALL, 0, 0), u(END)}, k));
    LuaState roomy;
    EXPECT_EQ(run_chunk(join, &roomy), "12\n");
    EXPECT_EQ(roomy.memory_used, 2u);
    LuaState tight;
    tight.memory_budget = 1;
    EXPECT_EQ(run_chunk(join, &tight), "error: memory budget of 1 bytes exhausted");
}

TEST(Chunk40, ErrorLineAndTrace) {
    Lua40Function f = fn({u(PUSHNIL, 1), u(MINUS), u(END)});
    f.lines = {3, 7};
    LuaState st;
    auto r = st.exec_chunk("c", view(write_lua40_chunk(f)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "attempt to perform arithmetic on a nil value");
    ASSERT_EQ(r.error().trace().size(), 1u);
    EXPECT_EQ(r.error().trace()[0].line, 7u);
    EXPECT_EQ(r.error().trace()[0].chunk, "=chunk");
}

}  // namespace
}  // namespace ks::lua
