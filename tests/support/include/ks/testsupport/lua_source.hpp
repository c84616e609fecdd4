// Generated script sources for tests, benchmarks and fuzz seeds: deterministic texts in the
// style of real scripts (functions, data tables, loops, calls, strings, comments).
//
// lua40_script writes the game's Lua 4.0 dialect (upvalues with %name, the for-in table walk,
// windows-1252 bytes in strings). lua55_script writes Lua 5.5 text that also stays valid Lua 5.4,
// so that a stock `luac5.4 -p` can parse the same text as a yardstick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ks::testsupport {

std::string lua40_script(std::size_t target_bytes, std::uint32_t seed = 1);
std::string lua55_script(std::size_t target_bytes, std::uint32_t seed = 1);

// A 4.0 script whose function returns `f(n-1) .. "x" .. ... "x"` (`terms` strings, a
// right-nested expression) and prints strlen(f(calls)): deep expressions in nested calls.
std::string lua40_deep_concat_script(int terms, int calls);

}  // namespace ks::testsupport
