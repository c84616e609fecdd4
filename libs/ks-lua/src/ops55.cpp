// The value operations of the 5.x dialects: calls, indexed reads and writes, the unary and
// binary operators, ordering and text, each consulting a table's metatable.
//
// Numbers, strings and raw hits are handled before any metatable is looked at, so plain
// arithmetic and table reads never touch a metamethod. Metamethod names are pre-made string
// keys per thread. A value without a metatable falls back to the 4.0 tag methods (bridge40):
// indexing, writing, unary minus and the arithmetic and concatenation of tables and userdata.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "bridge40.hpp"
#include "ks/lua/interp55.hpp"
#include "ks/lua/numtext.hpp"

namespace ks::lua::interp55 {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr int kMaxChain = 100;

// The metamethod names in one table of pre-made keys.
enum class Mm : std::uint8_t {
    Index,
    NewIndex,
    Call,
    Unm,
    Len,
    BNot,
    Add,
    Sub,
    Mul,
    Div,
    IDiv,
    Mod,
    Pow,
    Concat,
    BAnd,
    BOr,
    BXor,
    Shl,
    Shr,
    Eq,
    Lt,
    Le,
    ToString,
    Close,
    Count
};
constexpr std::array<std::string_view, static_cast<std::size_t>(Mm::Count)> kMmNames = {
    "__index", "__newindex", "__call", "__unm", "__len", "__bnot",   "__add",      "__sub",
    "__mul",   "__div",      "__idiv", "__mod", "__pow", "__concat", "__band",     "__bor",
    "__bxor",  "__shl",      "__shr",  "__eq",  "__lt",  "__le",     "__tostring", "__close"};

const Value& mm_key(Mm m) {
    thread_local std::vector<Value> keys = [] {
        std::vector<Value> k;
        for (auto n : kMmNames) k.push_back(Value::from_bytes(n));
        return k;
    }();
    return keys[static_cast<std::size_t>(m)];
}

std::optional<Value> metamethod(const Value& v, Mm m) {
    if (v.tag() != Tag::Table) return std::nullopt;
    const Rc<Table>& mt = v.as_table()->metatable();
    if (!mt) return std::nullopt;
    Value h = mt->raw_get(mm_key(m));
    if (h.is_nil()) return std::nullopt;
    return h;
}

LuaResult<Value> call_first(LuaState& state, const Value& f, std::vector<Value> args) {
    auto r = call_value(state, f, std::move(args));
    if (!r) return fail(std::move(r.error()));
    return first_result(std::move(*r));
}

ScriptError runtime(std::string msg) {
    return ScriptError::runtime(std::move(msg));
}

// An arithmetic operand as a number: integers and floats as they are, numeric strings as floats.
std::optional<Value> arith_number(const Value& v) {
    if (v.is_number()) return v;
    if (v.tag() == Tag::String) {
        if (auto d = num::parse_number_text(v.as_string()->view())) return Value::number(*d);
    }
    return std::nullopt;
}

double as_double(const Value& v) {
    return v.tag() == Tag::Integer ? static_cast<double>(v.as_integer()) : v.as_float();
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::int64_t shift_left(std::int64_t a, std::int64_t n) {
    const auto x = static_cast<std::uint64_t>(a);
    if (n >= 0 && n <= 63) return static_cast<std::int64_t>(x << n);
    if (n < 0 && n >= -63) return static_cast<std::int64_t>(x >> (-n));
    return 0;
}

std::optional<std::int64_t> bit_operand(const Value& v) {
    if (v.tag() == Tag::Integer) return v.as_integer();
    return float_to_integer(v.as_float());
}

bool is_numeric_string(const Value& v) {
    return v.tag() == Tag::String && num::parse_number_text(v.as_string()->view()).has_value();
}

std::optional<Mm> binary_mm(BinOp5 op) {
    switch (op) {
        case BinOp5::Add:
            return Mm::Add;
        case BinOp5::Sub:
            return Mm::Sub;
        case BinOp5::Mul:
            return Mm::Mul;
        case BinOp5::Div:
            return Mm::Div;
        case BinOp5::IDiv:
            return Mm::IDiv;
        case BinOp5::Mod:
            return Mm::Mod;
        case BinOp5::Pow:
            return Mm::Pow;
        case BinOp5::Concat:
            return Mm::Concat;
        case BinOp5::BAnd:
            return Mm::BAnd;
        case BinOp5::BOr:
            return Mm::BOr;
        case BinOp5::BXor:
            return Mm::BXor;
        case BinOp5::Shl:
            return Mm::Shl;
        case BinOp5::Shr:
            return Mm::Shr;
        case BinOp5::Eq:
        case BinOp5::Ne:
            return Mm::Eq;
        case BinOp5::Lt:
        case BinOp5::Gt:
            return Mm::Lt;
        case BinOp5::Le:
        case BinOp5::Ge:
            return Mm::Le;
        default:
            return std::nullopt;
    }
}

std::optional<bridge40::Arith40> arith40(BinOp5 op) {
    switch (op) {
        case BinOp5::Add:
            return bridge40::Arith40::Add;
        case BinOp5::Sub:
            return bridge40::Arith40::Sub;
        case BinOp5::Mul:
            return bridge40::Arith40::Mul;
        case BinOp5::Div:
            return bridge40::Arith40::Div;
        case BinOp5::Pow:
            return bridge40::Arith40::Pow;
        case BinOp5::Concat:
            return bridge40::Arith40::Concat;
        default:
            return std::nullopt;
    }
}

LuaResult<Value> arith_numbers(BinOp5 op, const Value& a, const Value& b) {
    const bool ints = a.tag() == Tag::Integer && b.tag() == Tag::Integer;
    if (ints) {
        const std::int64_t x = a.as_integer(), y = b.as_integer();
        switch (op) {
            case BinOp5::Add:
                return Value::integer(wrap_add(x, y));
            case BinOp5::Sub:
                return Value::integer(wrap_sub(x, y));
            case BinOp5::Mul:
                return Value::integer(wrap_mul(x, y));
            case BinOp5::IDiv: {
                if (y == 0) return fail(runtime("attempt to perform 'n//0'"));
                if (y == -1) return Value::integer(wrap_sub(0, x));  // the minimum wraps to itself
                std::int64_t q = x / y;
                if (x % y != 0 && ((x < 0) != (y < 0))) --q;
                return Value::integer(q);
            }
            case BinOp5::Mod: {
                if (y == 0) return fail(runtime("attempt to perform 'n%0'"));
                if (y == -1) return Value::integer(0);
                std::int64_t r = x % y;
                if (r != 0 && ((r < 0) != (y < 0))) r += y;
                return Value::integer(r);
            }
            default:
                break;  // divide and power work on floats
        }
    }
    const double x = as_double(a), y = as_double(b);
    switch (op) {
        case BinOp5::Add:
            return Value::number(x + y);
        case BinOp5::Sub:
            return Value::number(x - y);
        case BinOp5::Mul:
            return Value::number(x * y);
        case BinOp5::Div:
            return Value::number(x / y);
        case BinOp5::IDiv:
            return Value::number(std::floor(x / y));
        case BinOp5::Mod: {
            double r = std::fmod(x, y);
            if (r != 0 && ((r < 0) != (y < 0))) r += y;
            return Value::number(r);
        }
        case BinOp5::Pow:
            return Value::number(std::pow(x, y));
        default:
            return fail(runtime("bad arithmetic operator"));
    }
}

LuaResult<Value> bitwise_numbers(BinOp5 op, const Value& a, const Value& b) {
    auto x = bit_operand(a);
    auto y = bit_operand(b);
    if (!x || !y) return fail(runtime("number has no integer representation"));
    if (auto r = integer_bitwise(op, *x, *y)) return Value::integer(*r);
    switch (op) {
        case BinOp5::Shl:
            return Value::integer(shift_left(*x, *y));
        default:  // shift right by n is shift left by -n (n = minimum gives 0 either way)
            return Value::integer(*y == std::numeric_limits<std::int64_t>::min() ? 0 : shift_left(*x, -*y));
    }
}

bool is_bitwise(BinOp5 op) {
    return op == BinOp5::BAnd || op == BinOp5::BOr || op == BinOp5::BXor || op == BinOp5::Shl ||
           op == BinOp5::Shr;
}

int bytes_compare(const LuaString* a, const LuaString* b) {
    const std::size_t n = std::min(a->size(), b->size());
    if (n > 0) {
        if (int c = std::memcmp(a->data(), b->data(), n)) return c;
    }
    return a->size() < b->size() ? -1 : (a->size() > b->size() ? 1 : 0);
}

}  // namespace

std::optional<std::int64_t> float_to_integer(double x) {
    if (!std::isfinite(x) || std::floor(x) != x || std::fabs(x) > kTwo63) return std::nullopt;
    if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(x);
}

Value game_dialect_form(const Value& v) {
    switch (v.tag()) {
        case Tag::Integer:
            return Value::number(static_cast<double>(v.as_integer()));
        case Tag::Boolean:
            return v.as_boolean() ? Value::number(1) : Value();
        default:
            return v;
    }
}

std::vector<Value> game_dialect_args(std::span<const Value> args) {
    std::vector<Value> out;
    out.reserve(args.size());
    for (const auto& a : args) out.push_back(game_dialect_form(a));
    return out;
}

Value first_result(std::vector<Value> results) {
    if (results.empty()) return {};
    return std::move(results.front());
}

std::optional<Value> get_metamethod(const Value& value, std::string_view name) {
    if (value.tag() != Tag::Table) return std::nullopt;
    const Rc<Table>& mt = value.as_table()->metatable();
    if (!mt) return std::nullopt;
    Value h = mt->raw_get(Value::from_bytes(name));
    if (h.is_nil()) return std::nullopt;
    return h;
}

LuaResult<std::vector<Value>> call_value(LuaState& state, const Value& callee, std::vector<Value> args) {
    Value f = callee;
    // A "__call" value is resolved again by the same rule; a loop of them ends in an error.
    for (int hops = 0; hops < kMaxChain; ++hops) {
        if (f.tag() == Tag::Function) {
            Rc<NativeFunction> fn = f.function_ref();  // alive for the whole call
            if (fn->flag()) return fn->call(state, args);
            std::vector<Value> converted = game_dialect_args(args);
            return fn->call(state, converted);
        }
        auto h = metamethod(f, Mm::Call);
        if (!h) return fail(runtime(fmt::format("attempt to call a {} value", f.type_name())));
        args.insert(args.begin(), f);
        f = std::move(*h);
    }
    return fail(runtime("'__call' chain too long; possible loop"));
}

LuaResult<Value> index(LuaState& state, const Value& object, const Value& key) {
    Value current = object;
    for (int hops = 0; hops < kMaxChain; ++hops) {
        switch (current.tag()) {
            case Tag::Table: {
                Table* t = current.as_table();
                Value raw = t->raw_get(key);
                if (!raw.is_nil()) return raw;
                const Rc<Table>& mt = t->metatable();
                if (!mt) return bridge40::get_table(state, current, key);
                Value h = mt->raw_get(mm_key(Mm::Index));
                if (h.is_nil()) return Value();
                if (h.tag() == Tag::Function) return call_first(state, h, {current, key});
                current = std::move(h);
                continue;
            }
            case Tag::String:
                return stdlib55::string_table(state)->raw_get(key);
            case Tag::Nil:
                return fail(runtime("attempt to index a nil value"));
            default:
                return bridge40::get_table(state, current, key);
        }
    }
    return fail(runtime("'__index' chain too long; possible loop"));
}

LuaResult<void> new_index(LuaState& state, const Value& object, Value key, Value value) {
    Value current = object;
    for (int hops = 0; hops < kMaxChain; ++hops) {
        if (current.tag() != Tag::Table || !current.as_table()->metatable())
            return bridge40::set_table(state, current, std::move(key), std::move(value));
        Table* t = current.as_table();
        if (t->raw_get(key).is_nil()) {
            Value h = t->metatable()->raw_get(mm_key(Mm::NewIndex));
            if (!h.is_nil()) {
                if (h.tag() == Tag::Function) {
                    auto r = call_value(state, h, {current, std::move(key), std::move(value)});
                    if (!r) return fail(std::move(r.error()));
                    return {};
                }
                current = std::move(h);
                continue;
            }
        }
        auto added = t->raw_set(std::move(key), std::move(value));
        if (!added) return fail(std::move(added.error()));
        if (*added) return state.charge_memory(48);
        return {};
    }
    return fail(runtime("'__newindex' chain too long; possible loop"));
}

LuaResult<Value> unary_op(LuaState& state, UnOp5 op, const Value& v) {
    switch (op) {
        case UnOp5::Neg: {
            if (v.tag() == Tag::Float) return Value::number(-v.as_float());
            if (v.tag() == Tag::Integer) return Value::integer(wrap_sub(0, v.as_integer()));
            if (auto h = metamethod(v, Mm::Unm)) return call_first(state, *h, {v, v});
            if (v.tag() == Tag::String) {
                if (auto d = num::parse_number_text(v.as_string()->view())) return Value::number(-*d);
            }
            return bridge40::unary_minus(state, game_dialect_form(v));
        }
        case UnOp5::Not:
            return Value::boolean(!v.truthy());
        case UnOp5::Len: {
            if (v.tag() == Tag::String)
                return Value::integer(static_cast<std::int64_t>(v.as_string()->size()));
            if (v.tag() == Tag::Table) {
                if (auto h = metamethod(v, Mm::Len)) return call_first(state, *h, {v});
                return Value::integer(v.as_table()->getn());
            }
            return fail(runtime(fmt::format("attempt to get length of a {} value", v.type_name())));
        }
        case UnOp5::BNot: {
            if (v.tag() == Tag::Integer) return Value::integer(~v.as_integer());
            if (v.tag() == Tag::Float) {
                if (auto i = float_to_integer(v.as_float())) return Value::integer(~*i);
            }
            if (auto h = metamethod(v, Mm::BNot)) return call_first(state, *h, {v, v});
            return fail(
                runtime(fmt::format("attempt to perform bitwise operation on a {} value", v.type_name())));
        }
    }
    return fail(runtime("bad arithmetic operator"));
}

LuaResult<bool> equal(LuaState& state, const Value& a, const Value& b) {
    if (a.tag() == Tag::Table && b.tag() == Tag::Table && a.identity() != b.identity()) {
        auto h = metamethod(a, Mm::Eq);
        if (!h) h = metamethod(b, Mm::Eq);
        if (!h) return false;
        auto r = call_first(state, *h, {a, b});
        if (!r) return fail(std::move(r.error()));
        return r->truthy();
    }
    return Value::raw_equal(a, b);
}

LuaResult<Value> compare(LuaState& state, const Value& a, const Value& b, bool or_equal) {
    if (a.tag() == Tag::Integer && b.tag() == Tag::Integer)
        return Value::boolean(or_equal ? a.as_integer() <= b.as_integer() : a.as_integer() < b.as_integer());
    if (a.is_number() && b.is_number()) {
        const double x = as_double(a), y = as_double(b);
        return Value::boolean(or_equal ? x <= y : x < y);
    }
    if (a.tag() == Tag::String && b.tag() == Tag::String) {
        const int c = bytes_compare(a.as_string(), b.as_string());
        return Value::boolean(or_equal ? c <= 0 : c < 0);
    }
    const Mm m = or_equal ? Mm::Le : Mm::Lt;
    auto h = metamethod(a, m);
    if (!h) h = metamethod(b, m);
    if (h) {
        auto r = call_first(state, *h, {a, b});
        if (!r) return fail(std::move(r.error()));
        return Value::boolean(r->truthy());
    }
    if (a.type_name() == b.type_name())
        return fail(runtime(fmt::format("attempt to compare two {} values", a.type_name())));
    return fail(runtime(fmt::format("attempt to compare {} with {}", a.type_name(), b.type_name())));
}

LuaResult<Value> binary_metamethod(LuaState& state, BinOp5 op, const Value& a, const Value& b,
                                   std::string_view prefix) {
    if (auto m = binary_mm(op)) {
        auto h = metamethod(a, *m);
        if (!h) h = metamethod(b, *m);
        if (h) return call_first(state, *h, {a, b});
    }
    auto op40 = arith40(op);
    const auto is_object = [](const Value& v) { return v.tag() == Tag::Table || v.tag() == Tag::UserData; };
    if (op40 && (is_object(a) || is_object(b)))
        return bridge40::arith(state, *op40, game_dialect_form(a), game_dialect_form(b));
    const bool left_ok =
        a.is_number() || is_numeric_string(a) || (op == BinOp5::Concat && a.tag() == Tag::String);
    const Value& named = left_ok ? b : a;
    return fail(runtime(fmt::format("{} {} value", prefix, named.type_name())));
}

LuaResult<Value> binary_op(LuaState& state, BinOp5 op, const Value& a, const Value& b, std::uint8_t dialect) {
    switch (op) {
        case BinOp5::Concat: {
            auto x = number_text(a, dialect);
            auto y = x ? number_text(b, dialect) : std::nullopt;
            if (!x || !y) return binary_metamethod(state, op, a, b, "attempt to concatenate a");
            const std::size_t n = (*x)->size() + (*y)->size();
            if (auto c = state.charge_memory(n); !c) return fail(std::move(c.error()));
            std::string s;
            s.reserve(n);
            s.append((*x)->view());
            s.append((*y)->view());
            return Value::from_bytes(s);
        }
        case BinOp5::Eq:
        case BinOp5::Ne: {
            auto e = equal(state, a, b);
            if (!e) return fail(std::move(e.error()));
            return Value::boolean(op == BinOp5::Eq ? *e : !*e);
        }
        case BinOp5::Lt:
            return compare(state, a, b, false);
        case BinOp5::Le:
            return compare(state, a, b, true);
        case BinOp5::Gt:
            return compare(state, b, a, false);
        case BinOp5::Ge:
            return compare(state, b, a, true);
        case BinOp5::And:
        case BinOp5::Or:
            return fail(runtime("bad arithmetic operator"));
        default:
            break;
    }
    if (a.is_number() && b.is_number()) {
        if (is_bitwise(op)) return bitwise_numbers(op, a, b);
        return arith_numbers(op, a, b);
    }
    auto x = arith_number(a);
    auto y = arith_number(b);
    if (!x || !y)
        return binary_metamethod(state, op, a, b,
                                 is_bitwise(op) ? "attempt to perform bitwise operation on a"
                                                : "attempt to perform arithmetic on a");
    if (is_bitwise(op)) return bitwise_numbers(op, *x, *y);
    return arith_numbers(op, *x, *y);
}

std::optional<Rc<LuaString>> number_text(const Value& v, std::uint8_t dialect) {
    if (dialect == kDialect50 && v.tag() == Tag::Float)
        return LuaString::make(num::format_float(v.as_float(), 14));
    return v.to_text();
}

LuaResult<Rc<LuaString>> tostring(LuaState& state, const Value& v, std::uint8_t dialect) {
    if (auto h = metamethod(v, Mm::ToString)) {
        auto r = call_first(state, *h, {v});
        if (!r) return fail(std::move(r.error()));
        if (auto t = r->to_text()) return *t;
        return fail(runtime("'__tostring' must return a string"));
    }
    switch (v.tag()) {
        case Tag::Nil:
            return LuaString::make("nil");
        case Tag::Boolean:
            return LuaString::make(v.as_boolean() ? "true" : "false");
        case Tag::Float:
        case Tag::Integer:
        case Tag::String:
            return *number_text(v, dialect);
        default:
            return LuaString::make(v.display_text());
    }
}

LuaResult<void> close_value(LuaState& state, const Value& value, const std::optional<std::string>& error) {
    if (!value.truthy()) return {};
    auto h = metamethod(value, Mm::Close);
    if (!h) return {};
    auto r = call_value(state, *h, {value, error ? Value::from_bytes(*error) : Value()});
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace ks::lua::interp55
