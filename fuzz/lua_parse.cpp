// Random bytes to the script lexer (all three dialects) and to the three parsers. Every input
// must end in a tree or a ScriptError: no crash, no hang, no stack exhaustion.
#include <cstdint>
#include <string>
#include <string_view>

#include "ks/lua/ast40.hpp"
#include "ks/lua/ast5.hpp"
#include "ks/lua/lexer.hpp"
#include "ks/testsupport/lua_source.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view src(reinterpret_cast<const char*>(data), size);
    using ks::lua::Dialect;
    for (Dialect d : {Dialect::Lua40, Dialect::Lua50, Dialect::Lua55}) {
        auto tokens = ks::lua::lex::tokenize(src, d);
        if (tokens) {
            for (const auto& t : tokens->tokens) (void)t.display();
        } else {
            (void)tokens.error().location();
        }
    }
    auto c40 = ks::lua::parse40::parse_chunk("fuzz", src);
    if (!c40) (void)c40.error().message();
    for (Dialect d : {Dialect::Lua50, Dialect::Lua55}) {
        auto p = ks::lua::parse5::parse_chunk("fuzz", src, d);
        if (!p) (void)p.error().location();
    }
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add(ks::testsupport::lua40_script(3000, 1));
    add(ks::testsupport::lua40_script(3000, 2));
    add(ks::testsupport::lua55_script(3000, 1));
    add(ks::testsupport::lua55_script(3000, 2));
    add("local x <const> = 1 goto l ::l:: global y = 0x1p4 // 2 ~ 3 << 4 s = '\\u{10FFFF}\\x41\\z  '");
    add("function a.b:c(...) return %x, {1, 2; n = 3, [4] = 5} end --[==[ long ]==] x = [[s]]");
    add("#!shebang\nlocal t = {[[a [[nested]] b]]} --[[c [[d]] e]] f(t)");
    return seeds;
}
