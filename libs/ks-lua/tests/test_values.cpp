#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ks/lua/state.hpp"
#include "ks/lua/table.hpp"
#include "ks/lua/value.hpp"

using namespace ks::lua;

namespace {
Value str(std::string_view s) {
    return Value::from_bytes(s);
}
}  // namespace

TEST(Values, LayoutAndTypeNames) {
    static_assert(sizeof(Value) == 16);
    EXPECT_EQ(Value().type_name(), "nil");
    EXPECT_EQ(Value::integer(1).type_name(), "number");
    EXPECT_EQ(Value::number(1).type_name(), "number");
    EXPECT_EQ(Value::boolean(true).type_name(), "boolean");
    EXPECT_EQ(str("x").type_name(), "string");
    EXPECT_EQ(Value::table(Table::new_ref()).type_name(), "table");
    EXPECT_FALSE(Value().truthy());
    EXPECT_FALSE(Value::boolean(false).truthy());
    EXPECT_TRUE(Value::number(0).truthy());
}

TEST(Values, Conversions) {
    EXPECT_EQ(str(" 0x10 ").to_number(), 16.0);
    EXPECT_FALSE(str("1e").to_number());
    EXPECT_FALSE(str("\v5").to_number());
    EXPECT_FALSE(str("").to_number());
    EXPECT_EQ(Value::integer(3).to_number(), 3.0);

    EXPECT_EQ(Value::number(3.0).to_integer(), 3);
    EXPECT_FALSE(Value::number(3.5).to_integer());
    EXPECT_EQ(str("4").to_integer(), 4);
    EXPECT_EQ(Value::number(9223372036854775808.0).to_integer(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Value::number(-9223372036854775808.0).to_integer(), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(Value::number(std::numeric_limits<double>::infinity()).to_integer());
    EXPECT_FALSE(Value::number(1.9e19).to_integer());

    EXPECT_EQ((*Value::number(0.1).to_text())->view(), "0.1");
    EXPECT_EQ((*Value::number(1e100).to_text())->view(), "1e+100");
    EXPECT_EQ((*Value::integer(-7).to_text())->view(), "-7");
    EXPECT_FALSE(Value::boolean(true).to_text());
    Value s = str("abc");
    EXPECT_EQ((*s.to_text()).get(), s.as_string());  // the same shared string

    EXPECT_EQ(Value::table(Table::new_ref()).display_text(), "table");
    EXPECT_EQ(str("\xFF").display_text(), "\xEF\xBF\xBD");
    EXPECT_EQ(Value().display_text(), "nil");
    EXPECT_EQ(Value::boolean(false).display_text(), "false");
}

TEST(Values, Utf8Lossy) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9!", "caf\xEF\xBF\xBD!"},                          // windows-1252 e-acute
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(Values, KeyEqualityAndHash) {
    EXPECT_TRUE(Value::key_eq(Value::integer(1), Value::number(1.0)));
    EXPECT_EQ(Value::integer(1).key_hash(), Value::number(1.0).key_hash());
    const Value nan = Value::number(std::nan(""));
    EXPECT_FALSE(Value::key_eq(nan, nan));
    EXPECT_TRUE(Value::key_eq(str("ab"), str("ab")));
    EXPECT_EQ(str("ab").key_hash(), str("ab").key_hash());
    EXPECT_FALSE(Value::key_eq(str("ab"), str("abc")));
    EXPECT_FALSE(Value::key_eq(Value::table(Table::new_ref()), Value::table(Table::new_ref())));
    EXPECT_TRUE(Value::key_eq(Value::boolean(true), Value::boolean(true)));
    EXPECT_FALSE(Value::key_eq(Value::boolean(true), Value::integer(1)));
    EXPECT_EQ(Value::number(-0.0).key_hash(), Value::integer(0).key_hash());
}

TEST(Values, SharingAndRelease) {
    Rc<Table> t = Table::new_ref();
    Value a = Value::table(t);
    Value b = a;
    EXPECT_EQ(t->refs, 3u);
    b = Value();
    EXPECT_EQ(t->refs, 2u);
}

TEST(Values, LongChainsReleaseWithoutRecursion) {
    // A million nested tables: dropping the head must not overflow the native stack.
    Value head = Value::table(Table::new_ref());
    for (int i = 0; i < 1000000; ++i) {
        Rc<Table> t = Table::new_ref();
        ASSERT_TRUE(t->raw_set(str("next"), std::move(head)));
        head = Value::table(std::move(t));
    }
    head = Value();
    SUCCEED();
}

TEST(Tables, KeysOrderAndRemoval) {
    Rc<Table> t = Table::new_ref();
    ASSERT_EQ(t->raw_set(Value::number(2.0), str("two")), true);
    EXPECT_EQ(t->raw_get(Value::integer(2)).display_text(), "two");
    auto n = t->next(nullptr);
    ASSERT_EQ(n.kind, Table::Next::Kind::Entry);
    EXPECT_EQ(n.key.tag(), Tag::Integer);

    Rc<Table> u = Table::new_ref();
    ASSERT_TRUE(u->raw_set(str("a"), Value::integer(1)));
    ASSERT_TRUE(u->raw_set(str("b"), Value::integer(2)));
    EXPECT_EQ(u->raw_set(str("a"), Value()), false);
    ASSERT_TRUE(u->raw_set(str("c"), Value::integer(3)));
    EXPECT_EQ(u->raw_set(str("a"), Value::integer(4)), false);  // back at its old position
    std::string order;
    for (auto& e : u->pairs()) order += e.key.display_text();
    EXPECT_EQ(order, "abc");

    ASSERT_TRUE(u->raw_set(str("a"), Value()));
    Value a = str("a"), b = str("b");
    auto after_a = u->next(&a);  // a removed key still continues the walk
    ASSERT_EQ(after_a.kind, Table::Next::Kind::Entry);
    EXPECT_EQ(after_a.key.display_text(), "b");
    auto after_b = u->next(&b);
    ASSERT_EQ(after_b.kind, Table::Next::Kind::Entry);
    EXPECT_EQ(after_b.key.display_text(), "c");
    Value c = str("c");
    EXPECT_EQ(u->next(&c).kind, Table::Next::Kind::End);
    Value missing = str("zz");
    EXPECT_EQ(u->next(&missing).kind, Table::Next::Kind::InvalidKey);
}

TEST(Tables, MixedKeysKeepInsertionOrderAgainstAModel) {
    // Random stores and removals of integer keys (array-part candidates and others) mixed with
    // string and float keys; after each store the walk by next, pairs, raw_get and getn must
    // agree with a plain list of (key, value) in first-insertion order.
    struct ModelEntry {
        Value key, value;
    };
    std::vector<ModelEntry> model;
    Rc<Table> t = Table::new_ref();
    const Value keys[] = {Value::integer(2), Value::number(5.0), Value::integer(0),  Value::integer(-1),
                          str("a"),          str("b"),           Value::number(2.5), Value::integer(40)};
    std::int64_t fill = 0;
    int round = 0;
    std::uint32_t rng = 12345;
    for (int step = 0; step < 4000; ++step) {
        rng = rng * 1103515245u + 12345u;
        const Value& key = keys[(rng >> 8) % std::size(keys)];
        // Ascending integer fills (1, 2, 3...) between the other keys, so that runs of the array
        // part form and interleave with hash entries; later rounds store into existing keys.
        const bool filling = (rng >> 20) % 2 == 0;
        if (filling) {
            if (++fill > 70) fill = 1, ++round;
        }
        const Value k = filling ? Value::integer(fill) : key;
        const bool remove = (rng >> 16) % 4 == 0 && !(filling && round == 0);
        const Value v = remove ? Value() : Value::integer(step);
        ASSERT_TRUE(t->raw_set(k, v));
        const Value nk = Table::normalize_key(k);
        auto it = std::find_if(model.begin(), model.end(),
                               [&](const ModelEntry& e) { return Value::key_eq(e.key, nk); });
        if (it != model.end())
            it->value = v;
        else if (!v.is_nil())
            model.push_back({nk, v});
        if (step % 97 != 0 && step < 3900) continue;
        std::string want, walked, listed;
        std::int64_t top = 0;
        for (const auto& e : model) {
            if (e.value.is_nil()) continue;
            want += e.key.display_text() + "=" + e.value.display_text() + " ";
            if (e.key.tag() == Tag::Integer && e.key.as_integer() > top) top = e.key.as_integer();
            EXPECT_EQ(t->raw_get(e.key).display_text(), e.value.display_text());
        }
        for (auto n = t->next(nullptr); n.kind == Table::Next::Kind::Entry; n = t->next(&n.key))
            walked += n.key.display_text() + "=" + n.value.display_text() + " ";
        for (const auto& e : t->pairs()) listed += e.key.display_text() + "=" + e.value.display_text() + " ";
        ASSERT_EQ(walked, want) << "step " << step;
        ASSERT_EQ(listed, want) << "step " << step;
        EXPECT_EQ(t->getn(), top);
        // A removed key still continues the walk from its place.
        for (const auto& e : model) {
            if (!e.value.is_nil()) continue;
            EXPECT_NE(t->next(&e.key).kind, Table::Next::Kind::InvalidKey);
        }
    }
    EXPECT_EQ(t->entry_count(), model.size());
}

TEST(Tables, NilAndNanKeys) {
    Rc<Table> t = Table::new_ref();
    auto r = t->raw_set(Value(), Value::integer(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "table index is nil");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Runtime);
    EXPECT_TRUE(t->raw_get(Value()).is_nil());
    const Value nan = Value::number(std::nan(""));
    EXPECT_EQ(t->raw_set(nan, Value::integer(1)), true);
    EXPECT_EQ(t->raw_set(nan, Value::integer(2)), true);
    EXPECT_EQ(t->entry_count(), 2u);
    EXPECT_TRUE(t->raw_get(nan).is_nil());
}

TEST(Tables, Getn) {
    Rc<Table> t = Table::new_ref();
    ASSERT_TRUE(t->raw_set(Value::number(0.5), Value::integer(1)));
    ASSERT_TRUE(t->raw_set(Value::integer(1), Value::integer(1)));
    EXPECT_EQ(t->getn(), 1);
    ASSERT_TRUE(t->raw_set(Value::integer(10), Value::integer(1)));
    EXPECT_EQ(t->getn(), 10);  // holes do not matter

    struct Case {
        Value n;
        std::int64_t want;
    };
    const Case cases[] = {
        {str(" 3 "), 3},
        {str("3x"), 10},
        {Value::number(-2), -2},
        {Value::number(2.9), 2},
        {Value::number(std::nan("")), 0},
        {Value::number(1e300), std::numeric_limits<std::int64_t>::max()},
        {Value::boolean(true), 10},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t->raw_set(str("n"), c.n));
        EXPECT_EQ(t->getn(), c.want) << c.n.display_text();
    }

    Rc<Table> a = Table::new_ref();
    ASSERT_TRUE(a->raw_set(str("n"), Value::integer(3)));
    ASSERT_TRUE(a->raw_set(Value::integer(1), str("x")));
    ASSERT_TRUE(a->raw_set(Value::integer(3), str("z")));
    auto vals = a->array_values();
    ASSERT_TRUE(vals);
    ASSERT_EQ(vals->size(), 3u);
    EXPECT_TRUE((*vals)[1].is_nil());
    // A forged huge length is refused instead of building billions of nils.
    ASSERT_TRUE(a->raw_set(str("n"), Value::number(1e18)));
    auto huge = a->array_values();
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "table too large to unpack");
}

