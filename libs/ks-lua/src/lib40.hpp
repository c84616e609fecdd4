// Internal header of the Lua 4.0 library: the bodies of its functions, shared between the
// library's source files (one file per group of functions) and the opening code.
#pragma once

#include <vector>

#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"

namespace ks::lua::lib40 {

using Results = LuaResult<std::vector<Value>>;
using Args = std::span<const Value>;

// Value conversions used by several functions.
std::int64_t to_int64(double d);  // NaN 0, saturating, truncating
ScriptError arg_error(std::size_t n, const char* name, const char* what, const Value* got);

// lib40_base.cpp
Results l_assert(LuaState&, Args);
Results l_collectgarbage(LuaState&, Args);
Results l_date(LuaState&, Args);
Results l_dostring(LuaState&, Args);
Results l_error(LuaState&, Args);
Results l_exit(LuaState&, Args);
Results l_getenv(LuaState&, Args);
Results l_getglobal(LuaState&, Args);
Results l_print(LuaState&, Args);
Results l_rawget(LuaState&, Args);
Results l_rawset(LuaState&, Args);
Results l_setglobal(LuaState&, Args);
Results l_tonumber(LuaState&, Args);
Results l_tostring(LuaState&, Args);
Results l_type(LuaState&, Args);
Results l_random(LuaState&, Args);
Results l_randomseed(LuaState&, Args);
// lib40_table.cpp
Results l_call(LuaState&, Args);
Results l_foreach(LuaState&, Args);
Results l_foreachi(LuaState&, Args);
Results l_getn(LuaState&, Args);
Results l_next(LuaState&, Args);
Results l_tinsert(LuaState&, Args);
Results l_tremove(LuaState&, Args);
Results l_sort(LuaState&, Args);
// lib40_string.cpp
Results l_gsub(LuaState&, Args);
Results l_strbyte(LuaState&, Args);
Results l_strchar(LuaState&, Args);
Results l_strfind(LuaState&, Args);
Results l_strlen(LuaState&, Args);
Results l_strlower(LuaState&, Args);
Results l_strrep(LuaState&, Args);
Results l_strsub(LuaState&, Args);
Results l_strupper(LuaState&, Args);
// lib40_format.cpp
Results l_format(LuaState&, Args);
// lib40_math.cpp
Results l_abs(LuaState&, Args);
Results l_ceil(LuaState&, Args);
Results l_cos(LuaState&, Args);
Results l_exp(LuaState&, Args);
Results l_floor(LuaState&, Args);
Results l_log(LuaState&, Args);
Results l_max(LuaState&, Args);
Results l_min(LuaState&, Args);
Results l_mod(LuaState&, Args);
Results l_sin(LuaState&, Args);
Results l_sqrt(LuaState&, Args);

}  // namespace ks::lua::lib40
