// The game dialect's library, case by case: each row runs a 4.0 snippet in a fresh state and
// compares what it printed (or its error).
#include <gtest/gtest.h>

#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::lua {
namespace {

std::string run(std::string_view src, std::uint64_t memory_budget = LuaState::kUnlimited) {
    LuaState st;
    stdlib::open_lua40(st);
    st.memory_budget = memory_budget;
    auto r = st.exec_source("t", src);
    if (!r) return st.print_output + "error: " + r.error().message();
    return st.print_output;
}

TEST(Lib40, Cases) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        // patterns
        {"print(strfind('abc1', '%a+'))", "1\t3\n"},
        {"print(strfind('xAAy', '%A+'))", "2\t3\n"},
        {"print(strfind('  _id9 ', '[%a_][%w_]*'))", "3\t6\n"},
        {"print(strfind(']', '[]]'), strfind('a]', '[^]]'), strfind('-', '[a-]'))", "1\t1\t1\t1\n"},
        {"print(strfind('x', '[a-z'))", "error: malformed pattern (missing `]')"},
        {"print(strfind('x', '%b('))", "error: malformed pattern (missing arguments to `%b')"},
        {"print(strfind('aaab', 'a-b'), strfind('ab', 'a?b'))", "1\t1\t2\n"},
        {"print(strfind('x^', 'x^'), strfind('a$b', 'a$b'))", "1\t1\t3\n"},
        {"print(strfind('ab', '((a)(b))'))", "1\t2\ta\tb\tab\n"},
        {"print(strfind('aa', '%b\"\"'))", "nil\n"},
        {"print(strfind('abc', '', 10))", "nil\n"},
        // string functions
        {"print(strsub('hello', 1, nil))", "error: bad argument #3 to `strsub' (number expected, got nil)"},
        {"print(strsub('hello'))", "error: bad argument #2 to `strsub' (number expected, got no value)"},
        {"print(strbyte(''), strbyte('abc', -1), strbyte('abc', -10))", "0\t99\n"},
        {"print(strlen(strchar(-5)), strchar() == '')", "1\t1\n"},
        {"print(strrep('ab', -1) == '', strrep('ab', 2.9))", "1\tabab\n"},
        {"print(gsub('abc', 'b', '%1'))", "error: invalid capture index"},
        {"print(gsub('abc', 'b', {}))", "error: bad argument #3 to `gsub' (string or function expected)"},
        {"print(gsub('aaa', 'a', 'b', 0))", "aaa\t0\n"},
        {"print(gsub('ab cd', '(%w)(%w)', function(w, a, b) return b .. a end))", "ba dc\t2\n"},
        {"print(gsub('ab', '%w', function() end))", "\t2\n"},
        // format
        {"print(format('%.3d|%u|%x', 5, -1, -0.5))", "5|-1|-0\n"},
        {"local z = 0 print(format('%f|%.0f', -z, 2.5))", "-0.000000|2\n"},
        {"print(format('%.3g|%5%|%#x', 3.14159, 1))", "3.14159|%|35x\n"},
        {"print(format('%d'))", "error: bad argument #2 to `format' (number expected, got no value)"},
        {"print(format('%d', {}))", "error: bad argument #2 to `format' (number expected, got table)"},
        {"print(format('%s|%s', {}))", "table|nil\n"},
        // bytes stay as given: no UTF-8 repair of pieces
        {"print(strbyte(format('%c', 200)), strbyte(format('%c', 321)), strlen(format('%c', -5)))",
         "200\t65\t1\n"},
        // conversions and errors
        {"print(tonumber(' 1', 2), tonumber(0.5, 16), tonumber('10', 10.0), tonumber(true))",
         "nil\t0\t10\tnil\n"},
        {"print(error(nil))", "error: bad argument #1 to `error' (string expected, got nil)"},
        {"print(error(0.1))", "error: 0.1"},
        {"print(assert(0), assert(1, 2, 3))", "0\t1\t2\t3\n"},
        {"print(rawset({}, nil, 1))", "error: table index is nil"},
        {"setglobal('x', 1) setglobal('x', nil) print(getglobal('x'))", "nil\n"},
        {"print(dostring('error(\"e\")'))", "nil\trun-time error\n"},
        // tables
        {"local t = {} foreach({1, 2}, function(k, v) %t[k + 10] = v end) print(getn(t))", "12\n"},
        {"print(foreach({1}, function() return nil end), foreach({1}, function() return 0 end))", "nil\t0\n"},
        {"local t = {10, 20, 30} foreachi(t, function(i, v) if i == 1 then %t[3] = nil end print(v) end)",
         "10\n20\nnil\n"},
        {"local t = {'a', 'b'} tinsert(t, 5, 'x') tinsert(t, 0, 'y') print(t[1], t[2], t[3], t[5])",
         "y\ta\tb\tnil\n"},
        {"local t = {'a'; n = 0} tinsert(t, 'x') print(t[1])", "x\n"},
        {"tinsert({})", "error: bad argument #2 to `tinsert' (number expected, got no value)"},
        {"tinsert({}, 1, 2, 3)", "error: bad argument #2 to `tinsert' (number expected, got no value)"},
        {"local t = {'a', 'b', 'c'} print(tremove(t, 9), getn(t), tremove({}))", "nil\t3\tnil\n"},
        {"print(getn({n = '4'}), getn({1, 2; [4] = 4}))", "4\t4\n"},
        {"print(next({}, 'k'))", "error: invalid key for `next'"},
        {"print(call(function(a, b, c) return b end, {1, nil, 3; n = 3}))", "nil\n"},
        // sort
        {"local t = {1, 2, 3, 4, 5} sort(t, function() end) print(t[1], t[5])", "5\t1\n"},
        {"local t = {2, 1; n = 5} sort(t) print(t[1], t[2], t[3], t[4], t[5])", "nil\tnil\tnil\t1\t2\n"},
        {"local t = {3, 'b', 1, 'a'} sort(t) print(t[1], t[2], t[3], t[4])", "a\t1\tb\t3\n"},
        {"T = {3, 1} print(dostring('sort(T, function() error(\"no\") end)')) print(T[1])",
         "nil\trun-time error\n3\n"},
        {"sort('x')", "error: bad argument #1 to `sort' (table expected, got string)"},
        // math
        {"print(max(0/0, 1) ~= max(0/0, 1), max(1, 0/0), mod(7, 0) ~= mod(7, 0))", "1\t1\t1\n"},
        {"print(max())", "error: bad argument #1 to `max' (number expected, got no value)"},
        {"print(max(1, 'x'))", "error: bad argument #2 to `max' (number expected, got string)"},
        {"print(mod(7))", "error: bad argument #2 to `mod' (number expected, got no value)"},
        // sin, cos, exp and log are the program's own (fdlibm): exp(1) ends in ...455 everywhere
        {"print(format('%g %g %g %g %g', exp(1), log(2), sin(PI / 2), cos(0), sin(1000)))",
         "2.7182818284590455 0.6931471805599453 1 1 0.8268795405320025\n"},
        {"print(log(0), exp(0), exp(-1000), exp(1000), log(-1) ~= log(-1))", "-inf\t1\t0\tinf\t1\n"},
        {"print(sqrt(-1) ~= sqrt(-1), log(-1) ~= log(-1), abs(-0))", "1\t1\t0\n"},
        // random
        {"print(random(1), random(0), random(-3), random(5, 5))", "1\t0\t-3\t5\n"},
        {"print(random('x'))", "error: bad argument #1 to `random' (number expected, got string)"},
        {"randomseed()", "error: bad argument #1 to `randomseed' (number expected, got no value)"},
        {"print(collectgarbage(1, 2))", "\n"},
        // date
        {"print(date('%H'), date('%d', 1.9), date('%S', 59.999))", "00\t01\t59\n"},
        // the table walk and next go on past entries cleared during the walk
        {"local t = {a = 1, b = 2, c = 3} local n = 0 for k, v in t do t[k] = nil n = n + 1 end print(n, "
         "next(t))",
         "3\tnil\n"},
        {"local t = {1, 2, 3} local k, v = next(t) while k do t[k] = nil k, v = next(t, k) end "
         "print(next(t))",
         "nil\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(run(c.src), c.want);
    }
}

