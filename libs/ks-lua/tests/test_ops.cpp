// Value operations of the game dialect (shared by every interpreter): coercions, results,
// tag methods and messages.
#include <gtest/gtest.h>

#include <cmath>

#include "ks/lua/ops.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua {
namespace {

Value num(double d) {
    return Value::number(d);
}
Value str(std::string_view s) {
    return Value::from_bytes(s);
}
std::string show(const LuaResult<Value>& r) {
    if (!r) return "error: " + r.error().message();
    return r->display_text();
}

TEST(Ops, ArithmeticAndComparisonTable) {
    LuaState st;
    const double nan = std::nan("");
    struct Case {
        std::uint8_t op;
        Value a, b;
        const char* want;
    } cases[] = {
        {0, str("0x10"), num(0), "16"},
        {2, str(" 10 "), str("2"), "20"},
        {0, str("1e"), num(1), "error: attempt to perform arithmetic on a string value (arithmetic)"},
        {0, str("\v1"), num(1), "error: attempt to perform arithmetic on a string value (arithmetic)"},
        {0, Value::integer(3), num(0.5), "3.5"},
        {3, num(1), num(0), "inf"},
        {0, Value(), num(1), "error: attempt to perform arithmetic on a nil value (arithmetic)"},
        {5, num(1), num(2), "12"},
        {5, num(1e20), str(""), "1e+20"},
        {5, Value::boolean(true), str("x"), "error: attempt to concat a boolean value"},
        {6, Value::integer(1), num(1.0), "1"},
        {6, num(nan), num(nan), "nil"},
        {7, num(nan), num(nan), "1"},
        {8, num(nan), num(1), "nil"},
        {11, num(nan), num(1), "nil"},
        {6, Value::integer((1LL << 53) + 1), num(9007199254740992.0), "1"},
        {8, Value::integer(3), num(3.5), "1"},
        {8, str("ab"), str("abc"), "1"},
        {8, str("\xc8"), str("a"), "nil"},
        {8, num(1), str("2"), "error: attempt to compare number with string"},
        {9, Value(), num(1), "error: attempt to compare nil with number"},
        {12, num(1), num(2), "nil"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(show(interp::binary_op(st, c.op, c.a, c.b)), c.want);
    }
    EXPECT_EQ(show(interp::unary_op(st, 0, str("  2  "))), "-2");
    auto negzero = interp::unary_op(st, 0, num(0));
    ASSERT_TRUE(negzero);
    EXPECT_TRUE(std::signbit(negzero->as_float()));
    EXPECT_EQ(show(interp::unary_op(st, 1, num(0))), "nil");
    EXPECT_EQ(show(interp::unary_op(st, 1, Value::boolean(false))), "1");
}

TEST(Ops, ConcatChargesTheMemoryBudget) {
    LuaState st;
    st.memory_budget = 5;
    EXPECT_EQ(show(interp::binary_op(st, 5, str("abc"), str("de"))), "abcde");
    EXPECT_EQ(st.memory_used, 5u);
    auto r = interp::binary_op(st, 5, str("a"), str("b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "memory budget of 5 bytes exhausted");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(st.memory_used, 5u);
}

TEST(Ops, IndexingWithTagMethods) {
    LuaState st;
    Value t = Value::table(Table::new_ref());
    Value u = Value::table(Table::new_ref());
    ASSERT_TRUE(u.as_table()->raw_set(str("k"), num(7)));
    t.as_table()->set_tag(3);
    (void)st.tag_method_table(3)->raw_set(str("index"), u);
    EXPECT_EQ(show(interp::get_index(st, t, str("k"))), "7");
    EXPECT_EQ(show(interp::get_index(st, t, str("other"))), "nil");
    // A table that is its own index table ends with an error, not a crash.
    u.as_table()->set_tag(4);
    (void)st.tag_method_table(4)->raw_set(str("index"), u);
    EXPECT_EQ(show(interp::get_index(st, u, str("zz"))), "error: tag method chain too deep");

    auto name = LuaString::make("obj");
    EXPECT_EQ(show(interp::get_index(st, Value(), str("x"), name.get())),
              "error: attempt to index global `obj' (a nil value)");
    EXPECT_EQ(show(interp::get_index(st, num(1), str("x"))), "error: attempt to index a number value");

    Value plain = Value::table(Table::new_ref());
    st.memory_budget = st.memory_used + 40;
    auto r = interp::set_index(st, plain, str("new"), num(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(plain.as_table()->raw_get(str("new")).display_text(), "1");  // stays stored
    auto nilkey = interp::set_index(st, plain, Value(), num(1));
    ASSERT_FALSE(nilkey);
    EXPECT_EQ(nilkey.error().message(), "table index is nil");
}

}  // namespace
}  // namespace ks::lua
