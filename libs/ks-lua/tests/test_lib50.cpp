// The Lua 5.0 dialect: source run in 5.0 mode against the 5.0 environment, its base, metatable,
// iteration, io, os and math functions, with their exact texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "ks/lua/stdlib50.hpp"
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

TEST(Lua50Base, AssertErrorPcallAndLoaders) {
    check({
        {"print(assert(1, 'x'))", "1\tx\n"},
        {"print(pcall(assert, nil))", "false\tassertion failed!\n"},
        {"print(pcall(assert, false, 42))", "false\t42\n"},
        {"print(pcall(assert, false, false))", "false\t\n"},
        {"print(pcall(assert, false, {}))", "false\t\n"},
        {"print(pcall(error))", "false\tnil\n"},
        {"print(pcall(error, {}))", "false\ttable\n"},
        {"print(pcall(error, 'm', 2))", "false\tm\n"},
        {"print(pcall(dofile))", "false\tdofile: filename expected\n"},
        {"print(pcall(dofile, ''))", "false\tdofile: filename expected\n"},
        {"print(pcall(dofile, 'a.lua'))", "false\tdofile: cannot open a.lua\n"},
        {"print(loadfile('a.lua'))", "nil\tcannot open a.lua\n"},
        {"print(dostring('x ='))", "nil\tsyntax error\n"},
        {"print(dostring('error(1)'))", "nil\trun-time error\n"},
        {"print(dostring('return 1, 2'))", "1\t2\n"},
        {"print((loadstring(42)))", "nil\n"},
        {"print(pcall(loadstring, {}))", "false\tbad argument #1 to 'loadstring' (string expected)\n"},
        {"print(pcall(dostring))", "false\tbad argument #1 to 'dostring' (string expected)\n"},
        {"local f = loadstring('return 1 + 2') print(f(), loadstring('return ...'))",
         "3\tnil\tstring:1: <name> or '(' expected near '...'\n"},
        {"print(gcinfo())", "0\t0\n"},
        {"local f = function() end print(setfenv(f, _G) == f)", "true\n"},
        {"print(pcall(setfenv, print, {}))",
         "false\tsetfenv: only the global environment exists in this host\n"},
        {"print(pcall(string.dump, print))", "false\tstring.dump: this host cannot emit bytecode\n"},
    });
}

TEST(Lua50Base, RawAccessTypesAndLengths) {
    check({
        {"print(rawequal(1, 1.0), rawequal('a', 'a'), rawequal({}, {}), rawequal(0/0, 0/0))",
         "true\ttrue\tfalse\tfalse\n"},
        {"local t = {} print(select == nil, rawget(rawset(t, 'k', 2), 'k'))", "true\t2\n"},
        {"print(pcall(rawget, 1))", "false\tbad argument #1 to 'rawget' (table expected, got number)\n"},
        {"print(pcall(type))", "false\tbad argument #1 to 'type' (value expected)\n"},
        {"print(type(nil), type(2), type(2.5))", "nil\tnumber\tnumber\n"},
        {"local f, t, z = ipairs({}) print(type(z), z, select)", "number\t0\tnil\n"},
        {"local f, t, z = pairs({}) print(z)", "nil\n"},
        {"print(pcall(pairs, 5))", "false\tbad argument #1 to 'pairs' (table expected, got number)\n"},
        {"print(pcall(pairs))", "false\tbad argument #1 to 'pairs' (table expected, got no value)\n"},
        {"print(type(table.getn({n = 2})), table.getn({n = 2}))", "number\t2\n"},
        {"local t = {} table.setn(t, 3) print(table.getn(t))", "3\n"},
        {"print(pcall(table.setn, {}))",
         "false\tbad argument #2 to 'setn' (number expected, got no value)\n"},
        {"print(pcall(table.getn, 1))", "false\tbad argument #1 to 'getn' (table expected, got number)\n"},
    });
}

