// Table::getn keeps the largest live positive integer key between calls: growing, replacing,
// removing the top key, removing another key and an "n" field must all answer as a fresh scan.
#include <gtest/gtest.h>

#include "ks/lua/table.hpp"

using namespace ks::lua;

TEST(TableLength, CachedLargestKeyFollowsEveryStore) {
    auto t = Table::new_ref();
    auto set = [&](std::int64_t k, Value v) { ASSERT_TRUE(t->raw_set(Value::integer(k), std::move(v))); };
    EXPECT_EQ(t->getn(), 0);
    for (int i = 1; i <= 5; ++i) set(i, Value::integer(i));
    EXPECT_EQ(t->getn(), 5);
    set(3, Value());  // a hole below the top changes nothing
    EXPECT_EQ(t->getn(), 5);
    set(5, Value());  // removing the top falls back to the next live key
    EXPECT_EQ(t->getn(), 4);
    set(4, Value());
    set(2, Value());
    EXPECT_EQ(t->getn(), 1);
    set(5, Value::integer(9));  // a removed key revived
    EXPECT_EQ(t->getn(), 5);
    ASSERT_TRUE(t->raw_set(Value::number(7.0), Value::boolean(true)));  // integral float key
    EXPECT_EQ(t->getn(), 7);
    ASSERT_TRUE(t->raw_set(Value::integer(-3), Value::boolean(true)));
    EXPECT_EQ(t->getn(), 7);
    ASSERT_TRUE(t->raw_set(Value::from_bytes("n"), Value::integer(2)));
    EXPECT_EQ(t->getn(), 2);
    ASSERT_TRUE(t->raw_set(Value::from_bytes("n"), Value()));
    EXPECT_EQ(t->getn(), 7);
}

TEST(TableLength, RefusedStoreDoesNotRaiseTheLength) {
    auto t = Table::new_ref_with_limit(2);
    ASSERT_TRUE(t->raw_set(Value::integer(1), Value::integer(1)));
    ASSERT_TRUE(t->raw_set(Value::integer(2), Value::integer(2)));
    EXPECT_FALSE(t->raw_set(Value::integer(3), Value::integer(3)));
    EXPECT_EQ(t->getn(), 2);
}
