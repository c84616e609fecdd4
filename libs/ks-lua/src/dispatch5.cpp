// Entry points of the Lua 5.x dialects as the dispatch sees them. Until the 5.x interpreters
// are part of the build, a marked source is parsed (so syntax errors come back as usual) and
// then refused with an "unsupported" run-time error.
#include "dispatch5.hpp"

#include "ks/lua/ast5.hpp"

namespace ks::lua::detail {

namespace {
LuaResult<std::vector<Value>> parse_only(std::string_view chunk_name, std::string_view source, Dialect d,
                                         const char* what) {
    auto parsed = parse5::parse_chunk(chunk_name, source, d);
    if (!parsed) return fail(std::move(parsed.error()));
    return fail(ScriptError::runtime(std::string(what) + " is not supported by this build"));
}
}  // namespace

LuaResult<std::vector<Value>> exec_source55(LuaState&, std::string_view chunk_name, std::string_view source) {
    return parse_only(chunk_name, source, Dialect::Lua55, "Lua 5.5");
}

LuaResult<std::vector<Value>> exec_source50(LuaState&, std::string_view chunk_name, std::string_view source) {
    return parse_only(chunk_name, source, Dialect::Lua50, "Lua 5.0");
}

}  // namespace ks::lua::detail
