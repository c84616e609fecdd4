// Dialect dispatch: the entry points through which every script text or precompiled chunk
// enters the script language.
//
// exec_source looks at the 8 bytes after leading white space (tab, LF, FF, CR, space; not VT):
// "--!lua55" and "--!lua50" go to the 5.x interpreters (dispatch5.cpp), everything else is
// parsed as the game's Lua 4.0 and run by the tree interpreter. exec_chunk loads a precompiled
// Lua 4.0 chunk and runs it on the 4.0 bytecode executor. Errors pass through unchanged; every
// interpreter level restores the call stack and depth before an error gets here.
#include "dispatch5.hpp"
#include "ks/lua/ast40.hpp"
#include "ks/lua/chunk40.hpp"
#include "ks/lua/interp40.hpp"
#include "ks/lua/lexer.hpp"
#include "ks/lua/numtext.hpp"
#include "ks/lua/state.hpp"

namespace ks::lua {

LuaResult<std::vector<Value>> LuaState::exec_source(std::string_view chunk_name, std::string_view source) {
    std::size_t ws = 0;
    while (ws < source.size() && num::is_number_space(static_cast<unsigned char>(source[ws]))) ++ws;
    std::string_view head = source.substr(ws);
    if (head.starts_with("--!lua55")) return exec_source_in(Dialect::Lua55, chunk_name, source);
    if (head.starts_with("--!lua50")) return exec_source_in(Dialect::Lua50, chunk_name, source);
    return exec_source_in(Dialect::Lua40, chunk_name, source);
}

LuaResult<std::vector<Value>> LuaState::exec_source_in(Dialect dialect, std::string_view chunk_name,
                                                       std::string_view source) {
    if (dialect == Dialect::Lua55) return detail::exec_source55(*this, chunk_name, source);
    if (dialect == Dialect::Lua50) return detail::exec_source50(*this, chunk_name, source);
    auto chunk = parse40::parse_chunk(chunk_name, source);
    if (!chunk) return fail(std::move(chunk.error()));
    return interp::run_main(*this, *chunk);
}

LuaResult<std::vector<Value>> LuaState::exec_chunk(std::string_view chunk_name, std::string_view chunk) {
    auto proto = bytecode::load_chunk(chunk_name, chunk);
    if (!proto) return fail(std::move(proto.error()));
    Value fn = bytecode::make_function(std::move(*proto));
    return call_function(fn, {});
}

}  // namespace ks::lua