TEST(Lib40, BudgetsAndHostileSizes) {
    EXPECT_EQ(run("local s = strrep('ab', 1e15)", 1000), "error: memory budget of 1000 bytes exhausted");
    EXPECT_EQ(run("local s = strrep('ab', 1e15)"), "error: string of 2000000000000000 bytes is too large");
    EXPECT_EQ(run("local s = format('%999999999d', 1)"),
              "error: invalid format (width or precision 999999999 too large)");
    EXPECT_EQ(run("local s = format('%100d', 1)", 50), "error: memory budget of 50 bytes exhausted");
    EXPECT_EQ(run("print(strfind(strrep('a', 300), strrep('a?', 300)))"), "error: pattern too complex");
    EXPECT_EQ(run("print(strfind(strrep('a', 300), strrep('a', 300)))"), "1\t300\n");
}

TEST(Lib40, DateReadsTheFixedTime) {
    {
        testsupport::ScopedEnv env("HALVENDOR_LUA_FIXED_TIME", " 86400 ");
        EXPECT_EQ(run("print(date('%d'))"), "02\n");
    }
    {
        testsupport::ScopedEnv env("HALVENDOR_LUA_FIXED_TIME", "soon");
        LuaState st;
        stdlib::open_lua40(st);
        st.script_clock = 3600.0 * 5;
        ASSERT_TRUE(st.exec_source("t", "print(date('%H'))"));
        EXPECT_EQ(st.print_output, "05\n");
    }
}

