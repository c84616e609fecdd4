// The 5.5 script corpus: every tests/lua55/NAME.lua runs in a fresh state and its print output
// (plus "error: MESSAGE" when the chunk fails) must equal NAME.out. Scripts whose second line
// is "-- same as lua5.4" use only what the dialect shares with stock Lua 5.4: when Debian's
// lua5.4 is installed, it runs them too and must print the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ks/lua/interp55.hpp"
#include "lua55_run.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<fs::path> corpus() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(KS_LUA55_CORPUS))
        if (e.path().extension() == ".lua") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool has_lua54() {
    return std::system("lua5.4 -v > /dev/null 2>&1") == 0;
}

std::string run_lua54(const fs::path& script) {
    std::string cmd = "lua5.4 '" + script.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(Lua55Corpus, ScriptsPrintTheirExpectedOutput) {
    const auto scripts = corpus();
    ASSERT_FALSE(scripts.empty());
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.filename().string());
        const std::string got = ks::lua::test55::run_script(script.filename().string(), slurp(script));
        fs::path expected = script;
        expected.replace_extension(".out");
        EXPECT_EQ(got, slurp(expected));
    }
}

TEST(Lua55Corpus, SharedScriptsMatchStockLua54) {
    if (!has_lua54()) GTEST_SKIP() << "lua5.4 is not installed";
    int compared = 0;
    for (const auto& script : corpus()) {
        const std::string src = slurp(script);
        if (src.find("\n-- same as lua5.4\n") == std::string::npos) continue;
        SCOPED_TRACE(script.filename().string());
        ++compared;
        EXPECT_EQ(ks::lua::test55::run_script(script.filename().string(), src), run_lua54(script));
    }
    EXPECT_GT(compared, 0);
}
