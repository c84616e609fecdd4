// The 5.5 base functions (next, pairs, ipairs, select, pcall, xpcall, metatables, raw access,
// type, tostring, tonumber, print) and the argument helpers every 5.5 library shares.
//
// The functions are LibraryClosures, so they see their arguments in 5.5 forms: integers stay
// integers. Protected calls catch every error but the budget kind, which ends the whole run.
#include <algorithm>
#include <cmath>

#include "ks/lua/numtext.hpp"
#include "lib55.hpp"

namespace ks::lua::stdlib55 {

using interp55::float_to_integer;

LuaResult<double> number_arg(Args a, std::size_t i, std::string_view fname) {
    if (i < a.size()) {
        const Value& v = a[i];
        if (v.tag() == Tag::Float) return v.as_float();
        if (v.tag() == Tag::Integer) return static_cast<double>(v.as_integer());
        if (v.tag() == Tag::String) {
            if (auto d = num::parse_number_text(v.as_string()->view())) return *d;
        }
    }
    return fail(type_error(a, i, fname, "number"));
}

LuaResult<std::int64_t> integer_arg(Args a, std::size_t i, std::string_view fname) {
    if (i >= a.size()) return fail(bad_arg(i + 1, fname, "number expected, got no value"));
    if (auto v = a[i].to_integer()) return *v;
    return fail(bad_arg(i + 1, fname, "number has no integer representation"));
}

LuaResult<std::int64_t> opt_integer_arg(Args a, std::size_t i, std::string_view fname, std::int64_t def) {
    if (i >= a.size() || a[i].is_nil()) return def;
    if (auto v = a[i].to_integer()) return *v;
    return fail(bad_arg(i + 1, fname, "number has no integer representation"));
}

LuaResult<std::int64_t> length_of(LuaState& state, const Value& v) {
    auto n = interp55::unary_op(state, UnOp5::Len, v);
    if (!n) return fail(std::move(n.error()));
    if (auto i = n->to_integer()) return *i;
    return fail(ScriptError::runtime("object length is not an integer"));
}

LuaResult<void> charged_set(LuaState& state, Table& t, Value key, Value value) {
    auto added = t.raw_set(std::move(key), std::move(value));
    if (!added) return fail(std::move(added.error()));
    if (*added) return state.charge_memory(48);
    return {};
}

Results next_step(Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(type_error(a, 0, "next", "table"));
    const Value key = arg(a, 1);
    Table::Next n = a[0].as_table()->next(&key);
    switch (n.kind) {
        case Table::Next::Kind::Entry:
            return std::vector<Value>{std::move(n.key), std::move(n.value)};
        case Table::Next::Kind::End:
            return std::vector<Value>{Value()};
        default:
            return fail(ScriptError::runtime("invalid key to 'next'"));
    }
}

namespace {

Results ipairs_step(LuaState& state, Args a) {
    if (a.size() < 2) return fail(bad_arg(2, "ipairs", "number expected, got no value"));
    auto i = a[1].to_integer();
    if (!i) return fail(bad_arg(2, "ipairs", "number has no integer representation"));
    const std::int64_t k = static_cast<std::int64_t>(static_cast<std::uint64_t>(*i) + 1);
    auto v = interp55::index(state, a[0], Value::integer(k));
    if (!v) return fail(std::move(v.error()));
    if (v->is_nil()) return std::vector<Value>{Value()};
    return std::vector<Value>{Value::integer(k), std::move(*v)};
}

Results select_body(LuaState&, Args a) {
    const std::int64_t n = static_cast<std::int64_t>(a.size());
    if (!a.empty() && a[0].tag() == Tag::String && a[0].as_string()->view() == "#")
        return std::vector<Value>{Value::integer(n - 1)};
    auto i = integer_arg(a, 0, "select");
    if (!i) return fail(std::move(i.error()));
    // h: how many values after the index are skipped (computed without overflow).
    std::int64_t h;
    if (*i >= 0) {
        h = *i - 1;
    } else {
        h = *i < -n ? -1 : *i + n - 1;
    }
    if (h < 0) return fail(ScriptError::runtime("bad argument #1 to 'select' (index out of range)"));
    if (h + 1 >= n) return std::vector<Value>{};
    return std::vector<Value>(a.begin() + h + 1, a.end());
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

Results xpcall_body(LuaState& state, Args a) {
    std::vector<Value> args(a.size() > 2 ? a.begin() + 2 : a.end(), a.end());
    auto r = interp55::call_value(state, arg(a, 0), std::move(args));
    if (r) {
        r->insert(r->begin(), Value::boolean(true));
        return r;
    }
    if (r.error().uncatchable()) return fail(std::move(r.error()));
    auto h = interp55::call_value(state, arg(a, 1), {Value::from_bytes(r.error().message())});
    if (!h) return fail(std::move(h.error()));
    h->insert(h->begin(), Value::boolean(false));
    return h;
}

Results setmetatable_body(LuaState&, Args a) {
    if (a.empty() || a[0].tag() != Tag::Table) return fail(type_error(a, 0, "setmetatable", "table"));
    const Value mt = arg(a, 1);
    if (!mt.is_nil() && mt.tag() != Tag::Table)
        return fail(ScriptError::runtime("bad argument #2 to 'setmetatable' (nil or table expected)"));
    Table* t = a[0].as_table();
    if (const Rc<Table>& old = t->metatable()) {
        if (!old->raw_get(Value::from_bytes("__metatable")).is_nil())
            return fail(ScriptError::runtime("cannot change a protected metatable"));
    }
    t->set_metatable(mt.is_nil() ? Rc<Table>() : mt.table_ref());
    return std::vector<Value>{a[0]};
}

Results getmetatable_body(LuaState& state, Args a) {
    const Value v = arg(a, 0);
    Rc<Table> mt;
    if (v.tag() == Tag::Table) {
        mt = v.as_table()->metatable();
    } else if (v.tag() == Tag::String) {
        mt = Table::new_ref();
        (void)mt->raw_set(Value::from_bytes("__index"), Value::table(string_table(state)));
    }
    if (!mt) return std::vector<Value>{Value()};
    Value protect = mt->raw_get(Value::from_bytes("__metatable"));
    if (!protect.is_nil()) return std::vector<Value>{std::move(protect)};
    return std::vector<Value>{Value::table(std::move(mt))};
}

Results rawlen_body(LuaState&, Args a) {
    const Value v = arg(a, 0);
    if (v.tag() == Tag::String)
        return std::vector<Value>{Value::integer(static_cast<std::int64_t>(v.as_string()->size()))};
    if (v.tag() == Tag::Table) return std::vector<Value>{Value::integer(v.as_table()->getn())};
    return fail(ScriptError::runtime("table or string expected"));
}

Results type_body(LuaState&, Args a) {
    if (a.empty()) return fail(ScriptError::runtime("bad argument #1 to 'type' (value expected)"));
    return std::vector<Value>{Value::from_bytes(a[0].type_name())};
}

Results tostring_body(LuaState& state, Args a) {
    auto s = interp55::tostring(state, arg(a, 0), interp55::kDialect55);
    if (!s) return fail(std::move(s.error()));
    return std::vector<Value>{Value::string(std::move(*s))};
}

Results pairs_body(LuaState& state, Args a) {
    const Value t = arg(a, 0);
    if (auto h = interp55::get_metamethod(t, "__pairs")) {
        auto r = interp55::call_value(state, *h, {t});
        if (!r) return r;
        r->resize(3);
        return r;
    }
    if (t.tag() != Tag::Table) return fail(type_error(a, 0, "pairs", "table"));
    return std::vector<Value>{next_function(), t, Value()};
}

// The text form of tonumber: lower-cased, trimmed of white space in the Unicode sense.
std::string normalised_text(const LuaString& s) {
    std::string t = utf8_lossy(s.view());
    auto is_space_at = [&](std::size_t i, bool back) -> std::size_t {
        static constexpr std::string_view kSpaces[] = {
            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        std::string_view v(t);
        v = back ? v.substr(0, i) : v.substr(i);
        if (v.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(back ? v.back() : v.front());
        if (c == ' ' || (c >= 9 && c <= 13)) return 1;
        for (auto sp : kSpaces)
            if (back ? v.ends_with(sp) : v.starts_with(sp)) return sp.size();
        return 0;
    };
    std::size_t b = 0, e = t.size();
    while (b < e) {
        const std::size_t n = is_space_at(b, false);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        const std::size_t n = is_space_at(e, true);
        if (n == 0) break;
        e -= n;
    }
    t = t.substr(b, e - b);
    for (auto& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

Value tonumber_text(const LuaString& s) {
    auto d = num::parse_number_text(s.view());
    if (!d) return {};
    const std::string t = normalised_text(s);
    const bool integer_text = t.find_first_of(".nie") == std::string::npos || t.starts_with("0x");
    if (integer_text) {
        if (auto i = float_to_integer(*d)) return Value::integer(*i);
    }
    return Value::number(*d);
}

Value tonumber_base(const LuaString& s, std::int64_t base) {
    if (base < 2 || base > 36) return {};
    std::string t = normalised_text(s);
    std::string_view v(t);
    bool negate = false;
    if (v.starts_with("-")) {
        negate = true;
        v.remove_prefix(1);
    }
    bool neg2 = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        neg2 = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return {};
    // Accumulate the magnitude in unsigned 64 bits; the signed range is checked at the end.
    std::uint64_t acc = 0;
    const std::uint64_t limit = neg2 ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (char c : v) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else
            return {};
        if (digit >= base) return {};
        const auto b = static_cast<std::uint64_t>(base);
        if (acc > (limit - static_cast<std::uint64_t>(digit)) / b) return {};
        acc = acc * b + static_cast<std::uint64_t>(digit);
    }
    std::int64_t value = neg2 ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
    if (negate) value = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value));
    return Value::integer(value);
}

Results tonumber_body(LuaState&, Args a) {
    if (a.empty()) return std::vector<Value>{Value()};
    const Value& v = a[0];
    if (a.size() == 1) {
        if (v.is_number()) return std::vector<Value>{v};
        if (v.tag() == Tag::String) return std::vector<Value>{tonumber_text(*v.as_string())};
        return std::vector<Value>{Value()};
    }
    const std::int64_t base = a[1].to_integer().value_or(10);
    if (v.tag() != Tag::String) return std::vector<Value>{Value()};
    return std::vector<Value>{tonumber_base(*v.as_string(), base)};
}

}  // namespace

Results print_values(LuaState& state, Args a, std::uint8_t dialect) {
    std::string line;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto s = interp55::tostring(state, a[i], dialect);
        if (!s) return fail(std::move(s.error()));
        if (i > 0) line.push_back('\t');
        line += utf8_lossy((*s)->view());
    }
    line.push_back('\n');
    state.print_output += line;
    return std::vector<Value>{};
}

Value next_function() {
    return Value::function(Rc<NativeFunction>(new NextFunction()));
}

void open_base(LuaState&, const Rc<Table>& env) {
    set_field(env, "next", next_function());
    set_field(env, "pairs", fn(pairs_body));
    set_field(env, "ipairs", fn([](LuaState&, Args a) -> Results {
                  return std::vector<Value>{fn(ipairs_step), arg(a, 0), Value::integer(0)};
              }));
    set_field(env, "select", fn(select_body));
    set_field(env, "pcall", fn(pcall_body));
    set_field(env, "xpcall", fn(xpcall_body));
    set_field(env, "setmetatable", fn(setmetatable_body));
    set_field(env, "getmetatable", fn(getmetatable_body));
    set_field(env, "rawequal", fn([](LuaState&, Args a) -> Results {
                  return std::vector<Value>{Value::boolean(Value::raw_equal(arg(a, 0), arg(a, 1)))};
              }));
    set_field(env, "rawlen", fn(rawlen_body));
    set_field(env, "type", fn(type_body));
    set_field(env, "tostring", fn(tostring_body));
    set_field(env, "tonumber", fn(tonumber_body));
    set_field(env, "print",
              fn([](LuaState& st, Args a) { return print_values(st, a, interp55::kDialect55); }));
}

}  // namespace ks::lua::stdlib55