TEST(Lua50Base, NewKeysChargeMemoryThatPcallDoesNotCatch) {
    LuaState st;
    stdlib::open_lua40(st);
    const Rc<Table> env = stdlib50::environment(st);
    auto lib = [&](std::string_view path) {
        Value v = Value::table(env);
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto dot = rest.find('.');
            v = v.as_table()->raw_get(Value::from_bytes(rest.substr(0, dot)));
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        }
        return v;
    };
    struct Case {
        std::string_view fn;
        Value key;
        Value value;
    } cases[] = {{"rawset", Value::from_bytes("new"), Value::number(1)},
                 {"table.setn", Value::number(1), Value()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn);
        Rc<Table> t = Table::new_ref();
        (void)t->raw_set(Value::from_bytes("old"), Value::number(1));
        st.memory_budget = st.memory_used;
        const Value rawset = lib("rawset");
        EXPECT_TRUE(st.call_function(rawset, {Value::table(t), Value::from_bytes("old"), Value::number(2)}));
        std::vector<Value> args = {Value::table(t), c.key};
        if (c.fn == "rawset") args.push_back(c.value);
        auto r = st.call_function(lib("pcall"), [&] {
            std::vector<Value> a = {lib(c.fn)};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
        EXPECT_EQ(r.error().message(), fmt::format("memory budget of {} bytes exhausted", st.memory_budget));
        // The entry stays although the charge failed.
        EXPECT_EQ(t->pairs().size(), 2u);
    }
}

TEST(Lua50Conversions, TonumberMetatablesNextUnpackConcatGfind) {
    check({
        {"print(tonumber('10'), tonumber('  0x10  '), tonumber('1e2 x'), tonumber(''), tonumber(' '))",
         "10\t16\tnil\tnil\tnil\n"},
        {"print(tonumber(nil), tonumber())", "nil\tnil\n"},
        {"print(tonumber('ff', 16), tonumber('FF', 16), tonumber(' ff', 16), tonumber('-ff', 16))",
         "255\t255\tnil\tnil\n"},
        {"print(tonumber('', 16), tonumber(255, 16), tonumber('z', 36), tonumber('12', 99))",
         "nil\tnil\t35\t12\n"},
        {"print(tonumber('0x10', 10), tonumber('8', 8), tonumber('11', '2'))", "16\tnil\t3\n"},
        {"print(getmetatable('a').__index == string, getmetatable('a') ~= getmetatable('b'))",
         "true\ttrue\n"},
        {"local t = setmetatable({}, {__metatable = 'locked'}) print(getmetatable(t), pcall(setmetatable, "
         "t))",
         "locked\tfalse\tcannot change a protected metatable\n"},
        {"local t = setmetatable({}, {__metatable = 'locked'}) print(pcall(setmetatable, t, 5))",
         "false\tbad argument #2 to 'setmetatable' (nil or table expected)\n"},
        {"local t = setmetatable({}, {}) print(setmetatable(t) == t, getmetatable(t))", "true\tnil\n"},
        {"print(pcall(setmetatable, 1, {}))",
         "false\tbad argument #1 to 'setmetatable' (table expected, got number)\n"},
        {"print(next({}))", "nil\n"},
        {"print(pcall(next, {}, 'x'))", "false\tinvalid key to 'next'\n"},
        {"for i, v in ipairs({'a', 'b', nil, 'd'}) do print(i, v, math.floor(i) == i) end",
         "1\ta\ttrue\n2\tb\ttrue\n"},
        {"print(1, 'a', nil) print()", "1\ta\tnil\n\n"},
        {"print(unpack({1, 2, n = 3}))", "1\t2\tnil\n"},
        {"print(pcall(unpack, {n = 1000000}))", "false\ttoo many results to unpack\n"},
        {"print(pcall(unpack))", "false\tbad argument #1 to 'unpack' (table expected, got no value)\n"},
        {"print(table.concat({1, 'b', 2.5}, ', '), table.concat({'a', 'b', 'c'}, 1, 2, 3))",
         "1, b, 2.5\tb1c\n"},
        {"print(table.concat({1/3}), table.concat({}, 'x'), table.concat({'a'}, {}))",
         "0.33333333333333\t\ta\n"},
        // keys from pairs are integers, and integers are numbers to 5.0 code
        {"local keys, n = {}, 0 for k in pairs({'a', 'b', 'c'}) do n = n + 1 keys[n] = k end "
         "print(table.concat(keys, ','))",
         "1,2,3\n"},
        {"print(pcall(table.concat, {'a', true}))",
         "false\tinvalid value (at index 2) in table for 'concat' (boolean)\n"},
        {"print(pcall(table.concat, 'a'))",
         "false\tbad argument #1 to 'concat' (table expected, got string)\n"},
        {"for w in string.gfind('one two', '%a+') do print(w) end", "one\ntwo\n"},
        {"for k, v in string.gfind('a=1, b=2', '(%w+)=(%w+)') do print(k, v) end", "a\t1\nb\t2\n"},
        {"local n = 0 for w in string.gfind('abc', 'x*') do n = n + 1 end print(n)", "4\n"},
    });
}

TEST(Lua50Io, RefusalsAndTheOutputBuffer) {
    check({
        {"print(pcall(io.open, 'x'))", "false\tio.open: file access is disabled by the host\n"},
        {"print(pcall(io.open, 'x', 'w'))", "false\tio.open: file access is disabled by the host\n"},
        {"print(pcall(io.lines, 'x'))", "false\tio.lines: file access is disabled by the host\n"},
        {"print(io.tmpfile())", "nil\tio.tmpfile is not available in this host\n"},
        {"print(io.write(1, ' ', 2.5, '\\n') == io.stdout)", "1 2.5\ntrue\n"},
        {"io.write(1/3) print(pcall(io.write, true))",
         "0.33333333333333false\tbad argument to 'write' (string expected)\n"},
        {"print(pcall(io.write, 'a', nil))", "afalse\tbad argument to 'write' (string expected)\n"},
        {"io.write({}, 'a') print(pcall(io.write, 'b', {}))",
         "abfalse\tbad argument to 'write' (string expected)\n"},
        {"print(io.stdout:write('x') == io.stdout) io.stderr:write('y')", "xtrue\ny"},
        {"print(io.type(io.stdout)) io.close(io.stdout) print(io.type(io.stdout)) io.write('z')",
         "file\nclosed file\nz"},
        {"print(io.type({}), io.type({__lua50_io_file = false}), io.close(5), io.close())",
         "nil\tfile\tnil\tnil\n"},
        {"print(io.read(), io.stdout:read()) for l in io.stdout:lines() do print(l) end", "nil\tnil\n"},
    });
}

class Files final : public stdlib50::HostFileReader {
  public:
    std::optional<std::string> read(std::string_view name) const override {
        if (name == "f.txt") return std::string("a\r\nb");
        if (name == "m.lua") return std::string("return 1 + 1");
        return std::nullopt;
    }
};

TEST(Lua50Io, ReadingThroughAPermissiveHost) {
    struct HostCase {
        std::string_view src;
        std::string_view out;
    } cases[] = {
        {"local f = io.open('f.txt') print(f:read() == 'a\\r', f:read(), f:read(), f:read('*a'), f:read(0), "
         "f:read(1))",
         "true\tb\tnil\t\t\tnil\n"},
        {"local f = io.open('f.txt', 'rb') print(f:read('*n'), f:read('2.9'), f:read(-1))", "\ta\r\t\n"},
        {"local f = io.open('f.txt') f:close() print(io.type(f), pcall(f.read, f))",
         "closed file\tfalse\tattempt to use a closed file\n"},
        {"local f = io.open('f.txt') io.close(f) print(io.type(f), f:read())", "closed file\ta\r\n"},
        {"print(io.open('f.txt', 'w'))", "nil\tcannot open f.txt (this host is read-only)\n"},
        {"print(io.open('g.txt'))", "nil\tcannot open g.txt\n"},
        {"print(pcall(io.lines, 'g.txt'))", "false\tio.lines: cannot open g.txt\n"},
        {"local f = io.open('f.txt') print(pcall(f.write, f, 'x'))",
         "false\tattempt to write a read-only file\n"},
        {"for l in io.lines('f.txt') do io.write('[', l, ']') end", "[a\r][b]"},
        {"print(dofile('m.lua'))", "2\n"},
        {"print(loadfile('m.lua')())", "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        LuaState st;
        stdlib::open_lua40(st);
        (void)st.registry()->raw_set(Value::from_bytes("lua50.io"), Value::boolean(true));
        (void)st.registry()->raw_set(Value::from_bytes("lua50.file_reader"),
                                     Value::userdata(UserData::make(std::make_unique<Files>(), 0)));
        EXPECT_EQ(test55::run_in(st, "t", "--!lua50\n" + std::string(c.src)), c.out);
    }
}

TEST(Lua50Os, TimeAndRefusals) {
    check({
        {"print(os.clock(), os.clock(), os.time())", "0\t0\t0\n"},
        {"print(os.time{year=2000, month=1, day=1, hour=0} / 86400, os.time{year=2000, month=1, day=1} - "
         "os.time{year=2000, month=1, day=1, hour=0}, os.time{})",
         "10957\t43200\t43200\n"},
        {"print(os.time{year=2000, month=13, day=1, hour=0} == os.time{year=2001, month=1, day=1, hour=0})",
         "true\n"},
        {"print(os.time{year=2000, month=3, day=0, hour=0} / 86400)", "11016\n"},
        {"print(os.time{year='2000 ', month=1, day=1, hour=0} / 86400, os.time{year='x', hour=0.5})",
         "10957\t1800\n"},
        // Absurd fields saturate instead of overflowing the day count.
        {"print(type(os.time{year = -1e300, month = 1e300, day = -1e300}))", "number\n"},
        {"print(pcall(os.time, 5))", "false\tbad argument #1 to 'time' (table expected, got number)\n"},
        {"print(os.difftime(10, 4), pcall(os.difftime, 10))",
         "6\tfalse\tbad argument #2 to 'difftime' (number expected, got no value)\n"},
        {"print(pcall(os.exit, 0))",
         "false\tos.exit is not available: this host gives scripts no access to the machine\n"},
        {"print(pcall(os.execute, 'ls'))",
         "false\tos.execute is not available: this host gives scripts no access to the machine\n"},
        {"print(pcall(os.remove, 'x'))",
         "false\tos.remove is not available: this host gives scripts no access to the machine\n"},
        {"print(pcall(os.rename, 'x', 'y'))",
         "false\tos.rename is not available: this host gives scripts no access to the machine\n"},
        {"print(pcall(os.setlocale))",
         "false\tos.setlocale is not available: this host gives scripts no access to the machine\n"},
        {"print(pcall(os.tmpname))",
         "false\tos.tmpname is not available: this host gives scripts no access to the machine\n"},
    });
    LuaState st;
    stdlib::open_lua40(st);
    st.script_clock = 1000;
    EXPECT_EQ(test55::run_in(st, "t", "--!lua50\nprint(os.time())"), "1000\n");
}

TEST(Lua50Math, Additions) {
    check({
        {"print(math.acos('0.5') == math.acos(0.5), math.acos(' 1 '), math.acos(2))", "true\t0\tnan\n"},
        {"print(pcall(math.acos, '1x'))", "false\tbad argument #1 to 'acos' (number expected, got string)\n"},
        {"print(pcall(math.acos))", "false\tbad argument #1 to 'acos' (number expected, got no value)\n"},
        {"print(pcall(math.acos, nil))", "false\tbad argument #1 to 'acos' (number expected, got nil)\n"},
        {"print(math.log10(0), math.log10(-1), math.log10(100))", "-inf\tnan\t2\n"},
        {"print(math.rad(180) == math.pi, math.deg(math.pi))", "true\t180\n"},
        {"print(math.atan2(1, 0) == math.pi / 2, math.atan2(0, -1) == math.pi, math.asin(1) == math.pi / 2)",
         "true\ttrue\ttrue\n"},
        {"print(pcall(math.atan2, 1))",
         "false\tbad argument #2 to 'atan2' (number expected, got no value)\n"},
        {"print(math.pow(2, 10), math.pow('2', '3'), math.atan(0))", "1024\t8\t0\n"},
        {"print(math.frexp(8)) print(math.frexp(-3)) print(math.frexp(0))", "0.5\t4\n-0.75\t2\n0\t0\n"},
        {"print(math.ldexp(0.5, 4), math.ldexp(1, 2.9), math.ldexp(1, -2.9), math.ldexp(1, 5000), "
         "math.ldexp(1, 0/0))",
         "8\t4\t0.25\tinf\t1\n"},
    });
}

}  // namespace
}  // namespace ks::lua
