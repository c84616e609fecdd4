// Random text as Lua 5.0 source, parsed and run by the tree interpreter in the 5.0 environment
// (with the game dialect's globals behind it) under step and memory budgets. No crash, no hang,
// no leak.
#include <cstdint>
#include <string_view>

#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::run_script(ks::lua::Dialect::Lua50,
                         std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add("local C = {} C.__index = C function C.new(n) return setmetatable({n = n}, C) end "
        "function C:get() return self.n end local o = C.new(3) o.me = o x = o:get() .. tostring(o)");
    add("local t = {} for i = 1, 10 do t[i] = function() return i end end "
        "for k, v in ipairs(t) do x = (x or 0) + v() end for k, v in pairs(t) do y = k end");
    add("local s = string.format('%5.2f %s %d', 1.5, 'a', 3) local a, b = string.find(s, '(%d)') "
        "s = string.gsub(s, '%s', '-') x = table.getn({1, 2, 3}) y = math.floor(2.5) ^ 2 % 3");
    add("local ok, e = pcall(error, {code = 1}) local co = nil z = unpack({1, 2, 3}) "
        "while true do break end repeat local q = 1 until q == 1");
    ks::fuzz::add_corpus_seeds(seeds, "libs/ks-lua/tests/lua55");
    return seeds;
}
