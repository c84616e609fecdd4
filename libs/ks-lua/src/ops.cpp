// Value operations of the game's Lua 4.0 dialect, shared by every interpreter.
//
// Strategy: the fast paths (two numbers, two strings, a raw table hit) come first and touch no
// tag method; everything else looks up the 4.0 tag method of the left operand's tag number and
// calls it through LuaState::call_function. A thread-local depth counter bounds tag methods
// that re-enter these operations, and index-table chains are walked in a loop with the same
// bound, so hostile tag-method set-ups end with an error instead of exhausting the stack.
#include "ks/lua/ops.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "ks/lua/numtext.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua::interp {

namespace {

thread_local std::uint32_t g_tag_method_depth = 0;

// Keeps the nesting of tag-method calls counted for the length of one call.
class DepthGuard {
  public:
    DepthGuard() { ++g_tag_method_depth; }
    ~DepthGuard() { --g_tag_method_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

ScriptError too_deep() {
    return ScriptError::runtime("tag method chain too deep");
}

ScriptError runtime(std::string msg) {
    return ScriptError::runtime(std::move(msg));
}

std::optional<Value> method_of(const LuaState& state, const Value& v, Event e) {
    return state.tag_method(tag_number(v), static_cast<std::size_t>(e));
}

Value truth(bool b) {
    return b ? Value::number(1.0) : Value();
}

LuaResult<Value> arithmetic(LuaState& state, std::uint8_t op, Value lhs, Value rhs) {
    auto a = numeric_value(lhs);
    auto b = numeric_value(rhs);
    if (a && b) {
        switch (op) {
            case 0:
                return Value::number(*a + *b);
            case 1:
                return Value::number(*a - *b);
            case 2:
                return Value::number(*a * *b);
            case 3:
                return Value::number(*a / *b);
            default:
                return Value::number(std::pow(*a, *b));
        }
    }
    if (auto tm = method_of(state, lhs, static_cast<Event>(op + 5)))
        return call_tag_method(state, *tm, {std::move(lhs), std::move(rhs)});
    const Value& bad = a ? rhs : lhs;
    return fail(
        runtime(fmt::format("attempt to perform arithmetic on a {} value (arithmetic)", bad.type_name())));
}

LuaResult<Value> concat(LuaState& state, const Value& lhs, const Value& rhs) {
    auto l = lhs.to_text();
    if (!l) return fail(runtime(fmt::format("attempt to concat a {} value", lhs.type_name())));
    auto r = rhs.to_text();
    if (!r) return fail(runtime(fmt::format("attempt to concat a {} value", rhs.type_name())));
    std::size_t n = (*l)->size() + (*r)->size();
    if (auto c = state.charge_memory(n); !c) return fail(std::move(c.error()));
    std::string out;
    out.reserve(n);
    out.append((*l)->view());
    out.append((*r)->view());
    return Value::from_bytes(out);
}

LuaResult<Value> order(LuaState& state, std::uint8_t op, Value lhs, Value rhs) {
    bool ln = lhs.is_number(), rn = rhs.is_number();
    if (ln && rn) {
        double a = lhs.tag() == Tag::Float ? lhs.as_float() : static_cast<double>(lhs.as_integer());
        double b = rhs.tag() == Tag::Float ? rhs.as_float() : static_cast<double>(rhs.as_integer());
        switch (op) {
            case 8:
                return truth(a < b);
            case 9:
                return truth(a > b);
            case 10:
                return truth(a <= b);
            default:
                return truth(a >= b);
        }
    }
    if (lhs.tag() == Tag::String && rhs.tag() == Tag::String) {
        int c = lhs.as_string()->view().compare(rhs.as_string()->view());
        switch (op) {
            case 8:
                return truth(c < 0);
            case 9:
                return truth(c > 0);
            case 10:
                return truth(c <= 0);
            default:
                return truth(c >= 0);
        }
    }
    auto tm = method_of(state, lhs, Event::Lt);
    if (!tm) {
        if (lhs.type_name() == rhs.type_name())
            return fail(runtime(fmt::format("attempt to compare two {} values", lhs.type_name())));
        return fail(runtime(fmt::format("attempt to compare {} with {}", lhs.type_name(), rhs.type_name())));
    }
    bool swapped = op == 9 || op == 10;
    bool negate = op == 10 || op == 11;
    LuaResult<Value> r = swapped ? call_tag_method(state, *tm, {std::move(rhs), std::move(lhs)})
                                 : call_tag_method(state, *tm, {std::move(lhs), std::move(rhs)});
    if (!r) return r;
    if (negate) return truth(!r->truthy());
    return r;
}

}  // namespace

std::uint64_t tag_number(const Value& v) {
    switch (v.tag()) {
        case Tag::Table:
            return v.as_table()->tag();
        case Tag::UserData:
            return v.as_userdata()->tag();
        default:
            return 0;
    }
}

std::optional<double> numeric_text_value(const Value& v) {
    return num::parse_number_text(v.as_string()->view());
}

LuaResult<Value> call_tag_method(LuaState& state, const Value& method, std::vector<Value> args) {
    if (g_tag_method_depth >= kMaxTagMethodDepth) return fail(too_deep());
    DepthGuard guard;
    auto r = state.call_function(method, std::move(args));
    if (!r) return fail(std::move(r.error()));
    if (r->empty()) return Value();
    return std::move(r->front());
}

LuaResult<Value> unary_op(LuaState& state, std::uint8_t op, Value operand) {
    if (op == 1) return truth(!operand.truthy());
    if (auto x = numeric_value(operand)) {
        std::uint64_t bits;
        std::memcpy(&bits, &*x, 8);
        bits ^= 0x8000000000000000ULL;
        double y;
        std::memcpy(&y, &bits, 8);
        return Value::number(y);
    }
    if (auto tm = method_of(state, operand, Event::Unm)) {
        Value copy = operand;
        return call_tag_method(state, *tm, {std::move(copy), std::move(operand)});
    }
    return fail(runtime(fmt::format("attempt to perform arithmetic on a {} value", operand.type_name())));
}

LuaResult<Value> binary_op(LuaState& state, std::uint8_t op, Value lhs, Value rhs) {
    switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return arithmetic(state, op, std::move(lhs), std::move(rhs));
        case 5:
            return concat(state, lhs, rhs);
        case 6:
            return truth(Value::raw_equal(lhs, rhs));
        case 7:
            return truth(!Value::raw_equal(lhs, rhs));
        case 8:
        case 9:
        case 10:
        case 11:
            return order(state, op, std::move(lhs), std::move(rhs));
        default:
            return Value();
    }
}

LuaResult<Value> get_index(LuaState& state, const Value& object, Value key, const LuaString* global_name) {
    Value current = object;
    for (std::uint32_t hops = 0;; ++hops) {
        if (hops >= kMaxTagMethodDepth) return fail(too_deep());
        switch (current.tag()) {
            case Tag::Nil:
                if (global_name && hops == 0)
                    return fail(runtime(fmt::format("attempt to index global `{}' (a nil value)",
                                                    global_name->to_utf8_lossy())));
                return fail(runtime("attempt to index a nil value"));
            case Tag::Table: {
                Value v = current.as_table()->raw_get(key);
                if (!v.is_nil()) return v;
                std::uint64_t tag = current.as_table()->tag();
                if (auto tm = state.tag_method(tag, static_cast<std::size_t>(Event::GetTable)))
                    return call_tag_method(state, *tm, {current, std::move(key)});
                auto idx = state.tag_method(tag, static_cast<std::size_t>(Event::Index));
                if (!idx) return Value();
                if (idx->tag() == Tag::Table) {
                    current = std::move(*idx);  // follow the chain of index tables
                    continue;
                }
                return call_tag_method(state, *idx, {current, std::move(key)});
            }
            case Tag::String:
                if (auto tm = state.tag_method(0, static_cast<std::size_t>(Event::GetTable)))
                    return call_tag_method(state, *tm, {current, std::move(key)});
                return fail(runtime("attempt to index a string value"));
            default:
                if (auto tm = method_of(state, current, Event::GetTable))
                    return call_tag_method(state, *tm, {current, std::move(key)});
                return fail(runtime(fmt::format("attempt to index a {} value", current.type_name())));
        }
    }
}

LuaResult<void> set_index(LuaState& state, const Value& object, Value key, Value value) {
    if (auto tm = method_of(state, object, Event::SetTable)) {
        auto r = call_tag_method(state, *tm, {object, std::move(key), std::move(value)});
        if (!r) return fail(std::move(r.error()));
        return {};
    }
    if (object.tag() != Tag::Table)
        return fail(runtime(fmt::format("attempt to index a {} value", object.type_name())));
    auto added = object.as_table()->raw_set(std::move(key), std::move(value));
    if (!added) return fail(std::move(added.error()));
    if (*added) return state.charge_memory(48);
    return {};
}

}  // namespace ks::lua::interp
