// Runs a 5.5 source in a fresh state for the tests: its print output, then "error: MESSAGE"
// when the chunk fails.
#pragma once

#include <string>
#include <string_view>

#include "ks/lua/interp55.hpp"

namespace ks::lua::test55 {

inline std::string run_in(LuaState& state, std::string_view name, std::string_view source) {
    auto chunk = parse5::parse_chunk(name, source, Dialect::Lua55);
    if (!chunk) return state.print_output + "error: " + chunk.error().message() + "\n";
    auto r = interp55::run_chunk(state, *chunk, interp55::kDialect55);
    std::string out = state.print_output;
    if (!r) out += "error: " + r.error().message() + "\n";
    return out;
}

inline std::string run_script(std::string_view name, std::string_view source) {
    LuaState state;
    return run_in(state, name, source);
}

}  // namespace ks::lua::test55