TEST(Tables, Overflow) {
    Rc<Table> t = Table::new_ref_with_limit(5000);
    for (std::int64_t i = 0; i < 5000; ++i) ASSERT_TRUE(t->raw_set(Value::integer(i), Value::boolean(true)));
    for (std::int64_t i = 0; i < 1000; ++i) ASSERT_TRUE(t->raw_set(Value::integer(i), Value()));
    auto r = t->raw_set(Value::integer(-1), Value::boolean(true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "table overflow");
    EXPECT_EQ(t->raw_set(Value::integer(5), Value::boolean(true)), false);  // an old key still works
}

TEST(State, NewStateAndGlobals) {
    LuaState s;
    EXPECT_TRUE(s.get_global("anything").is_nil());
    EXPECT_EQ(s.random_state, 0x853c49e6748fea9bULL);
    s.set_global("x", Value::integer(5));
    EXPECT_EQ(s.get_global("x").as_integer(), 5);
    s.raw_set_global(Value(), Value::integer(1));  // dropped
    s.raw_set_global(str("x"), Value());
    EXPECT_TRUE(s.raw_get_global(str("x")).is_nil());
    EXPECT_FALSE(s.tag_method(7, 0));
    ASSERT_TRUE(s.tag_method_table(2)->set(str("gettable"), Value::integer(1)));
    EXPECT_TRUE(s.tag_method(2, 0));
    EXPECT_FALSE(s.tag_method(2, 1));
    EXPECT_FALSE(s.tag_method(2, 15));
}

TEST(State, Budgets) {
    LuaState s;
    s.memory_budget = 100;
    s.memory_used = 60;
    auto m = s.charge_memory(48);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), "memory budget of 100 bytes exhausted");
    EXPECT_EQ(m.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(s.memory_used, 60u);
    EXPECT_TRUE(s.charge_memory(40));
    EXPECT_EQ(s.memory_used, 100u);
    EXPECT_FALSE(s.charge_memory(1));
    s.memory_used = LuaState::kUnlimited - 1;
    s.memory_budget = LuaState::kUnlimited;
    EXPECT_TRUE(s.charge_memory(10));  // saturates
    EXPECT_EQ(s.memory_used, LuaState::kUnlimited);

    s.step_budget = 3;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.charge_step());
    for (int i = 0; i < 2; ++i) {
        auto st = s.charge_step();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "step budget of 3 statements exhausted");
    }
    EXPECT_EQ(s.step_count, 3u);

    for (int i = 0; i < 64; ++i) ASSERT_TRUE(s.enter_call());
    auto d = s.enter_call();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "stack overflow (call depth 64)");
    EXPECT_EQ(d.error().kind(), ScriptErrorKind::Limit);

    Rc<Table> t = Table::new_ref();
    s.memory_budget = s.memory_used = 0;
    auto sc = t->set_charged(s, str("k"), Value::integer(1));
    ASSERT_FALSE(sc);  // stored, then the charge fails
    EXPECT_EQ(t->raw_get(str("k")).as_integer(), 1);
    EXPECT_TRUE(t->set_charged(s, str("k"), Value::integer(2)));  // replacing charges nothing
    EXPECT_TRUE(t->set_charged(s, Value(), Value::integer(2)));   // refusal dropped
}

