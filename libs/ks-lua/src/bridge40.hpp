// The 4.0 value operations that the 5.x operations fall back to for values without a
// metatable: indexed read and write with 4.0 tag methods, unary minus and arithmetic with
// tag methods. Operands arrive already in their 4.0 forms where the caller converts them.
#pragma once

#include <cstdint>

#include "ks/lua/state.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua::bridge40 {

// 4.0 arithmetic operations, in the order of the 4.0 binary operator codes.
enum class Arith40 : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3, Pow = 4, Concat = 5 };

LuaResult<Value> get_table(LuaState& state, const Value& object, const Value& key);
LuaResult<void> set_table(LuaState& state, const Value& object, Value key, Value value);
LuaResult<Value> unary_minus(LuaState& state, const Value& operand);
LuaResult<Value> arith(LuaState& state, Arith40 op, const Value& left, const Value& right);

}  // namespace ks::lua::bridge40
