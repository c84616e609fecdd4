// The Lua 4.0 corpus: every tests/lua40/corpus/NAME.lua runs through lua-run; its stdout must
// equal NAME.out, and when NAME.err exists the run must fail (exit 1) with exactly that stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include "ks/testsupport/bytes.hpp"

#include "ks/testsupport/lua40_chunk.hpp"
#include "ks/testsupport/script_install.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LuaRun, Lua40Corpus) {
    const std::filesystem::path dir = LUA40_CORPUS_DIR;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".lua") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        auto run = run_program(LUA_RUN_PATH, {"--dialect", "40", f.string()});
        auto expected_err = f;
        expected_err.replace_extension(".err");
        auto expected_out = f;
        expected_out.replace_extension(".out");
        EXPECT_EQ(run.out, slurp(expected_out));
        if (std::filesystem::exists(expected_err)) {
            EXPECT_EQ(run.exit_code, 1);
            std::string err = run.err;
            // Chunk names are the full path; compare with the file name in its place.
            for (std::size_t p; (p = err.find(f.string())) != std::string::npos;)
                err.replace(p, f.string().size(), f.filename().string());
            EXPECT_EQ(err, slurp(expected_err));
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
        }
    }
}

TEST(LuaRun, ExitEndsTheProgramWithItsCode) {
    TempDir dir;
    const struct {
        const char* src;
        int code;
    } cases[] = {{"exit(3)", 3},
                 {"exit('x')", 0},
                 {"exit(-7.9)", -7 & 0xFF},
                 {"exit(1e12) print(1)", 0xFF},
                 {"--!lua55\nprint(pcall(exit, 4))", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        write_file(dir / "exit.lua", std::string_view(c.src));
        auto run = run_program(LUA_RUN_PATH, {(dir / "exit.lua").string()});
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    // What the script printed before it stopped is still written.
    write_file(dir / "exit.lua", std::string_view("print('before') exit(2) print('after')"));
    auto run = run_program(LUA_RUN_PATH, {(dir / "exit.lua").string()});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "before\n");
}

TEST(LuaRun, DialectOptionRunsTheFileInThatDialectWithItsLineNumbers) {
    TempDir dir;
    // No marker: 5.0 has string.gfind, 5.5 has floor division; the error names line 3.
    write_file(dir / "d.lua", std::string_view("print(string.gfind ~= nil, 10 / 4)\n\nprint(1 + nil)\n"));
    write_file(dir / "i.lua", std::string_view("print(7 // 2)\n"));
    const struct {
        const char* dialect;
        const char* file;
        int code;
        const char* out;
        const char* err_head;
    } cases[] = {
        {"50", "d.lua", 1, "true\t2.5\n", "line 3: attempt to perform arithmetic on a nil value\n"},
        {"55", "d.lua", 1, "false\t2.5\n", "line 3: attempt to perform arithmetic on a nil value\n"},
        {"55", "i.lua", 0, "3\n", ""},
        {"50", "i.lua", 1, "", "i.lua:1: unexpected symbol near '/'"},
        {"40", "i.lua", 1, "", "<expression> expected;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.file);
        auto run = run_program(LUA_RUN_PATH, {"--dialect", c.dialect, (dir / c.file).string()});
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.err_head), std::string::npos) << run.err;
    }
}