TEST(Lib40, ErrorMessageHandlerSeesTheText) {
    EXPECT_EQ(
        run("function _ERRORMESSAGE(m) print('seen: ' .. m) end print(dostring('x = = 1', 'c'))"),
        "seen: <expression> expected;\n  last token read: `=' at line 1 in string `c'\nnil\tsyntax error\n");
}

}  // namespace
}  // namespace ks::lua

namespace ks::lua {
namespace {

TEST(Lib40Host, ExitStopsTheScriptNotTheProcess) {
    // Each dialect reaches the game dialect's exit (5.x through the game's globals); no
    // protected call catches it, and the host gets the kind and the code.
    struct Case {
        const char* src;
        int code;
        const char* printed;
    } cases[] = {
        {"print(1) exit(3) print(2)", 3, "1\n"},
        {"exit()", 0, ""},
        {"exit(-7.9)", -7, ""},
        {"exit(1e12)", 2147483647, ""},
        {"print(dostring('exit(4)'))", 4, ""},
        {"--!lua55\nprint(pcall(exit, 5)) print('after')", 5, ""},
        {"--!lua55\nprint(xpcall(function() exit(8) end, print))", 8, ""},
        {"--!lua50\nprint(pcall(function() exit(6) end))", 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        LuaState st;
        stdlib::open_lua40(st);
        auto r = st.exec_source("t", c.src);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ScriptErrorKind::Exit);
        EXPECT_EQ(r.error().exit_code(), c.code);
        EXPECT_EQ(st.print_output, c.printed);
        EXPECT_TRUE(st.call_stack.empty());
        EXPECT_EQ(st.call_depth, 0u);
    }
}

TEST(Lib40Host, GetenvAndDateReadTheHostsSwitches) {
    testsupport::ScopedEnv raw("KS_LUA_TEST_SWITCH", "from the environment");
    LuaState st;
    stdlib::open_lua40(st);
    st.env_lookup = [](std::string_view name) -> std::optional<std::string> {
        if (name == "KS_LUA_TEST_SWITCH") return "from the host";
        if (name == "HALVENDOR_LUA_FIXED_TIME") return "86400";
        return std::nullopt;
    };
    ASSERT_TRUE(st.exec_source("t", "print(getenv('KS_LUA_TEST_SWITCH'), getenv('HOME'), date('%d'))"));
    ASSERT_TRUE(st.exec_source("t", "--!lua50\nprint(os.getenv('KS_LUA_TEST_SWITCH'))"));
    EXPECT_EQ(st.print_output, "from the host\tnil\t02\nfrom the host\n");
    // Without a lookup the process environment answers.
    EXPECT_EQ(run("print(getenv('KS_LUA_TEST_SWITCH'))"), "from the environment\n");
}

}  // namespace
}  // namespace ks::lua
