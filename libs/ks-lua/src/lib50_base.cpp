// The 5.0 environment and its base functions: argument reading, the environment table and its
// order, the chunk loader, and the base, metatable, iteration and conversion functions.
//
// The environment lives in the registry under "lua50.G" and is entered there before it is
// filled. Many of its entries are the game dialect's own function objects, taken from the
// state's globals when it is made.
#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "ks/lua/ast5.hpp"
#include "ks/lua/chunk50.hpp"
#include "ks/lua/exec50.hpp"
#include "ks/lua/numtext.hpp"
#include "lib50.hpp"

namespace ks::lua {

LuaResult<Value> LuaState::load_lua50(std::string_view chunk_name, std::string_view bytes) {
    return stdlib50::load_lua50(*this, chunk_name, bytes);
}

}  // namespace ks::lua

namespace ks::lua::stdlib50 {

namespace {

Value arg(Args a, std::size_t i) {
    return i < a.size() ? a[i] : Value();
}
std::string_view arg_type(Args a, std::size_t i) {
    return i < a.size() ? a[i].type_name() : std::string_view("no value");
}
ScriptError fail_text(std::string text) {
    return ScriptError::runtime(std::move(text));
}

// A whole text that is one number, with only white space around it.
std::optional<double> numeric_text(std::string_view s) {
    return num::parse_number_text(s);
}

std::optional<double> number_of(const Value& v) {
    switch (v.tag()) {
        case Tag::Float:
            return v.as_float();
        case Tag::Integer:
            return static_cast<double>(*v.to_integer());
        case Tag::String:
            return numeric_text(v.as_string()->view());
        default:
            return std::nullopt;
    }
}

LuaResult<void> charged_set(LuaState& state, Table& t, Value key, Value value) {
    auto added = t.raw_set(std::move(key), std::move(value));
    if (!added) return fail(std::move(added.error()));
    if (*added) return state.charge_memory(48);
    return {};
}

}  // namespace

LuaResult<double> number_arg(Args a, std::size_t i, std::string_view fname) {
    if (i < a.size()) {
        if (auto n = number_of(a[i])) return *n;
    }
    return fail(fail_text(
        fmt::format("bad argument #{} to '{}' (number expected, got {})", i + 1, fname, arg_type(a, i))));
}

std::string arg_text(const Value& v) {
    if (v.tag() != Tag::String && !v.is_number()) return {};
    auto t = v.to_text();
    if (!t) return {};
    return utf8_lossy((*t)->view());
}

ScriptError table_error(Args a, std::size_t i, std::string_view fname) {
    return fail_text(
        fmt::format("bad argument #{} to '{}' (table expected, got {})", i + 1, fname, arg_type(a, i)));
}

Rc<Table> registry_table(const Rc<Table>& registry, std::string_view key) {
    return stdlib55::registry_table(registry, key);
}

void set_field(const Rc<Table>& table, std::string_view key, Value value) {
    (void)table->raw_set(Value::from_bytes(key), std::move(value));
}

LuaResult<Value> load_lua50(LuaState& state, std::string_view chunk_name, std::string_view bytes) {
    if (bc50::has_signature(bytes)) {
        auto proto = bc50::load_chunk(chunk_name, bytes);
        if (!proto) return fail(std::move(proto.error()));
        if ((*proto)->nups != 0)
            return fail(ScriptError::runtime(fmt::format("`{}' is not a main chunk: it captures {} upvalues",
                                                         chunk_name, (*proto)->nups)));
        return bcexec50::make_main_closure(state, std::move(*proto), environment(state));
    }
    auto parsed = parse5::parse_chunk(chunk_name, bytes, Dialect::Lua50);
    if (!parsed) return fail(std::move(parsed.error()));
    return interp55::make_function(state, std::move(*parsed), environment(state), interp55::kDialect50);
}

namespace {

Results next_body(LuaState&, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "next"));
    const Value k = arg(a, 1);
    auto n = a[0].as_table()->next(k.is_nil() ? nullptr : &k);
    switch (n.kind) {
        case Table::Next::Kind::Entry:
            return std::vector<Value>{std::move(n.key), std::move(n.value)};
        case Table::Next::Kind::End:
            return std::vector<Value>{Value()};
        default:
            return fail(fail_text("invalid key to 'next'"));
    }
}

