// The seam between the dialect dispatch and the Lua 5.x interpreters: dispatch.cpp decides the
// dialect, and these two entry points run marked sources. They live in dispatch5.cpp, which the
// 5.x interpreter module owns.
#pragma once

#include <string_view>
#include <vector>

#include "ks/lua/state.hpp"

namespace ks::lua::detail {

// A source marked "--!lua55": parse as Lua 5.5 and run it in the state's 5.5 environment.
LuaResult<std::vector<Value>> exec_source55(LuaState& state, std::string_view chunk_name,
                                            std::string_view source);
// A source marked "--!lua50": load it as Lua 5.0 and call it with no arguments.
LuaResult<std::vector<Value>> exec_source50(LuaState& state, std::string_view chunk_name,
                                            std::string_view source);

}  // namespace ks::lua::detail
