// The Lua 5.0 dialect: source run in 5.0 mode against the 5.0 environment, its base, metatable,
// iteration, io, os and math functions, with their exact texts.
#include <gtest/gtest.h>

#include <string>

#include "lua55_run.hpp"

namespace ks::lua {
namespace {

std::string run50(std::string_view body) {
    return test55::run_script("t", "--!lua50\n" + std::string(body));
}

struct Case {
    std::string_view src;
    std::string_view out;
};

void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(run50(c.src), c.out);
    }
}

TEST(Lua50Source, FloatsOnlyFourteenDigitsAndArgTables) {
    check({
        {"print(1/3, 2^53, 10/2, math.mod(7, 3))", "0.33333333333333\t9.007199254741e+15\t5\t1\n"},
        {"return 7 % 3", "error: t:2: '<eof>' expected near '%'\n"},
        {"print(type(3), 3 == 3.0, math.floor(3.7))", "number\ttrue\t3\n"},
        {"local function f(...) return arg.n, arg[2] end print(f('a', 'b', 'c'))", "3\tb\n"},
        {"local function f(...) return table.getn(arg) end print(f())", "0\n"},
        {"print(_VERSION, math.tan, math.huge, math.pi)", "Lua 5.0\tnil\tinf\t3.1415926535898\n"},
        {"print(string.len == strlen, io.stdout == io.stderr, getn == table.getn)", "true\ttrue\tfalse\n"},
        {"print(getfenv() == _G, getfenv(print) == _G)", "true\ttrue\n"},
    });
}

TEST(Lua50Environment, OrderSharingAndGlobals) {
    // The environment's entries come in a fixed order.
    check({{"local k = next(getmetatable('').__index) print(k)", "len\n"}});
    LuaState st;
    stdlib::open_lua40(st);
    EXPECT_EQ(test55::run_in(st, "a", "--!lua50\nstring.len = function() return 7 end _G.x = 5"), "");
    EXPECT_EQ(test55::run_in(st, "b", "--!lua50\nprint(string.len('ab'), x)"), "7\t5\n");
    st.print_output.clear();
    EXPECT_EQ(test55::run_in(st, "c", "print(x)"), "5\n");
}

std::string keys_of(const Value& table) {
    std::string out;
    for (const auto& e : table.as_table()->pairs()) out += e.key.display_text() + " ";
    return out;
}

TEST(Lua50Environment, ContentsInOrder) {
    LuaState st;
    stdlib::open_lua40(st);
    ASSERT_TRUE(st.exec_source("t", "--!lua50\nreturn 1"));
    const Value env = st.registry()->raw_get(Value::from_bytes("lua50.G"));
    ASSERT_EQ(env.tag(), Tag::Table);
    EXPECT_EQ(keys_of(env),
              "assert collectgarbage gcinfo dofile loadfile loadstring error dostring getfenv setfenv "
              "getmetatable setmetatable next pairs ipairs pcall print rawequal rawget rawset tonumber "
              "tostring type unpack getn _VERSION _G string table math os io ");
    auto field = [&](std::string_view name) { return env.as_table()->raw_get(Value::from_bytes(name)); };
    EXPECT_EQ(keys_of(field("string")), "len sub lower upper rep byte char find gsub format gfind dump ");
    EXPECT_EQ(keys_of(field("table")), "getn setn insert remove sort foreach foreachi concat ");
    EXPECT_EQ(keys_of(field("math")),
              "pi huge abs ceil cos exp floor log max min mod random randomseed sin sqrt acos asin atan "
              "log10 rad deg atan2 pow frexp ldexp ");
    EXPECT_EQ(keys_of(field("os")),
              "clock date difftime getenv time execute exit remove rename setlocale tmpname ");
    EXPECT_EQ(keys_of(field("io")),
              "write read flush stdout stderr type close open lines tmpfile input output ");
    const Value stream = field("io").as_table()->raw_get(Value::from_bytes("stdout"));
    EXPECT_EQ(keys_of(stream), "__lua50_io_file write flush close read lines ");
}

TEST(Lua50Environment, MissingCopiesAndAStaleRegistryEntry) {
    LuaState st;
    stdlib::open_lua40(st);
    st.set_global("strlen", Value());
    (void)st.registry()->raw_set(Value::from_bytes("lua50.G"), Value::number(3));
    EXPECT_EQ(test55::run_in(st, "t", "--!lua50\nprint(string.len, string.sub ~= nil, _VERSION)"),
              "nil\ttrue\tLua 5.0\n");
}

}  // namespace
}  // namespace ks::lua
