// The game's Lua 4.0 standard library: 46 global functions and PI, opened into a state's
// globals. The 5.x environments reuse many of these function objects.
//
// Every function is a LibraryFunction40 (its flag answers false: 5.x callers hand it numbers
// as floats). Argument errors read "bad argument #N to `name' (what expected, got TYPE)".
// Nothing here ends the process: `exit` stops the running script with an Exit-kind error that
// no protected call catches, and `getenv` and `date` read switches through the state's
// env_lookup.
// Threads: the state's thread.
#pragma once

#include <cstdint>
#include <span>

#include "ks/lua/state.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua::stdlib {

// Registers the 46 functions in their fixed order, then the global PI.
void open_lua40(LuaState& state);

// Argument checkers (n counts from 1; `name` is the function's 4.0 name).
LuaResult<double> check_number(std::span<const Value> args, std::size_t n, const char* name);
LuaResult<Rc<LuaString>> check_string(std::span<const Value> args, std::size_t n, const char* name);
LuaResult<Table*> check_table(std::span<const Value> args, std::size_t n, const char* name);
LuaResult<Value> check_function(std::span<const Value> args, std::size_t n, const char* name);

// Guard rails of the library against hostile scripts.
// Pattern items matched recursively (each nested capture or quantifier recurses once) before
// "pattern too complex" ends the match.
inline constexpr std::size_t kMaxPatternDepth = 200;

}  // namespace ks::lua::stdlib
