// Entry points of the Lua 5.x dialects as the dispatch sees them. A "--!lua55" source is
// parsed as Lua 5.5 and run by the tree interpreter in the state's 5.5 environment; a "--!lua50"
// source is parsed as Lua 5.0 and run by the same interpreter in 5.0 mode (floats only, `arg`
// tables for varargs) against the state's 5.0 environment.
#include "dispatch5.hpp"

#include "ks/lua/ast5.hpp"
#include "ks/lua/interp55.hpp"

namespace ks::lua::detail {

LuaResult<std::vector<Value>> exec_source55(LuaState& state, std::string_view chunk_name,
                                            std::string_view source) {
    auto parsed = parse5::parse_chunk(chunk_name, source, Dialect::Lua55);
    if (!parsed) return fail(std::move(parsed.error()));
    return interp55::run_chunk(state, std::move(*parsed), interp55::kDialect55);
}

LuaResult<std::vector<Value>> exec_source50(LuaState& state, std::string_view chunk_name,
                                            std::string_view source) {
    auto parsed = parse5::parse_chunk(chunk_name, source, Dialect::Lua50);
    if (!parsed) return fail(std::move(parsed.error()));
    return interp55::run_chunk(state, std::move(*parsed), interp55::kDialect50);
}

}  // namespace ks::lua::detail
