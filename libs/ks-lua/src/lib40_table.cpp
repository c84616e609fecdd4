// The Lua 4.0 table functions: foreach, foreachi, tinsert, tremove, getn, next, call and the
// merge sort behind `sort`.
//
// Strategy: all access is raw and borrows the table only for one read or write, so callbacks
// may change the table freely. Integer values (from hosts, 5.x code and table keys) count as
// numbers wherever a position or an order is read. `sort` sorts a copy of t[1..n] with a
// bottom-up merge sort and writes back only when every comparison succeeded, so a failing
// comparator leaves the table untouched.
#include <fmt/format.h>

#include <cmath>

#include "lib40.hpp"

namespace ks::lua::lib40 {

namespace {

Results one(Value v) {
    std::vector<Value> out;
    out.push_back(std::move(v));
    return out;
}

// A position argument as an index of at least 1.
std::int64_t position_of(double d) {
    if (std::isnan(d)) return 1;
    std::int64_t p = to_int64(d);
    if (d <= -9223372036854775808.0) p = 1;
    return p < 1 ? 1 : p;
}

Value key(std::int64_t i) {
    return Value::number(static_cast<double>(i));
}

}  // namespace

Results l_foreach(LuaState& state, Args args) {
    auto t = stdlib::check_table(args, 1, "foreach");
    if (!t) return fail(std::move(t.error()));
    auto f = stdlib::check_function(args, 2, "foreach");
    if (!f) return fail(std::move(f.error()));
    for (auto& e : (*t)->pairs()) {
        auto r = state.call_function(*f, {std::move(e.key), std::move(e.value)});
        if (!r) return r;
        if (!r->empty() && !r->front().is_nil()) return one(std::move(r->front()));
    }
    return std::vector<Value>{};
}

Results l_foreachi(LuaState& state, Args args) {
    auto t = stdlib::check_table(args, 1, "foreachi");
    if (!t) return fail(std::move(t.error()));
    auto f = stdlib::check_function(args, 2, "foreachi");
    if (!f) return fail(std::move(f.error()));
    Value keep = args[0];
    const std::int64_t n = (*t)->getn();
    for (std::int64_t i = 1; i <= n; ++i) {
        // A forged length ("n" = 1e18) with a library callback would otherwise loop beyond
        // any step budget.
        if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
        Value v = keep.as_table()->raw_get(key(i));
        auto r = state.call_function(*f, {key(i), std::move(v)});
        if (!r) return r;
        if (!r->empty() && !r->front().is_nil()) return one(std::move(r->front()));
    }
    return std::vector<Value>{};
}

Results l_tinsert(LuaState&, Args args) {
    auto t = stdlib::check_table(args, 1, "tinsert");
    if (!t) return fail(std::move(t.error()));
    if (args.size() != 2 && args.size() != 3) return fail(arg_error(2, "tinsert", "number", nullptr));
    Table* tbl = *t;
    const std::int64_t n = tbl->getn();
    const std::int64_t m = n > 0 ? n : 0;
    std::int64_t p = m + 1;
    Value value;
    if (args.size() == 2) {
        value = args[1];
    } else {
        auto pos = stdlib::check_number(args, 2, "tinsert");
        if (!pos) return fail(std::move(pos.error()));
        p = position_of(*pos);
        value = args[2];
    }
    if (p > m + 1) return std::vector<Value>{};
    if (n >= p)
        for (std::int64_t i = m; i >= p; --i) (void)tbl->raw_set(key(i + 1), tbl->raw_get(key(i)));
    (void)tbl->raw_set(key(p), std::move(value));
    return std::vector<Value>{};
}

Results l_tremove(LuaState&, Args args) {
    auto t = stdlib::check_table(args, 1, "tremove");
    if (!t) return fail(std::move(t.error()));
    Table* tbl = *t;
    const std::int64_t n = tbl->getn();
    const std::int64_t m = n > 0 ? n : 0;
    std::int64_t p = m;
    // A position given as an integer value (a table key, a host number) counts like a float.
    if (args.size() >= 2 && args[1].is_number())
        p = position_of(args[1].tag() == Tag::Float ? args[1].as_float()
                                                    : static_cast<double>(args[1].as_integer()));
    if (n < 1 || p > m) return one(Value());
    Value v = tbl->raw_get(key(p));
    for (std::int64_t i = p; i < n; ++i) (void)tbl->raw_set(key(i), tbl->raw_get(key(i + 1)));
    (void)tbl->raw_set(key(n), Value());
    return one(std::move(v));
}

Results l_getn(LuaState&, Args args) {
    auto t = stdlib::check_table(args, 1, "getn");
    if (!t) return fail(std::move(t.error()));
    return one(Value::number(static_cast<double>((*t)->getn())));
}

Results l_next(LuaState&, Args args) {
    auto t = stdlib::check_table(args, 1, "next");
    if (!t) return fail(std::move(t.error()));
    Value k = args.size() >= 2 ? args[1] : Value();
    auto n = (*t)->next(&k);
    switch (n.kind) {
        case Table::Next::Kind::Entry: {
            std::vector<Value> out;
            out.push_back(std::move(n.key));
            out.push_back(std::move(n.value));
            return out;
        }
        case Table::Next::Kind::End:
            return one(Value());
        default:
            return fail(ScriptError::runtime("invalid key for `next'"));
    }
}

Results l_call(LuaState& state, Args args) {
    auto f = stdlib::check_function(args, 1, "call");
    if (!f) return fail(std::move(f.error()));
    auto t = stdlib::check_table(args, 2, "call");
    if (!t) return fail(std::move(t.error()));
    auto values = (*t)->array_values();
    if (!values) return fail(std::move(values.error()));
    return state.call_function(*f, std::move(*values));
}

namespace {

double number_of(const Value& v) {
    return v.tag() == Tag::Float ? v.as_float() : static_cast<double>(v.as_integer());
}

// The default order: strings by bytes, numbers (floats and integer values alike) by value.
bool default_before(const Value& a, const Value& b) {
    if (a.tag() == Tag::String && b.tag() == Tag::String)
        return a.as_string()->view() < b.as_string()->view();
    if (a.is_number() && b.is_number()) return number_of(a) < number_of(b);
    return false;
}

}  // namespace

Results l_sort(LuaState& state, Args args) {
    auto t = stdlib::check_table(args, 1, "sort");
    if (!t) return fail(std::move(t.error()));
    Value keep = args[0];
    const Value* comp = args.size() >= 2 && args[1].tag() == Tag::Function ? &args[1] : nullptr;
    auto copy = (*t)->array_values();
    if (!copy) return fail(std::move(copy.error()));
    std::vector<Value> v = std::move(*copy);
    const std::size_t n = v.size();
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t w = 1; w < n; w *= 2) {
        out.clear();
        for (std::size_t p = 0; p < n; p += 2 * w) {
            std::size_t li = p, le = std::min(p + w, n);
            std::size_t ri = le, re = std::min(p + 2 * w, n);
            while (li < le && ri < re) {
                bool before;
                if (comp) {
                    auto r = state.call_function(*comp, {v[li], v[ri]});
                    if (!r) return r;
                    before = !r->empty() && r->front().truthy();
                } else {
                    before = default_before(v[li], v[ri]);
                }
                out.push_back(before ? v[li++] : v[ri++]);
            }
            while (li < le) out.push_back(v[li++]);
            while (ri < re) out.push_back(v[ri++]);
        }
        v.swap(out);
    }
    for (std::size_t i = 0; i < n; ++i)
        (void)keep.as_table()->raw_set(key(static_cast<std::int64_t>(i + 1)), std::move(v[i]));
    return std::vector<Value>{};
}

}  // namespace ks::lua::lib40
