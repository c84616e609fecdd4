// The 4.0 fallbacks of the 5.x value operations, served by the game dialect's own operations
// (ops.hpp) so that 4.0 tag methods behave alike in every dialect.
#include "bridge40.hpp"

#include "ks/lua/ops.hpp"

namespace ks::lua::bridge40 {

LuaResult<Value> get_table(LuaState& state, const Value& object, const Value& key) {
    return interp::get_index(state, object, key);
}

LuaResult<void> set_table(LuaState& state, const Value& object, Value key, Value value) {
    return interp::set_index(state, object, std::move(key), std::move(value));
}

LuaResult<Value> unary_minus(LuaState& state, const Value& operand) {
    return interp::unary_op(state, 0, operand);
}

LuaResult<Value> arith(LuaState& state, Arith40 op, const Value& left, const Value& right) {
    return interp::binary_op(state, static_cast<std::uint8_t>(op), left, right);
}

}  // namespace ks::lua::bridge40
