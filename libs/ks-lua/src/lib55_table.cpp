// The 5.5 table library and `unpack`. Element reads and writes are raw (unpack reads through
// the 5.5 index operation); lengths go through the 5.5 length operator, so "__len" counts.
// New entries charge the state's memory budget. table.sort is a stable top-down merge sort:
// it asks whether the later element goes before the earlier one, so equal elements keep
// their order, and an inconsistent comparator gives some permutation, never an error.
#include <limits>

#include "lib55.hpp"

namespace ks::lua::stdlib55 {

namespace {

constexpr std::int64_t kMaxUnpack = 1000000;
// Work lists and shifts beyond this many elements are refused: a "__len" or a range may claim
// far more than the table holds, and walking it would hang the game.
constexpr std::int64_t kMaxRange = 1LL << 26;

ScriptError range_too_large(std::string_view fname) {
    return ScriptError::runtime(fmt::format("range too large for '{}'", fname));
}

LuaResult<Table*> table_arg(Args a, std::size_t i, std::string_view fname) {
    if (i >= a.size() || a[i].tag() != Tag::Table) return fail(type_error(a, i, fname, "table"));
    return a[i].as_table();
}

Value raw(Table& t, std::int64_t k) {
    return t.raw_get(Value::integer(k));
}

Results insert_body(LuaState& state, Args a) {
    auto t = table_arg(a, 0, "insert");
    if (!t) return fail(std::move(t.error()));
    auto n = length_of(state, a[0]);
    if (!n) return fail(std::move(n.error()));
    std::int64_t pos;
    Value v;
    if (a.size() == 2) {
        if (*n == std::numeric_limits<std::int64_t>::max())
            return fail(ScriptError::runtime("bad argument #2 to 'insert' (position out of bounds)"));
        pos = *n + 1;
        v = a[1];
    } else if (a.size() == 3) {
        auto p = a[1].to_integer();
        if (!p) return fail(bad_arg(2, "insert", "number has no integer representation"));
        pos = *p;
        v = a[2];
        if (pos < 1 || (*n != std::numeric_limits<std::int64_t>::max() && pos > *n + 1))
            return fail(ScriptError::runtime("bad argument #2 to 'insert' (position out of bounds)"));
    } else {
        return fail(ScriptError::runtime("wrong number of arguments to 'insert'"));
    }
    if (*n - pos > kMaxRange) return fail(range_too_large("insert"));
    for (std::int64_t i = *n; i >= pos; --i) {
        if (auto r = charged_set(state, **t, Value::integer(i + 1), raw(**t, i)); !r)
            return fail(std::move(r.error()));
    }
    if (auto r = charged_set(state, **t, Value::integer(pos), std::move(v)); !r)
        return fail(std::move(r.error()));
    return std::vector<Value>{};
}

Results remove_body(LuaState& state, Args a) {
    auto t = table_arg(a, 0, "remove");
    if (!t) return fail(std::move(t.error()));
    auto n = length_of(state, a[0]);
    if (!n) return fail(std::move(n.error()));
    auto pos = opt_integer_arg(a, 1, "remove", *n);
    if (!pos) return fail(std::move(pos.error()));
    if (a.size() >= 2) {
        const bool ok = (*n == 0 && *pos == 0) ||
                        (*pos >= 1 && (*n == std::numeric_limits<std::int64_t>::max() || *pos <= *n + 1));
        if (!ok) return fail(ScriptError::runtime("bad argument #2 to 'remove' (position out of bounds)"));
    }
    Value result = raw(**t, *pos);
    if (*n - *pos > kMaxRange) return fail(range_too_large("remove"));
    for (std::int64_t i = *pos; i < *n; ++i) {
        if (auto r = charged_set(state, **t, Value::integer(i), raw(**t, i + 1)); !r)
            return fail(std::move(r.error()));
    }
    if (*pos >= 1 && *pos <= *n) {
        if (auto r = charged_set(state, **t, Value::integer(*n), Value()); !r)
            return fail(std::move(r.error()));
    }
    return std::vector<Value>{std::move(result)};
}

Results concat_body(LuaState& state, Args a) {
    auto t = table_arg(a, 0, "concat");
    if (!t) return fail(std::move(t.error()));
    std::string sep;
    if (a.size() > 1) {
        if (auto s = a[1].to_text()) sep = std::string((*s)->view());
    }
    auto first = opt_integer_arg(a, 2, "concat", 1);
    if (!first) return fail(std::move(first.error()));
    std::int64_t last;
    if (a.size() > 3 && !a[3].is_nil()) {
        auto l = a[3].to_integer();
        if (!l) return fail(bad_arg(4, "concat", "number has no integer representation"));
        last = *l;
    } else {
        auto l = length_of(state, a[0]);
        if (!l) return fail(std::move(l.error()));
        last = *l;
    }
    std::string out;
    for (std::int64_t k = *first; k <= last; ++k) {
        Value v = raw(**t, k);
        auto text = v.is_number() || v.tag() == Tag::String ? v.to_text() : std::nullopt;
        if (!text)
            return fail(ScriptError::runtime(
                fmt::format("invalid value (at index {}) in table for 'concat' ({})", k, v.type_name())));
        out += (*text)->view();
        if (k < last) out += sep;
        if (k == std::numeric_limits<std::int64_t>::max()) break;
    }
    if (auto c = state.charge_memory(out.size()); !c) return fail(std::move(c.error()));
    return std::vector<Value>{Value::from_bytes(out)};
}

Results pack_body(LuaState& state, Args a) {
    const std::uint64_t count = a.size();
    const std::uint64_t bytes = (count + 1) > UINT64_MAX / 48 ? UINT64_MAX : (count + 1) * 48;
    if (auto c = state.charge_memory(bytes); !c) return fail(std::move(c.error()));
    Rc<Table> t = Table::new_ref();
    for (std::size_t k = 0; k < a.size(); ++k)
        (void)t->raw_set(Value::integer(static_cast<std::int64_t>(k + 1)), a[k]);
    (void)t->raw_set(Value::from_bytes("n"), Value::integer(static_cast<std::int64_t>(count)));
    return std::vector<Value>{Value::table(std::move(t))};
}

Results move_body(LuaState& state, Args a) {
    auto src = table_arg(a, 0, "move");
    if (!src) return fail(std::move(src.error()));
    auto from = integer_arg(a, 1, "move");
    if (!from) return fail(std::move(from.error()));
    auto to_end = integer_arg(a, 2, "move");
    if (!to_end) return fail(std::move(to_end.error()));
    auto dest_start = integer_arg(a, 3, "move");
    if (!dest_start) return fail(std::move(dest_start.error()));
    Value dest = a[0];
    if (a.size() > 4 && !a[4].is_nil()) {
        if (a[4].tag() != Tag::Table) return fail(type_error(a, 4, "move", "table"));
        dest = a[4];
    }
    if (*to_end >= *from) {
        const auto span = static_cast<std::uint64_t>(*to_end) - static_cast<std::uint64_t>(*from);
        if (span > static_cast<std::uint64_t>(kMaxRange)) return fail(range_too_large("move"));
        const auto count = static_cast<std::int64_t>(span);
        Table& s = **src;
        Table& d = *dest.as_table();
        const bool backwards = *dest_start > *from && *dest_start <= *to_end && &s == &d;
        for (std::int64_t i = 0; i <= count; ++i) {
            const std::int64_t m = backwards ? count - i : i;
            const auto key = static_cast<std::int64_t>(static_cast<std::uint64_t>(*dest_start) +
                                                       static_cast<std::uint64_t>(m));
            if (auto r = charged_set(state, d, Value::integer(key), raw(s, *from + m)); !r)
                return fail(std::move(r.error()));
        }
    }
    return std::vector<Value>{dest};
}

// Whether `later` goes before `earlier`.
LuaResult<bool> before(LuaState& state, const Value& comparator, const Value& later, const Value& earlier) {
    if (!comparator.is_nil()) {
        auto r = interp55::call_value(state, comparator, {later, earlier});
        if (!r) return fail(std::move(r.error()));
        return !r->empty() && r->front().truthy();
    }
    auto r = interp55::binary_op(state, BinOp5::Lt, later, earlier, interp55::kDialect55);
    if (!r) return fail(std::move(r.error()));
    return r->truthy();
}

LuaResult<void> merge_sort(LuaState& state, std::vector<Value>& list, std::vector<Value>& scratch,
                           std::size_t lo, std::size_t hi, const Value& comparator) {
    if (hi - lo < 2) return {};
    const std::size_t mid = lo + (hi - lo) / 2;
    if (auto r = merge_sort(state, list, scratch, lo, mid, comparator); !r) return r;
    if (auto r = merge_sort(state, list, scratch, mid, hi, comparator); !r) return r;
    std::size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        auto b = before(state, comparator, list[j], list[i]);
        if (!b) return fail(std::move(b.error()));
        scratch[k++] = *b ? list[j++] : list[i++];
    }
    while (i < mid) scratch[k++] = list[i++];
    while (j < hi) scratch[k++] = list[j++];
    for (std::size_t x = lo; x < hi; ++x) list[x] = std::move(scratch[x]);
    return {};
}

Results sort_body(LuaState& state, Args a) {
    auto t = table_arg(a, 0, "sort");
    if (!t) return fail(std::move(t.error()));
    auto n = length_of(state, a[0]);
    if (!n) return fail(std::move(n.error()));
    if (*n > kMaxRange) return fail(range_too_large("sort"));
    const Value comparator = arg(a, 1);
    std::vector<Value> list;
    for (std::int64_t k = 1; k <= *n; ++k) list.push_back(raw(**t, k));
    std::vector<Value> scratch(list.size());
    if (auto r = merge_sort(state, list, scratch, 0, list.size(), comparator); !r)
        return fail(std::move(r.error()));
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (auto r =
                charged_set(state, **t, Value::integer(static_cast<std::int64_t>(k + 1)), std::move(list[k]));
            !r)
            return fail(std::move(r.error()));
    }
    return std::vector<Value>{};
}

