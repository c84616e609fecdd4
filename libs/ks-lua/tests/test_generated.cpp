#include <gtest/gtest.h>

#include "ks/lua/ast40.hpp"
#include "ks/lua/ast5.hpp"
#include "ks/testsupport/lua_source.hpp"

using namespace ks::lua;

// The generated texts the benchmark and the fuzz seeds use must parse in their dialects.
TEST(GeneratedScripts, ParseInTheirDialects) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const std::string s40 = ks::testsupport::lua40_script(20000, seed);
        auto r40 = parse40::parse_chunk("gen40", s40);
        EXPECT_TRUE(r40) << (r40 ? "" : r40.error().message());
        const std::string s55 = ks::testsupport::lua55_script(20000, seed);
        auto r55 = parse5::parse_chunk("gen55", s55, Dialect::Lua55);
        EXPECT_TRUE(r55) << (r55 ? "" : r55.error().message());
    }
}