TEST(LuaRun, RunsPrecompiledChunks) {
    using namespace op40;
    Lua40Function f;
    f.strings = {std::string("print"), std::string("from a chunk")};
    f.code = {u(GETGLOBAL, 0), u(PUSHSTRING, 1), ab(CALL, 0, 0), u(END)};
    TempDir dir;
    write_file(dir / "c.luac", write_lua40_chunk(f));
    auto run = run_program(LUA_RUN_PATH, {(dir / "c.luac").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "from a chunk\n");
}

// The in-game state over a platform install: the platform scripts and both NPC scripts (one
// source, one precompiled chunk) build their machines; the graph, the messages and the load
// report come back as JSON.
TEST(LuaRun, IngameRunsPlatformScriptsAndPrintsTheGraph) {
    TempDir dir;
    auto install = write_platform_install(dir.path());
    write_file(dir / "driver.lua",
               std::string_view("dofile('script/tool_lua.lua')  dofile('script/GdsBase.lua')\n"
                                "dofile('script/p1/n30.lua')  CreateStateMachine(1, 1, 30, 0, 0)\n"
                                "dofile('script/p1/n31.lua')  CreateStateMachine(1, 1, 31, 0, 0)\n"
                                "dofile('script/p1/missing.lua')  dofile('script/bad.lua')\n"
                                "print(GdsBaseFrom, PlatformID)  CGdFigure.AddAction()\n"
                                "exit(3)  print(getenv('HOME'))"));
    write_file(install.install / "script" / "bad.lua", std::string_view("x = = 1"));
    auto run = run_program(LUA_RUN_PATH, {"--ingame", "1", "--install", install.install.string(),
                                          (dir / "driver.lua").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["result"], "ok");
    const std::string driver = (dir / "driver.lua").string();
    // The syntax error's fault report, the gaps, then the print output taken after the run.
    const auto& messages = doc["messages"];
    ASSERT_EQ(messages.size(), 5u) << messages.dump();
    EXPECT_TRUE(messages[0].get<std::string>().starts_with("lua error: script/bad.lua:1: ")) << messages[0];
    EXPECT_EQ(messages[1], "script gap: CGdFigure.AddAction (recorded no-op) at " + driver);
    EXPECT_EQ(messages[2], "script gap: exit (recorded no-op) at " + driver);
    EXPECT_EQ(messages[3], "install\t1");
    EXPECT_EQ(messages[4], "nil");
    ASSERT_EQ(doc["load_report"].size(), 1u);
    EXPECT_EQ(doc["load_report"][0]["path"], "script/bad.lua");
    const auto& graph = doc["graph"];
    ASSERT_EQ(graph["machines"].size(), 2u);
    EXPECT_EQ(graph["machines"][0]["name"], "Guard");
    EXPECT_EQ(graph["machines"][1]["name"], "Archer");
    EXPECT_EQ(graph["machines"][1]["states"], nlohmann::json({2, 3}));
    EXPECT_EQ(graph["states"][3]["name"], "Shoot");
    EXPECT_EQ(graph["transitions"][0]["actions"], nlohmann::json({1, 2}));
    EXPECT_EQ(graph["transitions"][1]["conditions"], nlohmann::json({3}));
    EXPECT_EQ(graph["nodes"][1]["arguments"], nlohmann::json({"met", 0.0, 1.0}));
    EXPECT_EQ(graph["nodes"][2]["message"]["answers"][0]["selected"], true);
    EXPECT_EQ(graph["nodes"][3]["arguments"], nlohmann::json({31.0}));

    // A failing file: the run's error and its fault line, exit status 1.
    write_file(dir / "fails.lua", std::string_view("GdsMain:Anything()"));
    auto failed = run_program(LUA_RUN_PATH, {"--ingame", "2", (dir / "fails.lua").string()});
    EXPECT_EQ(failed.exit_code, 1);
    auto bad = nlohmann::json::parse(failed.out);
    EXPECT_EQ(bad["result"]["message"], "script API not bound: GdsMain:Anything");
    EXPECT_EQ(bad["messages"][0],
              "script gap: GdsMain:Anything (unbound) at " + (dir / "fails.lua").string());
    EXPECT_EQ(bad["graph"]["machines"].size(), 0u);
}

TEST(LuaRun, RefusesBadUsage) {
    EXPECT_EQ(run_program(LUA_RUN_PATH, {}).exit_code, 2);
    EXPECT_EQ(run_program(LUA_RUN_PATH, {"--ingame", "x", "a.lua"}).exit_code, 2);
    EXPECT_EQ(run_program(LUA_RUN_PATH, {"--ingame", "1", "--dialect", "40", "a.lua"}).exit_code, 2);
    EXPECT_EQ(run_program(LUA_RUN_PATH, {"--install", "/tmp", "a.lua"}).exit_code, 2);
    EXPECT_EQ(run_program(LUA_RUN_PATH, {"--dialect", "51", "x.lua"}).exit_code, 2);
    EXPECT_EQ(run_program(LUA_RUN_PATH, {"/nonexistent/x.lua"}).exit_code, 2);
}

}  // namespace
}  // namespace ks::testsupport
