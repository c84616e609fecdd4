// Value operations of the game's Lua 4.0 dialect: arithmetic, concatenation, comparison and
// indexing with 4.0 tag methods. Every interpreter of the state calls them (the 4.0 tree
// interpreter, the 4.0 bytecode executor and the 5.x interpreter), so script values behave
// alike in all dialects.
//
// Operator codes: unary 0 minus, 1 not; binary 0 + 1 - 2 * 3 / 4 ^ 5 .., 6 == 7 ~= 8 < 9 >
// 10 <= 11 >=, 12 and 13 give nil. Results of operators are floats; true is the float 1 and
// false is nil. Errors are run-time errors with an empty trace (memory budget: Limit).
//
// Threads: the state's thread only. No table stays borrowed while a tag method runs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua::interp {

// Tag-method events.
enum class Event : std::uint8_t {
    GetTable = 0,
    SetTable = 1,
    Index = 2,
    GetGlobal = 3,
    SetGlobal = 4,
    Add = 5,
    Sub = 6,
    Mul = 7,
    Div = 8,
    Pow = 9,
    Unm = 10,
    Lt = 11,
    Concat = 12,
    Gc = 13,
    Function = 14,
};

// Nested tag-method calls made by these operations (a tag method whose body applies the
// operation again, or an index-table chain) are cut off at this depth with
// "tag method chain too deep".
inline constexpr std::uint32_t kMaxTagMethodDepth = 200;

// The tag number of a value: the table's or userdata's own, 0 for every other kind.
std::uint64_t tag_number(const Value& v);
// The numeric value of a string operand whose whole text (white space around allowed) is a
// number.
std::optional<double> numeric_text_value(const Value& v);
// The numeric value of an operand: floats, integers, and strings whose whole text is a number.
// Inline: the executors ask it for every arithmetic and loop step.
inline std::optional<double> numeric_value(const Value& v) {
    if (v.tag() == Tag::Float) return v.as_float();
    if (v.tag() == Tag::Integer) return static_cast<double>(v.as_integer());
    if (v.tag() == Tag::String) return numeric_text_value(v);
    return std::nullopt;
}
// Calls a tag method with the arguments and answers its first result (nil when none).
LuaResult<Value> call_tag_method(LuaState& state, const Value& method, std::vector<Value> args);

LuaResult<Value> unary_op(LuaState& state, std::uint8_t op, Value operand);
LuaResult<Value> binary_op(LuaState& state, std::uint8_t op, Value lhs, Value rhs);

// object[key] with the gettable / index tag methods. `global_name`, when the object came from a
// global variable, names it in the message for a nil object.
LuaResult<Value> get_index(LuaState& state, const Value& object, Value key,
                           const LuaString* global_name = nullptr);
// object[key] = value with the settable tag method; a new table entry charges 48 bytes.
LuaResult<void> set_index(LuaState& state, const Value& object, Value key, Value value);

}  // namespace ks::lua::interp
