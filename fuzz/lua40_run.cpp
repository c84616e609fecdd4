// Random text as a game-dialect (Lua 4.0) script that is parsed and run by the tree
// interpreter with the game dialect's library under step and memory budgets. No crash, no hang,
// no stack exhaustion, no leak: deep expressions in nested calls end in a budget error, and
// reference cycles go with the state.
#include <cstdint>
#include <string_view>

#include "ks/testsupport/lua_source.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view src(reinterpret_cast<const char*>(data), size);
    if (src.starts_with("\x1bLua")) return 0;  // precompiled chunks have their own target
    ks::fuzz::run_script(ks::lua::Dialect::Lua40, src);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add(ks::testsupport::lua40_script(2000, 1));
    add(ks::testsupport::lua40_script(2000, 3));
    // A 600-term expression in each of 62 nested calls: once a native stack overflow.
    add(ks::testsupport::lua40_deep_concat_script(600, 62));
    add("t = {n = 2; 1, 2} for k, v in t do x = (x or 0) .. k .. v end exit(3)");
    add("function f(...) return call(f, arg) end f(1, 2)");
    // Reference cycles: once leaked past the state.
    add("t = {} t.self = t local u = {} u.f = function() return %u end");
    ks::fuzz::add_corpus_seeds(seeds, "tests/lua40/corpus");
    return seeds;
}