Results ipairs_step(LuaState& state, Args a) {
    double i = 0;
    if (auto n = number_of(arg(a, 1))) i = *n;
    const double k = i + 1;
    auto v = interp55::index(state, arg(a, 0), Value::number(k));
    if (!v) return fail(std::move(v.error()));
    if (v->is_nil()) return std::vector<Value>{Value()};
    return std::vector<Value>{Value::number(k), std::move(*v)};
}

Results assert_body(LuaState&, Args a) {
    if (arg(a, 0).truthy()) return std::vector<Value>(a.begin(), a.end());
    if (a.size() >= 2 && !a[1].is_nil()) return fail(fail_text(arg_text(a[1])));
    return fail(fail_text("assertion failed!"));
}

Results dofile_body(LuaState& state, Args a) {
    const std::string name = arg_text(arg(a, 0));
    if (name.empty()) return fail(fail_text("dofile: filename expected"));
    auto bytes = read_host_file(state.registry(), name);
    if (!bytes) return fail(fail_text("dofile: cannot open " + name));
    auto f = load_lua50(state, fmt::format("file `{}'", name), *bytes);
    if (!f) return fail(std::move(f.error()));
    return interp55::call_value(state, *f, {});
}

Results loadfile_body(LuaState& state, Args a) {
    const std::string name = arg_text(arg(a, 0));
    auto bytes = read_host_file(state.registry(), name);
    if (!bytes) return std::vector<Value>{Value(), Value::from_bytes("cannot open " + name)};
    auto f = load_lua50(state, fmt::format("file `{}'", name), *bytes);
    if (!f) return std::vector<Value>{Value(), Value::from_bytes(f.error().message())};
    return std::vector<Value>{std::move(*f)};
}

// The raw source bytes of a string or number argument.
std::optional<std::string> source_arg(Args a) {
    const Value v = arg(a, 0);
    if (v.tag() != Tag::String && !v.is_number()) return std::nullopt;
    auto t = v.to_text();
    if (!t) return std::nullopt;
    return std::string((*t)->view());
}

Results loadstring_body(LuaState& state, Args a) {
    auto src = source_arg(a);
    if (!src) return fail(fail_text("bad argument #1 to 'loadstring' (string expected)"));
    const std::string name = a.size() >= 2 && !a[1].is_nil() ? arg_text(a[1]) : std::string("string");
    auto f = load_lua50(state, name, *src);
    if (!f) return std::vector<Value>{Value(), Value::from_bytes(f.error().message())};
    return std::vector<Value>{std::move(*f)};
}

Results error_body(LuaState&, Args a) {
    const Value v = arg(a, 0);
    if (v.tag() == Tag::String) return fail(fail_text(utf8_lossy(v.as_string()->view())));
    return fail(fail_text(v.display_text()));
}

Results dostring_body(LuaState& state, Args a) {
    auto src = source_arg(a);
    if (!src) return fail(fail_text("bad argument #1 to 'dostring' (string expected)"));
    auto f = load_lua50(state, "string", *src);
    if (!f) return std::vector<Value>{Value(), Value::from_bytes("syntax error")};
    auto r = interp55::call_value(state, *f, {});
    if (!r) {
        if (r.error().uncatchable()) return fail(std::move(r.error()));
        return std::vector<Value>{Value(), Value::from_bytes("run-time error")};
    }
    return r;
}

Results pcall_body(LuaState& state, Args a) {
    std::vector<Value> args(a.size() > 1 ? a.begin() + 1 : a.end(), a.end());
    auto r = interp55::call_value(state, arg(a, 0), std::move(args));
    if (!r) {
        if (r.error().uncatchable()) return fail(std::move(r.error()));
        return std::vector<Value>{Value::boolean(false), Value::from_bytes(r.error().message())};
    }
    r->insert(r->begin(), Value::boolean(true));
    return r;
}

bool raw_equal(const Value& x, const Value& y) {
    if (x.is_number() && y.is_number()) return *number_of(x) == *number_of(y);
    if (x.tag() != y.tag()) return false;
    switch (x.tag()) {
        case Tag::Nil:
            return true;
        case Tag::Boolean:
            return x.truthy() == y.truthy();
        case Tag::String:
            return x.as_string()->view() == y.as_string()->view();
        default:
            return Value::key_eq(x, y);
    }
}