TEST(State, Random) {
    LuaState s;
    s.random_state = 0;
    std::uint64_t x = 0x9e3779b97f4a7c15ULL;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    EXPECT_EQ(s.random_step(), x);
    s.random_seed(0.0);
    EXPECT_EQ(s.random_state, 0x9e3779b97f4a7c15ULL);
    double u = s.random_unit();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}

TEST(State, CallFunctionAndTraces) {
    LuaState s;
    s.call_stack.push_back(CallFrame{LuaString::make("@file `maps/a.lua'"), Rc<LuaString>(), 12, 3});
    s.call_stack.push_back(CallFrame{LuaString::make("string `x'"), LuaString::make("f"), 1, 9});
    struct Case {
        Value v;
        const char* msg;
    };
    const Case cases[] = {{Value::integer(12), "attempt to call a number value"},
                          {Value(), "attempt to call a nil value"}};
    for (const auto& c : cases) {
        auto r = s.call_function(c.v, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.msg);
        EXPECT_EQ(r.error().kind(), ScriptErrorKind::Runtime);
        ASSERT_EQ(r.error().trace().size(), 2u);
        EXPECT_EQ(r.error().trace()[0], (TraceFrame{"string `x", "f", 9}));
        EXPECT_EQ(r.error().trace()[1], (TraceFrame{"maps/a.lua", "function@12", 3}));
    }
    Value f = Value::function(LibraryFunction40::make(
        "twice", [](LuaState&, std::span<const Value> a) -> LuaResult<std::vector<Value>> {
            return std::vector<Value>{Value::number(a[0].as_float() * 2)};
        }));
    auto ok = s.call_function(f, {Value::number(4)});
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0].as_float(), 8.0);
    EXPECT_EQ(f.as_function()->name(), "function `twice'");
    EXPECT_FALSE(f.as_function()->flag());
}