Results unpack_body(LuaState& state, Args a) {
    const Value list = arg(a, 0);
    auto first = opt_integer_arg(a, 1, "unpack", 1);
    if (!first) return fail(std::move(first.error()));
    std::int64_t last;
    if (a.size() > 2 && !a[2].is_nil()) {
        auto l = a[2].to_integer();
        if (!l) return fail(bad_arg(3, "unpack", "number has no integer representation"));
        last = *l;
    } else {
        auto l = length_of(state, list);
        if (!l) return fail(std::move(l.error()));
        last = *l;
    }
    std::vector<Value> out;
    if (*first > last) return out;
    std::int64_t span = 0;  // last - first, exactly: an overflow means "far too many"
    if (__builtin_sub_overflow(last, *first, &span) || span >= kMaxUnpack)
        return fail(ScriptError::runtime("too many results to unpack"));
    out.reserve(static_cast<std::size_t>(last - *first + 1));
    for (std::int64_t k = *first;; ++k) {
        auto v = interp55::index(state, list, Value::integer(k));
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
        if (k == last) break;
    }
    return out;
}

}  // namespace

Value make_unpack() {
    return fn(unpack_body);
}

void open_table(const Rc<Table>& table, const Value& unpack) {
    set_field(table, "insert", fn(insert_body));
    set_field(table, "remove", fn(remove_body));
    set_field(table, "concat", fn(concat_body));
    set_field(table, "unpack", unpack);
    set_field(table, "pack", fn(pack_body));
    set_field(table, "move", fn(move_body));
    set_field(table, "sort", fn(sort_body));
}

}  // namespace ks::lua::stdlib55