Results getn_body(LuaState&, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "getn"));
    return std::vector<Value>{Value::number(static_cast<double>(a[0].as_table()->getn()))};
}

Results tonumber_body(LuaState&, Args a) {
    std::optional<double> base;
    if (a.size() >= 2) {
        if (auto f = number_of(a[1]); f && !std::isnan(*f) && *f != 10 && *f >= 2 && *f <= 36) base = f;
    }
    const Value v = arg(a, 0);
    if (!base) return std::vector<Value>{number_of(v) ? Value::number(*number_of(v)) : Value()};
    if (v.tag() != Tag::String || v.as_string()->view().empty()) return std::vector<Value>{Value()};
    double value = 0;
    for (unsigned char c : v.as_string()->view()) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            return std::vector<Value>{Value()};
        if (d >= *base) return std::vector<Value>{Value()};
        value = value * *base + d;
    }
    return std::vector<Value>{Value::number(value)};
}

Results getmetatable_body(LuaState& state, Args a) {
    const Value v = arg(a, 0);
    Rc<Table> mt;
    if (v.tag() == Tag::Table) {
        mt = v.as_table()->metatable();
    } else if (v.tag() == Tag::String) {
        mt = Table::new_ref();
        Rc<Table> s = registry_table(state.registry(), "lua50.string");
        if (!s) {
            environment(state);
            s = registry_table(state.registry(), "lua50.string");
        }
        if (!s) s = Table::new_ref();
        set_field(mt, "__index", Value::table(std::move(s)));
    }
    if (!mt) return std::vector<Value>{Value()};
    Value protect = mt->raw_get(Value::from_bytes("__metatable"));
    if (!protect.is_nil()) return std::vector<Value>{std::move(protect)};
    return std::vector<Value>{Value::table(std::move(mt))};
}

Results setmetatable_body(LuaState&, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "setmetatable"));
    const Value mt = arg(a, 1);
    if (!mt.is_nil() && mt.tag() != Tag::Table)
        return fail(fail_text("bad argument #2 to 'setmetatable' (nil or table expected)"));
    Table* t = a[0].as_table();
    if (const Rc<Table>& old = t->metatable()) {
        if (!old->raw_get(Value::from_bytes("__metatable")).is_nil())
            return fail(fail_text("cannot change a protected metatable"));
    }
    t->set_metatable(mt.is_nil() ? Rc<Table>() : mt.table_ref());
    return std::vector<Value>{a[0]};
}

Results unpack_body(LuaState& state, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "unpack"));
    const std::int64_t n = a[0].as_table()->getn();
    if (n > 999999) return fail(fail_text("too many results to unpack"));
    std::vector<Value> out;
    for (std::int64_t k = 1; k <= n; ++k) {
        auto v = interp55::index(state, a[0], Value::number(static_cast<double>(k)));
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
    }
    return out;
}

std::int64_t clamp_index(double f) {
    if (std::isnan(f)) return 0;
    if (f >= 9223372036854775808.0) return INT64_MAX;
    if (f < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(std::floor(f));
}

Results concat_body(LuaState& state, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "concat"));
    const Table& t = *a[0].as_table();
    std::string sep;
    if (const Value s = arg(a, 1); s.tag() == Tag::String || s.is_number())
        sep = std::string((*s.to_text())->view());
    std::int64_t first = 1;
    if (!arg(a, 2).is_nil()) first = clamp_index(number_of(a[2]).value_or(1.0));
    std::int64_t last = t.getn();
    if (!arg(a, 3).is_nil()) last = clamp_index(number_of(a[3]).value_or(0.0));
    std::string out;
    for (std::int64_t k = first; k <= last; ++k) {
        const Value v = t.raw_get(Value::number(static_cast<double>(k)));
        if (v.is_number()) {
            // Integer values (keys from pairs and next, host numbers) are numbers in 5.0 too.
            out += num::format_float(*number_of(v), 14);
        } else if (v.tag() == Tag::String) {
            out += v.as_string()->view();
        } else {
            return fail(fail_text(
                fmt::format("invalid value (at index {}) in table for 'concat' ({})", k, v.type_name())));
        }
        if (k < last) out += sep;
        if (k == INT64_MAX) break;
    }
    if (auto c = state.charge_memory(out.size()); !c) return fail(std::move(c.error()));
    return std::vector<Value>{Value::from_bytes(out)};
}