TEST(ScriptErrors, LocationAndDisplay) {
    auto with_trace = [](std::string msg, std::string chunk) {
        ScriptError e = ScriptError::runtime(std::move(msg));
        if (!chunk.empty()) e.trace().push_back(TraceFrame{chunk, "f", 4});
        return e;
    };
    struct Case {
        std::string msg, chunk;
        std::optional<SourcePosition> want;
    };
    const Case cases[] = {
        {"gate_leaves:12: 'end' expected near '<eof>'", "", SourcePosition{"gate_leaves", 12}},
        {"file `a.lua':7: oops", "", SourcePosition{"a.lua", 7}},
        {"bad thing: 5 here", "main.lua", SourcePosition{"main.lua", 4}},
        {"line 5: boom", "main.lua", SourcePosition{"main.lua", 5}},
        {"unfinished string at line 3 in file `x.lua'", "", SourcePosition{"x.lua", 3}},
        {"x:99999999999: big", "", std::nullopt},
        {"no location", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(with_trace(c.msg, c.chunk).location(), c.want) << c.msg;
    // A host-set position comes after the message's own place and before the trace's.
    ScriptError named = with_trace("no location", "main.lua");
    named.set_position(SourcePosition{"Slot.SetX", 0});
    EXPECT_EQ(named.location(), (SourcePosition{"Slot.SetX", 0}));
    named.set_message("file `a.lua':7: oops");
    EXPECT_EQ(named.location(), (SourcePosition{"a.lua", 7}));
    EXPECT_EQ((TraceFrame{"  ", "f", 0}).display(), "f at ?");
    EXPECT_EQ((TraceFrame{"a.lua", "g", 3}).display(), "g at a.lua:3");
    ScriptError copy = with_trace("m", "c");
    ScriptError other = copy;
    EXPECT_EQ(other.trace().size(), 1u);
    EXPECT_EQ(kind_name(ScriptErrorKind::Limit), "memory error");
}
