// The Lua 5.5 dialect's run-time: the value operations with metatables that the 5.x dialects
// share (calls, indexing, operators, ordering, text), and the tree interpreter that runs the
// 5.x syntax tree directly.
//
// A value without a metatable falls back to the Lua 4.0 tag methods for indexing, writing and
// the arithmetic of tables, so objects of the game's 4.0 interface behave alike in every
// dialect. Functions of the 4.0 side (library, script and host functions) receive their
// arguments converted to 4.0 forms (integers as floats, true as 1, false as nil).
//
// Dialect byte: 1 for Lua 5.0, 2 for Lua 5.5; it decides the environment a chunk runs in and
// how floats become text (14 or 16 significant digits).
//
// Threads: everything runs on the thread that owns the LuaState. No operation keeps a table
// borrowed while it calls script code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ks/lua/ast5.hpp"
#include "ks/lua/state.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua::interp55 {

inline constexpr std::uint8_t kDialect50 = 1;
inline constexpr std::uint8_t kDialect55 = 2;

// --- value operations -------------------------------------------------------------------------

// The metamethod `name` of a table's metatable (raw read), or none for any other value.
std::optional<Value> get_metamethod(const Value& value, std::string_view name);

// Calls any value: functions directly (4.0-side functions with converted arguments), other
// values through "__call".
LuaResult<std::vector<Value>> call_value(LuaState& state, const Value& callee, std::vector<Value> args);

// t[k] with "__index" chains (at most 100 delegations) and the 4.0 fallback.
LuaResult<Value> index(LuaState& state, const Value& object, const Value& key);
// t[k] = v with "__newindex" chains and the 4.0 fallback; new entries charge 48 bytes.
LuaResult<void> new_index(LuaState& state, const Value& object, Value key, Value value);

// Operator codes are those of UnOp5 / BinOp5.
LuaResult<Value> unary_op(LuaState& state, UnOp5 op, const Value& operand);
LuaResult<Value> binary_op(LuaState& state, BinOp5 op, const Value& left, const Value& right,
                           std::uint8_t dialect);
LuaResult<Value> binary_metamethod(LuaState& state, BinOp5 op, const Value& left, const Value& right,
                                   std::string_view prefix);
// left < right (or_equal false) or left <= right (true), as a boolean value.
LuaResult<Value> compare(LuaState& state, const Value& left, const Value& right, bool or_equal);
// Equality with "__eq" for two distinct tables.
LuaResult<bool> equal(LuaState& state, const Value& left, const Value& right);

// The text of a value ("__tostring" honoured).
LuaResult<Rc<LuaString>> tostring(LuaState& state, const Value& value, std::uint8_t dialect);
// The text of a string or number; none for other values.
std::optional<Rc<LuaString>> number_text(const Value& value, std::uint8_t dialect);

Value first_result(std::vector<Value> results);

// The 4.0 forms of values handed to 4.0-side functions: integer -> nearest float, true -> 1,
// false -> nil, everything else unchanged.
Value game_dialect_form(const Value& v);
std::vector<Value> game_dialect_args(std::span<const Value> args);

// The bitwise and, or and xor of two integers; none for every other operator.
inline std::optional<std::int64_t> integer_bitwise(BinOp5 op, std::int64_t x, std::int64_t y) {
    const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
    switch (op) {
        case BinOp5::BAnd:
            return static_cast<std::int64_t>(ux & uy);
        case BinOp5::BOr:
            return static_cast<std::int64_t>(ux | uy);
        case BinOp5::BXor:
            return static_cast<std::int64_t>(ux ^ uy);
        default:
            return std::nullopt;
    }
}

// Converts a float to an integer when it is finite, integral and |x| <= 2^63 (saturating).
std::optional<std::int64_t> float_to_integer(double x);

// --- the tree interpreter ---------------------------------------------------------------------

// Runs a parsed chunk as a function without upvalues bound to the 5.0 (dialect 1) or 5.5
// environment, with no arguments; returns what the chunk returned.
LuaResult<std::vector<Value>> run_chunk(LuaState& state, std::shared_ptr<const Proto5> chunk,
                                        std::uint8_t dialect);
// Calls a function value of any dialect.
LuaResult<std::vector<Value>> call(LuaState& state, const Value& function, std::vector<Value> args);
// A function value for a function node, with no captured locals (meant for a chunk's main
// function; the locals of enclosing functions that another node captures start as nil).
Value make_function(LuaState& state, std::shared_ptr<const Proto5> proto, Rc<Table> env,
                    std::uint8_t dialect);

// Passes a to-be-closed value its "__close" call (nothing for nil/false or without one).
LuaResult<void> close_value(LuaState& state, const Value& value, const std::optional<std::string>& error);

}  // namespace ks::lua::interp55

namespace ks::lua::stdlib55 {

// The state's 5.5 environment (registry "lua55.G"), made and filled on first use.
Rc<Table> environment(LuaState& state);
// Fills an environment with the 5.5 library, taking aliases and captures from `globals`.
void open_lua55(LuaState& state, const Rc<Table>& globals, const Rc<Table>& registry, const Rc<Table>& env);
// The 5.5 string table (registry "lua55.string"); the key lookup of every string value.
Rc<Table> string_table(LuaState& state);
// A registry entry that holds a table, or none.
Rc<Table> registry_table(const Rc<Table>& registry, std::string_view key);
// Raw store that drops a refusal.
void set_field(const Rc<Table>& table, std::string_view key, Value value);
// A fresh function value running the 5.5 `next`.
Value next_function();
// `print`: the text forms of the arguments in the given dialect, tab-separated, as one line of
// the state's output.
LuaResult<std::vector<Value>> print_values(LuaState& state, std::span<const Value> args,
                                           std::uint8_t dialect);

}  // namespace ks::lua::stdlib55