struct GfindState {
    Value subject;
    Value pattern;
    std::uint64_t position = 1;
};

Results gfind_step(LuaState& state, GfindState& g) {
    std::string text;
    if (g.subject.tag() == Tag::String || g.subject.is_number())
        text = std::string((*g.subject.to_text())->view());
    const std::uint64_t len = text.size();
    if (g.position > len + 1) return std::vector<Value>{Value()};
    Value strfind = state.globals()->raw_get(Value::from_bytes("strfind"));
    auto r = interp55::call_value(state, strfind,
                                  {g.subject, g.pattern, Value::number(static_cast<double>(g.position))});
    if (!r) return r;
    std::optional<std::int64_t> s, e;
    if (r->size() >= 2) {
        s = (*r)[0].to_integer();
        e = (*r)[1].to_integer();
    }
    if (!s || !e) {
        g.position = len + 2;
        return std::vector<Value>{Value()};
    }
    const std::int64_t next = std::max(std::max(*s, *e), std::int64_t{0}) + 1;
    g.position = static_cast<std::uint64_t>(std::max<std::int64_t>(next, 1));
    if (r->size() >= 3) return std::vector<Value>(r->begin() + 2, r->end());
    const std::int64_t from = std::max<std::int64_t>(*s, 1);
    const std::int64_t to =
        std::min<std::int64_t>(std::max<std::int64_t>(*e, 0), static_cast<std::int64_t>(len));
    if (from > to) return std::vector<Value>{Value::from_bytes("")};
    return std::vector<Value>{Value::from_bytes(std::string_view(text).substr(from - 1, to - from + 1))};
}

Value no_op() {
    return fn([](LuaState&, Args) -> Results { return std::vector<Value>{}; });
}

}  // namespace

void open_base(LuaState& state, const Rc<Table>& env) {
    set_field(env, "assert", fn(assert_body));
    set_field(env, "collectgarbage", no_op());
    set_field(env, "gcinfo", fn([](LuaState&, Args) -> Results {
                  return std::vector<Value>{Value::number(0), Value::number(0)};
              }));
    set_field(env, "dofile", fn(dofile_body));
    set_field(env, "loadfile", fn(loadfile_body));
    set_field(env, "loadstring", fn(loadstring_body));
    set_field(env, "error", fn(error_body));
    set_field(env, "dostring", fn(dostring_body));
    set_field(env, "getfenv",
              fn([](LuaState& s, Args) -> Results { return std::vector<Value>{Value::table(s.globals())}; }));
    set_field(env, "setfenv", fn([](LuaState& s, Args a) -> Results {
                  if (a.size() >= 2 && a[1].tag() == Tag::Table && a[1].as_table() == s.globals().get())
                      return std::vector<Value>{a[0]};
                  return fail(fail_text("setfenv: only the global environment exists in this host"));
              }));
    set_field(env, "getmetatable", fn(getmetatable_body));
    set_field(env, "setmetatable", fn(setmetatable_body));
    set_field(env, "next", fn(next_body));
    set_field(env, "pairs", fn([](LuaState&, Args a) -> Results {
                  if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "pairs"));
                  return std::vector<Value>{fn(next_body), a[0], Value()};
              }));
    set_field(env, "ipairs", fn([](LuaState&, Args a) -> Results {
                  if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "ipairs"));
                  return std::vector<Value>{fn(ipairs_step), a[0], Value::number(0)};
              }));
    set_field(env, "pcall", fn(pcall_body));
    set_field(env, "print",
              fn([](LuaState& st, Args a) { return stdlib55::print_values(st, a, interp55::kDialect50); }));
    set_field(env, "rawequal", fn([](LuaState&, Args a) -> Results {
                  return std::vector<Value>{Value::boolean(raw_equal(arg(a, 0), arg(a, 1)))};
              }));
    set_field(env, "rawget", fn([](LuaState&, Args a) -> Results {
                  if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "rawget"));
                  return std::vector<Value>{a[0].as_table()->raw_get(arg(a, 1))};
              }));
    set_field(env, "rawset", fn([](LuaState& s, Args a) -> Results {
                  if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "rawset"));
                  if (auto r = charged_set(s, *a[0].as_table(), arg(a, 1), arg(a, 2)); !r)
                      return fail(std::move(r.error()));
                  return std::vector<Value>{a[0]};
              }));
    set_field(env, "tonumber", fn(tonumber_body));
    set_field(env, "tostring", fn([](LuaState& s, Args a) -> Results {
                  auto t = interp55::tostring(s, arg(a, 0), interp55::kDialect50);
                  if (!t) return fail(std::move(t.error()));
                  return std::vector<Value>{Value::string(std::move(*t))};
              }));
    set_field(env, "type", fn([](LuaState&, Args a) -> Results {
                  if (a.empty()) return fail(fail_text("bad argument #1 to 'type' (value expected)"));
                  return std::vector<Value>{Value::from_bytes(a[0].type_name())};
              }));
    set_field(env, "unpack", fn(unpack_body));
    set_field(env, "getn", fn(getn_body));
    set_field(env, "_VERSION", Value::from_bytes("Lua 5.0"));
    set_field(env, "_G", Value::table(state.globals()));
}

