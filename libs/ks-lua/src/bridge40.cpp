// The 4.0 fallbacks of the 5.x value operations: tag methods looked up by tag number and
// event, called with LuaState::call_function; first result or nil.
#include "bridge40.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ks/lua/numtext.hpp"

namespace ks::lua::bridge40 {

namespace {

enum Event : std::size_t { kGettable = 0, kSettable = 1, kIndex = 2, kAdd = 5, kUnm = 10 };

std::uint64_t tag_number(const Value& v) {
    if (v.tag() == Tag::Table) return v.as_table()->tag();
    if (v.tag() == Tag::UserData) return v.as_userdata()->tag();
    return 0;
}

LuaResult<Value> call_method(LuaState& state, const Value& method, std::vector<Value> args) {
    auto r = state.call_function(method, std::move(args));
    if (!r) return fail(std::move(r.error()));
    return r->empty() ? Value() : std::move(r->front());
}

std::optional<double> numeric(const Value& v) {
    if (v.tag() == Tag::Float) return v.as_float();
    if (v.tag() == Tag::Integer) return static_cast<double>(v.as_integer());
    if (v.tag() == Tag::String) return num::parse_number_text(v.as_string()->view());
    return std::nullopt;
}

}  // namespace

LuaResult<Value> get_table(LuaState& state, const Value& object, const Value& key) {
    Value current = object;
    for (int hops = 0; hops < 100; ++hops) {
        switch (current.tag()) {
            case Tag::Nil:
                return fail(ScriptError::runtime("attempt to index a nil value"));
            case Tag::Table: {
                Value raw = current.as_table()->raw_get(key);
                if (!raw.is_nil()) return raw;
                const std::uint64_t tag = current.as_table()->tag();
                if (auto m = state.tag_method(tag, kGettable)) return call_method(state, *m, {current, key});
                auto idx = state.tag_method(tag, kIndex);
                if (!idx) return Value();
                if (idx->tag() == Tag::Table) {
                    current = *idx;
                    continue;
                }
                return call_method(state, *idx, {current, key});
            }
            case Tag::String:
                if (auto m = state.tag_method(0, kGettable)) return call_method(state, *m, {current, key});
                return fail(ScriptError::runtime("attempt to index a string value"));
            default:
                if (auto m = state.tag_method(tag_number(current), kGettable))
                    return call_method(state, *m, {current, key});
                return fail(
                    ScriptError::runtime(fmt::format("attempt to index a {} value", current.type_name())));
        }
    }
    return fail(ScriptError::runtime("index tag method chain too long; possible loop"));
}

LuaResult<void> set_table(LuaState& state, const Value& object, Value key, Value value) {
    if (auto m = state.tag_method(tag_number(object), kSettable)) {
        auto r = state.call_function(*m, {object, std::move(key), std::move(value)});
        if (!r) return fail(std::move(r.error()));
        return {};
    }
    if (object.tag() != Tag::Table)
        return fail(ScriptError::runtime(fmt::format("attempt to index a {} value", object.type_name())));
    auto added = object.as_table()->raw_set(std::move(key), std::move(value));
    if (!added) return fail(std::move(added.error()));
    if (*added) return state.charge_memory(48);
    return {};
}

LuaResult<Value> unary_minus(LuaState& state, const Value& operand) {
    if (auto x = numeric(operand)) return Value::number(-*x);
    if (auto m = state.tag_method(tag_number(operand), kUnm))
        return call_method(state, *m, {operand, operand});
    return fail(ScriptError::runtime(
        fmt::format("attempt to perform arithmetic on a {} value", operand.type_name())));
}

LuaResult<Value> arith(LuaState& state, Arith40 op, const Value& left, const Value& right) {
    if (op == Arith40::Concat) {
        auto a = left.to_text();
        if (!a)
            return fail(ScriptError::runtime(fmt::format("attempt to concat a {} value", left.type_name())));
        auto b = right.to_text();
        if (!b)
            return fail(ScriptError::runtime(fmt::format("attempt to concat a {} value", right.type_name())));
        std::string s((*a)->view());
        s += (*b)->view();
        if (auto c = state.charge_memory(s.size()); !c) return fail(std::move(c.error()));
        return Value::from_bytes(s);
    }
    auto a = numeric(left);
    auto b = numeric(right);
    if (a && b) {
        switch (op) {
            case Arith40::Add:
                return Value::number(*a + *b);
            case Arith40::Sub:
                return Value::number(*a - *b);
            case Arith40::Mul:
                return Value::number(*a * *b);
            case Arith40::Div:
                return Value::number(*a / *b);
            default:
                return Value::number(std::pow(*a, *b));
        }
    }
    if (auto m = state.tag_method(tag_number(left), kAdd + static_cast<std::size_t>(op)))
        return call_method(state, *m, {left, right});
    const Value& bad = a ? right : left;
    return fail(ScriptError::runtime(
        fmt::format("attempt to perform arithmetic on a {} value (arithmetic)", bad.type_name())));
}

}  // namespace ks::lua::bridge40
