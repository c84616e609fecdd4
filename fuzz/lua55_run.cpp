// Random text as Lua 5.5 source, parsed and run by the tree interpreter in the 5.5 environment
// (with the game dialect's globals behind it) under step and memory budgets. No crash, no hang,
// no leak.
#include <cstdint>
#include <string_view>

#include "ks/testsupport/lua_source.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::run_script(ks::lua::Dialect::Lua55,
                         std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add(ks::testsupport::lua55_script(2000, 1));
    add(ks::testsupport::lua55_script(2000, 2));
    add("local C = {} C.__index = C local o = setmetatable({}, C) o.me = o "
        "local function f(n) if n > 0 then return f(n - 1) end return 0 end keep = f");
    add("local x <close> = setmetatable({}, {__close = function() y = 1 end}) goto l ::l:: "
        "global z = 0x1p4 // 2 ~ 3 << 4 local s = '\\u{10FFFF}\\x41\\z  ' return #s");
    ks::fuzz::add_corpus_seeds(seeds, "libs/ks-lua/tests/lua55");
    return seeds;
}