void open_string(LuaState& state, const Rc<Table>& string) {
    static constexpr std::pair<std::string_view, std::string_view> kCopies[] = {
        {"len", "strlen"}, {"sub", "strsub"},   {"lower", "strlower"}, {"upper", "strupper"},
        {"rep", "strrep"}, {"byte", "strbyte"}, {"char", "strchar"},   {"find", "strfind"},
        {"gsub", "gsub"},  {"format", "format"}};
    for (const auto& [name50, name40] : kCopies) {
        Value f = state.globals()->raw_get(Value::from_bytes(name40));
        if (!f.is_nil()) set_field(string, name50, std::move(f));
    }
    set_field(
        string, "gfind", fn([](LuaState&, Args a) -> Results {
            auto g = std::make_shared<GfindState>(GfindState{arg(a, 0), arg(a, 1), 1});
            return std::vector<Value>{fn([g](LuaState& s, Args) -> Results { return gfind_step(s, *g); })};
        }));
    set_field(string, "dump", fn([](LuaState&, Args) -> Results {
                  return fail(fail_text("string.dump: this host cannot emit bytecode"));
              }));
}

void open_table(const Rc<Table>& table, const Rc<Table>& globals) {
    set_field(table, "getn", fn(getn_body));
    set_field(table, "setn", fn([](LuaState& s, Args a) -> Results {
                  if (a.empty() || a[0].tag() != Tag::Table) return fail(table_error(a, 0, "setn"));
                  auto n = number_arg(a, 1, "setn");
                  if (!n) return fail(std::move(n.error()));
                  if (auto r = charged_set(s, *a[0].as_table(), Value::from_bytes("n"), Value::number(*n));
                      !r)
                      return fail(std::move(r.error()));
                  return std::vector<Value>{};
              }));
    static constexpr std::pair<std::string_view, std::string_view> kCopies[] = {{"insert", "tinsert"},
                                                                                {"remove", "tremove"},
                                                                                {"sort", "sort"},
                                                                                {"foreach", "foreach"},
                                                                                {"foreachi", "foreachi"}};
    for (const auto& [name50, name40] : kCopies) {
        Value f = globals->raw_get(Value::from_bytes(name40));
        if (!f.is_nil()) set_field(table, name50, std::move(f));
    }
    set_field(table, "concat", fn(concat_body));
}

Rc<Table> environment(LuaState& state) {
    if (Rc<Table> env = registry_table(state.registry(), "lua50.G")) return env;
    Rc<Table> env = Table::new_ref();
    // Entered before it is filled, so a request made while filling finds the same table.
    set_field(state.registry(), "lua50.G", Value::table(env));
    open_base(state, env);

    Rc<Table> string = Table::new_ref();
    open_string(state, string);
    set_field(state.registry(), "lua50.string", Value::table(string));
    set_field(env, "string", Value::table(string));

    Rc<Table> table = Table::new_ref();
    open_table(table, state.globals());
    set_field(env, "table", Value::table(table));

    Rc<Table> math = Table::new_ref();
    open_math(state.globals(), math);
    set_field(env, "math", Value::table(math));

    Rc<Table> os = Table::new_ref();
    open_os(state.globals(), os);
    set_field(env, "os", Value::table(os));

    Rc<Table> io = Table::new_ref();
    open_io(state, io);
    set_field(env, "io", Value::table(io));
    return env;
}

}  // namespace ks::lua::stdlib50
